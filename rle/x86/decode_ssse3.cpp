// SPDX-License-Identifier: MIT
// The SSSE3 decoder path: a byte shuffle writes a short block, swaps a
// literal's pixels and writes four pair blocks a step. Only this file is
// compiled for SSSE3.
#include "rle/x86/decode_common.h"
#include "rle/x86/decode_path.h"
#include "rle/x86/decode_steps.h"

RLE_X86_DECODE_PATH(ssse3, StepWalk, PlainCheck)
