// Replacing a file's whole content so that a failure at any step leaves the previous file as it
// was: the bytes go to a new file beside it, reach the disk, and only then take its place.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace lumtra::files {

// Makes the file at `path` hold exactly `bytes`. Symbolic links are followed: the file a link
// names is replaced and the link stays. A missing file is created with `new_file_mode` less the
// process's umask; an existing one keeps its permission bits and must be writable by us, as it
// would have to be to write it in place. Anything but a regular file at the path (a folder, a
// FIFO, a device) is refused without being opened, so nothing can block. The error names the
// step that failed with the system's text; the previous file is then untouched.
std::expected<void, std::string> replace_file(const std::string& path, std::string_view bytes,
                                              mode_t new_file_mode = 0666);

}  // namespace lumtra::files
