// Replacing a file's whole content so that a failure at any step leaves the previous file as it
// was: the bytes go to a new file in its folder, reach the disk, and only then take its place.
// The new file has no name until it is whole where the file system allows, so that even a process
// killed on the way leaves nothing beside the previous file; elsewhere it is a hidden file.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace lumtra::files {

// Appends `bytes` to the new content.
using Write = std::function<std::expected<void, std::string>(std::string_view bytes)>;
// Produces the new content through `write`, in as many pieces as it likes; an error text ends
// the replacement with that error.
using Fill = std::function<std::expected<void, std::string>(const Write& write)>;

// Makes the file at `path` hold exactly what `fill` writes, each piece going to the disk as it
// comes. Symbolic links are followed by the system, under its rules: the file a link names is
// replaced and the link stays, and a link the system refuses to follow (with
// fs.protected_symlinks, one planted by another user in a sticky world-writable folder such as
// /tmp) is refused. A missing file is created with `new_file_mode` less the process's umask; an
// existing one keeps its mode (set-group-ID included) and must be writable by us, as it would
// have to be to write it in place. Anything but a regular file at the path (a folder, a FIFO, a
// device) is refused without being opened, so nothing can block. The folder is flushed after the
// rename. The error names the step that failed with the system's text, or is fill's own; before
// the rename the previous file is then untouched and nothing is left beside it.
std::expected<void, std::string> replace_file_with(const std::string& path, const Fill& fill,
                                                   mode_t new_file_mode = 0666);

// replace_file_with for content that is all at hand.
std::expected<void, std::string> replace_file(const std::string& path, std::string_view bytes,
                                              mode_t new_file_mode = 0666);

}  // namespace lumtra::files
