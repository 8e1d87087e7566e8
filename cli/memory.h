// SPDX-License-Identifier: MIT
// memory.h - the buffers rle16 and unrle16 hold whole files in.
#pragma once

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

}  // namespace rle16_memory
