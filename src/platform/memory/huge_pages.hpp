// Large buffers filled front to back right after they are made: backed by huge pages where the
// system allows it, the kernel takes one page fault per 2 MiB of them instead of one per 4 KiB.
#pragma once

#include <cstddef>
#include <string>

namespace lumtra::memory {

// Advises the whole huge pages inside [data, data + size); does nothing for a smaller buffer.
void advise_huge_pages(const void* data, size_t size);

// For a buffer about to be filled to its end: advised like advise_huge_pages, and its pages are
// all mapped in one call rather than one fault at a time.
void prepare_for_filling(const void* data, size_t size);

// An empty string with room for `capacity` bytes, its storage advised for huge pages.
std::string huge_page_string(size_t capacity);

}  // namespace lumtra::memory
