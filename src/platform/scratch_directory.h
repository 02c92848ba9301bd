// For tests of the real platform: a fresh directory that is the current
// directory while the object lives, removed with everything in it afterwards.
#ifndef GRPSIFT_PLATFORM_SCRATCH_DIRECTORY_H_
#define GRPSIFT_PLATFORM_SCRATCH_DIRECTORY_H_

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace grpsift::platform {

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string base = std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/grpsift-test-XXXXXX";
    char* made = ::mkdtemp(pattern.data());
    assert(made != nullptr);
    path_ = std::filesystem::canonical(made).string();
    previous_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    [[maybe_unused]] int changed = ::chdir(path_.c_str());
    assert(changed == 0);
  }
  ~ScratchDirectory() {
    if (previous_ >= 0) {
      [[maybe_unused]] int changed = ::fchdir(previous_);
      ::close(previous_);
    }
    std::error_code ignored;
    // Make what a test locked down removable again.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(path_, ignored)) {
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
        ::chmod(entry.path().c_str(), 0755);
      }
    }
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // The absolute path, without symbolic links.
  const std::string& path() const { return path_; }

  // Helpers with paths of this system, relative to the scratch directory.
  static void write(const std::string& name, std::string_view content) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << content;
  }
  static std::string read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static bool exists(const std::string& name) {
    struct stat status;
    return ::lstat(name.c_str(), &status) == 0;
  }
  static void makeDirectory(const std::string& name) {
    std::filesystem::create_directories(name);
  }

 private:
  std::string path_;
  int previous_ = -1;
};

// A path as it reaches the program from the command tail: upper-cased.
inline std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A path written the DOS way, with "\" between its parts.
inline std::string backslashed(std::string text) {
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_SCRATCH_DIRECTORY_H_
