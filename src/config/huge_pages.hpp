// Large text buffers filled front to back right after they are made: backed by huge pages where
// the system allows it, the kernel takes one page fault per 2 MiB instead of one per 4 KiB.
#pragma once

#include <cstddef>
#include <string>

namespace lumtra::config {

// An empty string with room for `capacity` bytes, its storage advised for huge pages.
std::string huge_page_string(size_t capacity);

}  // namespace lumtra::config
