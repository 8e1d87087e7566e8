// SPDX-License-Identifier: MIT
// rle_decode, rle_decode_stream_order and rle_check, and the incremental
// decoder: the fastest decoder path the processor has, picked at the first
// call (path_choice.h). The portable path is decode.c itself (built here
// with RLE_HOST_PATHS); on x86-64 decode_ssse3.cpp, decode_avx2.cpp and
// decode_avx512.cpp add vector paths, each file built for its own
// instruction set. All give the same results and write the same bytes. The
// list of paths here is the one tests and benchmarks see (path_lists.cpp).
#include "rle/host/paths.h"
#include "rle/host/path_choice.h"
#include "rle/rle.h"

namespace {

using namespace rle_paths;

#if defined(__x86_64__)
// The incremental decoder of a vector path: decode.c's, walking with the
// path chosen.
rle_progress walked_input_order(rle_decoder* d, const std::uint8_t* input, std::size_t size, std::uint8_t* window,
                            std::size_t room);
rle_progress walked_stream_order(rle_decoder* d, const std::uint8_t* input, std::size_t size, std::uint8_t* window,
                          std::size_t room);
#endif

// Constant-initialized: names and function addresses only.
constexpr rle_paths::DecodeChoice CHOICES[] = {
    {"portable", rle_decode_as_portable, rle_check_portable, {rle_walk_portable, rle_put_portable},
     rle_run_portable_input_order, rle_run_portable_stream_order, always},
#if defined(__x86_64__)
    {"ssse3", rle_paths::decode_ssse3, rle_paths::check_ssse3, {rle_paths::walk_ssse3, rle_paths::put_ssse3},
     walked_input_order, walked_stream_order, has_ssse3},
    {"avx2", rle_paths::decode_avx2, rle_paths::check_avx2, {rle_paths::walk_avx2, rle_paths::put_avx2},
     walked_input_order, walked_stream_order, has_avx2},
    {"avx512", rle_paths::decode_avx512, rle_paths::check_avx512, {rle_paths::walk_avx512, rle_paths::put_avx512},
     walked_input_order, walked_stream_order, has_avx512},
#endif
};

// The first call's pick is out of line: the entry points below are then a
// load and a jump (the incremental decoder calls two of them in each of its
// calls).
constinit FirstCallChoice chooser{CHOICES};

const rle_paths::DecodeChoice& choice() {
    return chooser.get();
}

#if defined(__x86_64__)
rle_progress walked_input_order(rle_decoder* d, const std::uint8_t* input, std::size_t size, std::uint8_t* window,
                            std::size_t room) {
    return rle_decoder_run_with(d, input, size, window, room, &choice().walker, 1);
}

rle_progress walked_stream_order(rle_decoder* d, const std::uint8_t* input, std::size_t size, std::uint8_t* window,
                          std::size_t room) {
    return rle_decoder_run_with(d, input, size, window, room, &choice().walker, 0);
}
#endif

}  // namespace

std::span<const rle_paths::DecodeChoice> rle_paths::decode_choices() {
    return CHOICES;
}

const rle_paths::DecodeChoice& rle_paths::chosen_decode_choice() {
    return choice();
}

rle_result rle_decode(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels, std::size_t capacity) {
    return choice().decode(stream, size, pixels, capacity, RLE_INPUT_ORDER);
}

rle_result rle_decode_stream_order(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels,
                                   std::size_t capacity) {
    return choice().decode(stream, size, pixels, capacity, RLE_STREAM_ORDER);
}

rle_result rle_check(const std::uint8_t* stream, std::size_t size, rle_counts* counts) {
    return choice().check(stream, size, counts);
}

void rle_decoder_init(rle_decoder* d, std::uint64_t capacity) {
    rle_decoder_begin(d, capacity, RLE_INPUT_ORDER, choice().run_input_order);
}

void rle_decoder_init_stream_order(rle_decoder* d, std::uint64_t capacity) {
    rle_decoder_begin(d, capacity, RLE_STREAM_ORDER, choice().run_stream_order);
}
