#include "platform/files/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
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

// The file a path names, with the links at its end followed.
struct Target {
  std::string path;
  std::optional<struct stat> existing;  // absent when the file is to be created
};

// The path the system has for an open file: links and "." or ".." resolved.
std::expected<std::string, std::string> path_of(int fd) {
  // Not std::to_string: its digit table cannot be linked into the page's shared module.
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string path(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link, path.data(), path.size());
  if (length < 0) return system_error(link);
  path.resize(static_cast<size_t>(length));
  return path;
}

// The file `path` names. The system follows the links, so its rules for them hold: with
// fs.protected_symlinks it refuses a link that another user planted in a sticky world-writable
// folder, and the answer is its error. A dangling link names the file it would create; it is read
// here only once the system has followed it to the missing file.
std::expected<Target, std::string> find_target(std::string path) {
  for (int links = 0; links <= kMaxLinks; ++links) {
    // O_PATH opens no FIFO or device for real: nothing blocks and no driver is called.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0) {
      struct stat info;
      auto resolved = ::fstat(fd, &info) == 0 ? path_of(fd) : system_error(path);
      ::close(fd);
      if (!resolved) return std::unexpected(resolved.error());
      return Target{std::move(*resolved), info};
    }
    if (errno != ENOENT) return system_error(path);
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    // Not a link (EINVAL) or not there at all: the file to create.
    if (length < 0 && (errno == EINVAL || errno == ENOENT)) return Target{path, std::nullopt};
    if (length < 0) return system_error(path);
    target.resize(static_cast<size_t>(length));
    path = target.starts_with('/') ? target : folder_of(path) + "/" + target;
  }
  return system_error(path, ELOOP);
}

// Calls `take` with new hidden names beside `target` until it takes one that no other file has
// (answering false with errno EEXIST for a name in use); answers the name taken. `what` names
// the step in an error.
template <class Take>
std::expected<std::string, std::string> take_new_name(const std::string& target, const char* what,
                                                      Take take) {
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
    if (take(name)) return name;
    if (errno != EEXIST) return system_error(what + (" " + name));
  }
  return system_error(what + (" a file beside " + target), EEXIST);
}

// The file the new content is written to until it takes the target's place.
struct NewFile {
  int fd;
  std::optional<std::string> name;  // none while it is unnamed
};

// An unnamed file in the target's folder, so that a process ended at any point, even by SIGKILL,
// leaves nothing beside the target; a hidden file beside it where the file system (or the
// kernel) has no unnamed files.
std::expected<NewFile, std::string> create_new_file(const std::string& folder,
                                                    const std::string& target, mode_t mode) {
  const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (unnamed >= 0) return NewFile{unnamed, std::nullopt};
  if (errno != EOPNOTSUPP && errno != EISDIR) return system_error("create a file in " + folder);
  int fd = -1;
  auto name = take_new_name(target, "create", [&](const std::string& candidate) {
    fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    return fd >= 0;
  });
  if (!name) return std::unexpected(name.error());
  return NewFile{fd, std::move(*name)};
}

// Gives an unnamed file a hidden name beside `target`, from which it is renamed over the target.
std::expected<std::string, std::string> link_beside(int fd, const std::string& target) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  return take_new_name(target, "link", [&](const std::string& candidate) {
    return ::linkat(AT_FDCWD, link, AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
  });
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

std::expected<void, std::string> replace_file_with(const std::string& path, const Fill& fill,
                                                   mode_t new_file_mode) {
  // The system would take the path only up to a NUL and write a file of another name.
  if (path.find('\0') != std::string::npos) return std::unexpected("a path cannot hold a NUL");
  if (path.empty()) return system_error(path, ENOENT);
  const auto target = find_target(path);
  if (!target) return std::unexpected(target.error());

  const auto& existing = target->existing;
  if (existing) {
    if (!S_ISREG(existing->st_mode)) return std::unexpected(target->path + ": not a regular file");
    if (::faccessat(AT_FDCWD, target->path.c_str(), W_OK, AT_EACCESS) != 0) {
      return system_error(target->path);
    }
  }
  const std::string folder_name = folder_of(target->path);
  // A folder we may write but not read cannot be opened to be flushed: the file is still
  // replaced, and the rename reaches the disk when the system writes the folder.
  const int folder = ::open(folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 && errno != EACCES) return system_error(folder_name);

  auto file =
      create_new_file(folder_name, target->path, existing ? S_IRUSR | S_IWUSR : new_file_mode);
  if (!file) {
    if (folder >= 0) ::close(folder);
    return std::unexpected(file.error());
  }
  const int fd = file->fd;
  std::expected<void, std::string> done =
      fill([fd](std::string_view bytes) { return write_all(fd, bytes); });
  // After the writes: a write by a user without the privilege to keep them clears set-ID bits.
  if (done && existing && ::fchmod(fd, existing->st_mode & 07777) != 0) {
    done = system_error("chmod");
  }
  if (done && ::fsync(fd) != 0) done = system_error("fsync");
  // Named only now that it is whole: a rename takes a name, not an open file.
  if (done && !file->name) {
    if (auto name = link_beside(fd, target->path)) {
      file->name = std::move(*name);
    } else {
      done = std::unexpected(name.error());
    }
  }
  if (::close(fd) != 0 && done) done = system_error("close");
  if (done && ::rename(file->name->c_str(), target->path.c_str()) != 0) {
    done = system_error("rename");
  }
  if (!done) {
    if (file->name) ::unlink(file->name->c_str());
  } else if (folder >= 0 && ::fsync(folder) != 0) {
    // Until the folder's entries reach the disk, a power failure can undo the rename.
    done = system_error("fsync " + folder_name);
  }
  if (folder >= 0) ::close(folder);
  return done;
}

std::expected<void, std::string> replace_file(const std::string& path, std::string_view bytes,
                                              mode_t new_file_mode) {
  return replace_file_with(
      path, [bytes](const Write& write) { return write(bytes); }, new_file_mode);
}

}  // namespace lumtra::files
