// rle_decode, rle_decode_as and rle_check: the fastest decoder path the
// processor has, picked once at the first call. The portable path is
// decode.c itself (built here with RLE_HOST_PATHS, its one-shot decoders
// renamed to ..._portable); on x86-64 decode_ssse3.cpp and decode_avx2.cpp add
// vector paths, each file built for its own instruction set. All give the
// same results and write the same bytes.
#include "rle/decode_paths.h"
#include "rle/rle.h"

namespace rle_paths {

namespace {

struct PathTable {
    DecodePath paths[3];
    std::size_t count = 0;

    PathTable() {
        paths[count++] = DecodePath{"portable", rle_decode_as_portable, rle_check_portable, rle_walk_portable, true};
#if defined(__x86_64__)
        __builtin_cpu_init();
        paths[count++] = DecodePath{"ssse3", decode_ssse3, check_ssse3, walk_ssse3,
                                    __builtin_cpu_supports("ssse3") != 0};
        paths[count++] = DecodePath{"avx2", decode_avx2, check_avx2, walk_avx2, __builtin_cpu_supports("avx2") != 0};
#endif
    }
};

const PathTable& table() {
    static const PathTable paths;
    return paths;
}

}  // namespace

std::span<const DecodePath> decode_paths() {
    return {table().paths, table().count};
}

const DecodePath& chosen_decode_path() {
    static const DecodePath& best = []() -> const DecodePath& {
        const auto paths = decode_paths();
        for (std::size_t i = paths.size(); i-- > 1;) {
            if (paths[i].available) return paths[i];
        }
        return paths[0];
    }();
    return best;
}

}  // namespace rle_paths

rle_result rle_decode_as(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels, std::size_t capacity,
                         rle_order order) {
    static const rle_paths::DecodeFunction decode = rle_paths::chosen_decode_path().decode;
    return decode(stream, size, pixels, capacity, order);
}

rle_result rle_decode(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels, std::size_t capacity) {
    return rle_decode_as(stream, size, pixels, capacity, RLE_INPUT_ORDER);
}

rle_result rle_check(const std::uint8_t* stream, std::size_t size, rle_counts* counts) {
    static const rle_paths::CheckFunction check = rle_paths::chosen_decode_path().check;
    return check(stream, size, counts);
}

void rle_walk_chosen(rle_walk* walk, const std::uint8_t* end, unsigned first) {
    static const rle_paths::WalkFunction run = rle_paths::chosen_decode_path().walk;
    run(walk, end, first);
}
