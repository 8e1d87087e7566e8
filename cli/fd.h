// SPDX-License-Identifier: MIT
// fd.h - a file descriptor the programs own, closed when it goes.
#pragma once

#include <unistd.h>

namespace rle16_files {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace rle16_files
