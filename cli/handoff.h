// SPDX-License-Identifier: MIT
// handoff.h - a picture's rows handed from the thread that decodes it to
// another that converts and encodes them, in batches, a few at a time, so
// that both cores work on one picture. The page, single-threaded, reads
// without it.
#pragma once

#include <memory>

#include "convert/rows.h"

namespace rle16_handoff {

// Rows handed to `to` on a thread of their own. A picture whose rows fit
// one batch (an icon) starts no thread: done takes them on the caller's.
// Where no thread can be started (no memory for its stack), the rows are
// taken on the caller's thread as they come.
std::unique_ptr<img2rle16::Handoff> to_thread(img2rle16::RowSink& to);

}  // namespace rle16_handoff
