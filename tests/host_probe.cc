// Stands in for the host reader in the hand-back tests: writes to
// "started.txt", in the directory it was started in, the number of
// arguments it got and the name it was started under (argv[0]). A shell
// script cannot tell the latter: its "$0" is the path it was started by.
#include <fstream>

int main(int argc, char** argv) {
  std::ofstream out("started.txt", std::ios::binary);
  out << argc - 1 << ' ' << (argc > 0 ? argv[0] : "(none)") << '\n';
  return out ? 0 : 1;
}
