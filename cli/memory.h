// SPDX-License-Identifier: MIT
// memory.h - the buffers rle16 and unrle16 hold whole files in.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace rle16_memory {

// Plain malloc and free, not new: when memory runs out, even throwing
// bad_alloc can fail and end the program.
struct FreeMemory {
    void operator()(void* p) const noexcept { std::free(p); }
};
using Buffer = std::unique_ptr<std::uint8_t[], FreeMemory>;

// A big buffer is filled once from end to end, so it asks for huge pages
// where the system gives them on request: a fault per 2 MiB instead of per
// 4 KiB. Pages are still taken only when first written, so an output buffer
// sized for the worst case costs only the stream it receives. Only advice:
// nothing changes where it is refused.
inline void prefer_huge_pages(void* buffer, std::size_t size) {
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t HUGE_PAGE = 2u << 20;
    if (size < 2 * HUGE_PAGE) {
        return;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = (start + size) & ~(HUGE_PAGE - 1);
    if (last > first) {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)buffer;
    (void)size;
#endif
}

}  // namespace rle16_memory
