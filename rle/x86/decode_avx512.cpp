// SPDX-License-Identifier: MIT
// The AVX-512 decoder path: the blocks of 128 bytes of stream found at
// once, and each short block stored through a byte mask, exactly its own
// bytes (decode_windows.h). Only this file is compiled for AVX-512.
// GCC 12's AVX-512 intrinsics start some results from an undefined vector,
// which its own -Wmaybe-uninitialized then reports inside its headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "rle/x86/decode_common.h"
#include "rle/x86/decode_path.h"
#include "rle/x86/decode_windows.h"

RLE_X86_DECODE_PATH(avx512, WindowWalk, WindowCheck)
