// SPDX-License-Identifier: MIT
// memory.h - memory taken with malloc and given back with free, for every
// program and the conversion.
//
// Plain malloc and free, not new: when memory runs out, even throwing
// bad_alloc can fail and end the program, where a null pointer is a failure
// to report.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace rle16_memory {

struct FreeMemory {
    void operator()(void* p) const noexcept { std::free(p); }
};

// Bytes from malloc, freed with the pointer.
using Bytes = std::unique_ptr<std::uint8_t[], FreeMemory>;

}  // namespace rle16_memory
