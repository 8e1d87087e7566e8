// SPDX-License-Identifier: MIT
// The AVX2 decoder path: the SSSE3 one with 32-byte copies and fills of long
// blocks and eight pair blocks a step, and a check that finds the headers of
// short blocks through windows of the stream searched ahead of it. Only this
// file is compiled for AVX2.
#include "rle/x86/check_hops.h"
#include "rle/x86/decode_common.h"
#include "rle/x86/decode_path.h"
#include "rle/x86/decode_steps.h"

RLE_X86_DECODE_PATH(avx2, StepWalk, HopCheck)
