// Checks on real directories that every message is there exactly once and
// whole, for the whole-program tests that stop the program from outside:
//
//   no_loss_check [--killed | --stopped] BEFORE AFTER [UNFOLDED]
//
// BEFORE holds the mail file "mail.dlu" as it was given to the program and
// the group files as they were; AFTER is the directory the program ran in.
// Every file of AFTER other than the program's own ("mail.dlu", "mail.$$$",
// "grpsift.cfg", "grpsift.wrk", "grpsift.jnl") counts as a group file. With
// --stopped a message may be there twice (appended to its group file and
// still in the mail file); with --killed also a group file may end with the
// start of a message (the program had no chance to cut it back). UNFOLDED
// holds the "mail.dlu" of a clean run with no groups (the unfolded mail);
// without it that run is made here, in memory, which costs time on large
// mail. Prints "held", or what broke the promise, then a line with the
// copies too many and the pieces of messages found ("duplicates 0
// fragments 0"), and exits 0 or 1.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/run.h"
#include "mail/no_loss_invariant.h"
#include "platform/fake_platform.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (!in) return bytes;
  bytes.resize(static_cast<std::size_t>(fs::file_size(path)));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// The group files of a directory, by name.
std::map<std::string, std::string> groupFilesIn(const fs::path& directory) {
  static const std::set<std::string> kOwn = {
      "mail.dlu", "mail.$$$", "grpsift.cfg", "grpsift.wrk", "grpsift.jnl"};
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && !kOwn.count(name)) {
      files[name] = readFile(entry.path());
    }
  }
  return files;
}

// The mail of a clean run of the program in memory with no groups, which
// retains everything, unfolded.
std::string unfoldedMail(const std::string& mail) {
  grpsift::platform::FakePlatform fake;
  fake.writeFile("grpsift.cfg", "0\r\n");
  fake.writeFile("mail.dlu", mail);
  {
    grpsift::Run run(fake, fake, "-PL TERSE");
    run.execute();
  }
  return fake.readFile("mail.dlu");
}

// Each message as it was and as the unfolding pass writes it.
std::vector<std::vector<std::string>> formsOf(const std::string& mail,
                                              const std::string& unfoldedMail) {
  const std::vector<std::string_view> original =
      grpsift::testing::splitMessageViews(mail);
  const std::vector<std::string_view> unfolded =
      grpsift::testing::splitMessageViews(unfoldedMail);
  std::vector<std::vector<std::string>> forms;
  forms.reserve(original.size());
  for (std::size_t i = 0; i < original.size(); ++i) {
    forms.push_back({std::string(original[i])});
    if (i < unfolded.size() && unfolded[i] != original[i]) {
      forms.back().emplace_back(unfolded[i]);
    }
  }
  return forms;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  grpsift::testing::NoLossRules rules;
  if (!arguments.empty() &&
      (arguments[0] == "--killed" || arguments[0] == "--stopped")) {
    rules.duplicates = true;
    rules.partialLastAppend = arguments[0] == "--killed";
    arguments.erase(arguments.begin());
  }
  if (arguments.size() != 2 && arguments.size() != 3) {
    std::fprintf(stderr,
                 "usage: no_loss_check [--killed | --stopped] BEFORE AFTER "
                 "[UNFOLDED]\n");
    return 2;
  }
  const fs::path before = arguments[0];
  const fs::path after = arguments[1];

  grpsift::testing::MailFiles files;
  files.mail = readFile(after / "mail.dlu");
  files.leftBeside = fs::exists(after / "mail.$$$");
  if (files.leftBeside) files.leftover = readFile(after / "mail.$$$");
  files.groupFiles = groupFilesIn(after);

  const std::string mail = readFile(before / "mail.dlu");
  const std::string unfolded =
      arguments.size() == 3 ? readFile(fs::path(arguments[2]) / "mail.dlu")
                            : unfoldedMail(mail);
  const grpsift::testing::MailCount count = grpsift::testing::countMail(
      formsOf(mail, unfolded), groupFilesIn(before), files, rules);
  std::printf("%s\nduplicates %zu fragments %zu\n",
              count.broken.empty() ? "held" : count.broken.c_str(),
              count.duplicates, count.fragments);
  return count.broken.empty() ? 0 : 1;
}
