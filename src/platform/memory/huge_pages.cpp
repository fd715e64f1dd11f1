#include "platform/memory/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace lumtra::memory {

// Only whole huge pages inside the buffer can be advised; the rest keeps small pages.
void advise_huge_pages(const void* data, size_t size) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void prepare_for_filling(const void* data, size_t size) {
  advise_huge_pages(data, size);
#ifdef MADV_POPULATE_WRITE
  // Only a large buffer pays for the call; a kernel older than 5.14 refuses it, and the pages
  // then come one fault at a time as before.
  constexpr size_t kWorthIt = size_t{1} << 20;
  if (size < kWorthIt) return;
  constexpr uintptr_t kPage = 4096;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kPage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

std::string huge_page_string(size_t capacity) {
  std::string buffer;
  buffer.reserve(capacity);
  advise_huge_pages(buffer.data(), buffer.capacity());
  return buffer;
}

}  // namespace lumtra::memory
