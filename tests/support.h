// SPDX-License-Identifier: MIT
// Helpers shared by the tests: byte strings written as hex, pictures with no
// two equal neighbours, a strict reader of block streams to check what the
// encoder wrote without trusting it, and memory placed so that touching a
// byte past it is caught (at the end of a heap block, or at a guard page).
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace test {

using Bytes = std::vector<std::uint8_t>;

// "83 12 34" -> {0x83, 0x12, 0x34}; spaces are ignored.
inline Bytes hex(const std::string& text) {
    Bytes out;
    for (std::size_t pos = 0; pos < text.size();) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(pos, 2), nullptr, 16)));
        pos += 2;
    }
    return out;
}

// `count` pixels (input byte order), no two neighbours equal; pixel i is
// stored as i mod 256, then 0x40 + i / 256.
inline Bytes distinct_pixels(std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(static_cast<std::uint8_t>(i));
        out.push_back(static_cast<std::uint8_t>(0x40 + i / 256));
    }
    return out;
}

// The pixels (input byte order) of a block stream, or nullopt for any stream
// that breaks the format: header 0x80, a block cut short, no end marker,
// bytes after it.
inline std::optional<Bytes> decode_stream(const Bytes& stream) {
    Bytes px;
    std::size_t i = 0;
    while (i < stream.size()) {
        const std::uint8_t h = stream[i++];
        if (h == 0x00) {
            return i == stream.size() ? std::optional(px) : std::nullopt;
        }
        if (h == 0x80) {
            return std::nullopt;
        }
        const bool repeat = (h & 0x80) != 0;
        const std::size_t count = h & 0x7F;
        const std::size_t body = repeat ? 2 : 2 * count;
        if (stream.size() - i < body) {
            return std::nullopt;
        }
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t at = i + (repeat ? 0 : 2 * k);
            px.push_back(stream[at + 1]);
            px.push_back(stream[at]);
        }
        i += body;
    }
    return std::nullopt;
}

// `size` bytes that start `offset` bytes past a 64-byte boundary and end
// exactly where their heap block ends, so AddressSanitizer sees a read or a
// write of even one byte past them; optionally a copy of `bytes`.
class PlacedBytes {
public:
    PlacedBytes(std::size_t offset, std::size_t size)
        : base_(static_cast<std::uint8_t*>(::operator new(offset + size, std::align_val_t{64}))),
          data_(base_ + offset) {}
    PlacedBytes(const std::uint8_t* bytes, std::size_t size, std::size_t offset) : PlacedBytes(offset, size) {
        if (size != 0) std::memcpy(data_, bytes, size);
    }
    ~PlacedBytes() { ::operator delete(base_, std::align_val_t{64}); }
    PlacedBytes(const PlacedBytes&) = delete;
    PlacedBytes& operator=(const PlacedBytes&) = delete;
    std::uint8_t* data() const { return data_; }

private:
    std::uint8_t* base_;
    std::uint8_t* data_;
};

// Memory that ends exactly at an inaccessible page, so touching one byte
// past it faults.
class GuardedBytes {
public:
    explicit GuardedBytes(std::size_t size) : size_(size), page_(page_size()) {
        span_ = (size + page_ - 1) / page_ * page_ + page_;
#ifdef _WIN32
        void* map = VirtualAlloc(nullptr, span_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD before = 0;
        if (map == nullptr) {
            throw std::runtime_error("VirtualAlloc failed");
        }
        base_ = static_cast<std::uint8_t*>(map);
        if (!VirtualProtect(base_ + span_ - page_, page_, PAGE_NOACCESS, &before)) {
            throw std::runtime_error("VirtualProtect failed");
        }
#else
        void* map = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) {
            throw std::runtime_error("mmap failed");
        }
        base_ = static_cast<std::uint8_t*>(map);
        if (mprotect(base_ + span_ - page_, page_, PROT_NONE) != 0) {
            throw std::runtime_error("mprotect failed");
        }
#endif
    }
    ~GuardedBytes() {
#ifdef _WIN32
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, span_);
#endif
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    std::uint8_t* data() const { return base_ + span_ - page_ - size_; }

private:
    static std::size_t page_size() {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
#else
        return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
    }

    std::size_t size_, page_, span_;
    std::uint8_t* base_;
};

}  // namespace test
