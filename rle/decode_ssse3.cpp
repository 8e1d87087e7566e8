// SPDX-License-Identifier: MIT
// The SSSE3 decoder path: a byte shuffle writes a short block, swaps a
// literal's pixels and writes four pair blocks a step. Only this file is
// compiled for SSSE3.
#include "rle/decode_x86.h"

RLE_X86_DECODE_PATH(ssse3)
