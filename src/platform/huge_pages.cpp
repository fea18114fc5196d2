/*
 * Rounds the range inward to 2 MB boundaries, so the advice covers no memory outside it; the
 * result of madvise is ignored.
 */
#include "huge_pages.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

void adviseHugePages(void *data, std::size_t size) {
#ifdef __linux__
    constexpr std::size_t from = std::size_t(4) << 20;
    if (size < from)
        return;
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Data at 3 MB with a size of 6 MB gives first = 4 MB and last = 8 MB.
    const std::uintptr_t first = (start + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t last = (start + size) & ~(hugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}
