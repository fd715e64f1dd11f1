// A fresh folder under the system's temporary folder for one test, removed with everything in it
// when the test ends, a whole-file read to look at what a test wrote there, and the files a
// process holds open in a folder, unnamed ones included.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace lumtra::test {

class TempFolder {
 public:
  TempFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("lumtra_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  size_t entries() const {
    return std::distance(std::filesystem::directory_iterator(path_),
                         std::filesystem::directory_iterator());
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The files that process `pid` holds open in `folder`, named or not (an unnamed one shows as
// "#inode (deleted)"), as paths under /proc through which each can be read or measured.
inline std::vector<std::filesystem::path> open_files_in(const std::filesystem::path& folder,
                                                        pid_t pid = ::getpid()) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  const auto descriptors = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
  for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
    std::error_code closed;  // since the listing
    const auto target = std::filesystem::read_symlink(entry.path(), closed);
    if (!closed && target.parent_path() == folder) found.push_back(entry.path());
  }
  return found;
}

}  // namespace lumtra::test
