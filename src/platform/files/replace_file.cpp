#include "platform/files/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

namespace lumtra::files {
namespace {

// As many links as the system follows in one path before it answers ELOOP.
constexpr int kMaxLinks = 40;

std::unexpected<std::string> system_error(const std::string& what, int error = errno) {
  return std::unexpected(what + ": " + std::strerror(error));
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path of the file that `path` names once every symbolic link at its end is followed;
// the file itself need not exist (a dangling link names the file it would create).
std::expected<std::string, std::string> follow_links(std::string path) {
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return path;
      return system_error(path);
    }
    if (!S_ISLNK(info.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return system_error(path);
    target.resize(static_cast<size_t>(length));
    path = target.starts_with('/') ? target : folder_of(path) + "/" + target;
  }
  return system_error(path, ELOOP);
}

// Creates a new file beside `target` for writing, under a name no other file has.
std::expected<std::pair<int, std::string>, std::string> create_temporary(const std::string& target,
                                                                         mode_t mode) {
  // Hidden, and short enough to be a valid name whatever the length of the target's.
  const size_t slash = target.rfind('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::string prefix =
      target.substr(0, name_start) + "." + target.substr(name_start, 200) + ".";
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Seeded per call: a thread_local engine cannot be linked into the page's shared module.
  std::minstd_rand random(std::random_device{}());
  std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 8; ++i) name += kLetters[letter(random)];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return std::pair{fd, std::move(name)};
    if (errno != EEXIST) return system_error("create " + name);
  }
  return system_error("create a file beside " + target, EEXIST);
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error("write");
    if (n == 0) return system_error("write", EIO);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> replace_file(const std::string& path, std::string_view bytes,
                                              mode_t new_file_mode) {
  // The system would take the path only up to a NUL and write a file of another name.
  if (path.find('\0') != std::string::npos) return std::unexpected("a path cannot hold a NUL");
  if (path.empty()) return system_error(path, ENOENT);
  const auto target = follow_links(path);
  if (!target) return std::unexpected(target.error());

  struct stat existing;
  const bool replacing = ::lstat(target->c_str(), &existing) == 0;
  if (replacing) {
    if (!S_ISREG(existing.st_mode)) return std::unexpected(*target + ": not a regular file");
    if (::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) {
      return system_error(*target);
    }
  } else if (errno != ENOENT) {
    return system_error(*target);
  }

  auto temporary = create_temporary(*target, replacing ? S_IRUSR | S_IWUSR : new_file_mode);
  if (!temporary) return std::unexpected(temporary.error());
  const auto& [fd, name] = *temporary;
  std::expected<void, std::string> done;
  if (replacing && ::fchmod(fd, existing.st_mode & 0777) != 0) done = system_error("chmod");
  if (done) done = write_all(fd, bytes);
  if (done && ::fsync(fd) != 0) done = system_error("fsync");
  if (::close(fd) != 0 && done) done = system_error("close");
  if (done && ::rename(name.c_str(), target->c_str()) != 0) done = system_error("rename");
  if (!done) ::unlink(name.c_str());
  return done;
}

}  // namespace lumtra::files
