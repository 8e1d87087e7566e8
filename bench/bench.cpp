// SPDX-License-Identifier: MIT
// rle16-bench: rle_encode against memcpy and LZ4_compress_default on the
// same buffers, in input bytes per second, with the size each one writes;
// then the decoders (rle_decode, rle_check, each other decoder path this
// processor has, the incremental decoder in 4 KiB pieces into 512-pixel
// windows) against LZ4_decompress_safe and memcpy, in decoded bytes per
// second.
//
//   rle16-bench [--mib=N] [--pictures=DIR] [benchmark options]
//
// Data sets: three synthetic ones of N MiB (64 by default) - random pixels,
// one uniform colour, pairs of equal pixels (v0 v0 v1 v1 ..., a repeat block
// for every two pixels) - and every *.bmp in DIR (bench/make-pictures fills
// build/bench-pictures), at its own size, header skipped. After the usual
// table comes a summary: GB/s side by side and the ratios between them
// (the medians with --benchmark_repetitions=N).
#include <dirent.h>

#include <lz4.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "rle/host/paths.h"
#include "rle/rle.h"
#include "tests/pictures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct DataSet {
    std::string name;
    Bytes pixels;   // whole pixels only
    Bytes stream;   // the pixels encoded by rle_encode
    Bytes lz4;      // and by LZ4_compress_default
};

// Both compressed forms of the set's pixels, made once, for the decoders.
void compress(DataSet& set) {
    const std::size_t n = set.pixels.size() / 2;
    set.stream.resize(encoded_bound(n));
    set.stream.resize(rle_encode(n, set.pixels.data(), set.stream.data()));
    const int size = static_cast<int>(set.pixels.size());
    set.lz4.resize(static_cast<std::size_t>(LZ4_compressBound(size)));
    set.lz4.resize(static_cast<std::size_t>(LZ4_compress_default(reinterpret_cast<const char*>(set.pixels.data()),
                                                                 reinterpret_cast<char*>(set.lz4.data()), size,
                                                                 static_cast<int>(set.lz4.size()))));
}

// The synthetic sets, from the tests' picture generator: random pixels (one
// stretch over all 65536 values), and pairs of equal pixels that never merge
// into longer runs.
Bytes synthetic(std::size_t bytes, unsigned pieces, std::uint32_t seed) {
    std::mt19937 rng(seed);
    return test::picture(rng, bytes / 2, {.pieces = pieces, .alphabet = 65536, .longest = bytes / 2});
}

// The pixels of a BMP file, header skipped.
bool load_picture(const std::string& path, Bytes& pixels) {
    std::ifstream in(path, std::ios::binary);
    pixels = test::bmp_pixels(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    return !pixels.empty();
}

std::vector<DataSet> pictures(const std::string& dir) {
    std::vector<DataSet> sets;
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    if (!d) return sets;
    while (const dirent* e = readdir(d.get())) {
        const std::string name = e->d_name;
        if (name.size() < 5 || name.substr(name.size() - 4) != ".bmp") continue;
        DataSet set{name.substr(0, name.size() - 4), {}, {}, {}};
        if (load_picture(dir + "/" + name, set.pixels)) sets.push_back(std::move(set));
    }
    std::sort(sets.begin(), sets.end(), [](const DataSet& a, const DataSet& b) { return a.name < b.name; });
    return sets;
}

// A destination written once before timing, so that page faults on first
// touch are not counted against whoever runs first.
Bytes touched(std::size_t size) { return Bytes(size, 0); }

void set_counters(benchmark::State& state, std::size_t in, std::size_t out) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in));
    state.counters["size"] = static_cast<double>(out) / static_cast<double>(in);
}

void bench_encode(benchmark::State& state, const DataSet* set, rle_paths::EncodeFunction encode) {
    const std::size_t n = set->pixels.size() / 2;
    Bytes out = touched(encoded_bound(n));
    std::size_t length = 0;
    for (auto _ : state) {
        length = encode(n, set->pixels.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    set_counters(state, set->pixels.size(), length);
}

void bench_memcpy(benchmark::State& state, const DataSet* set) {
    Bytes out = touched(set->pixels.size());
    for (auto _ : state) {
        std::memcpy(out.data(), set->pixels.data(), set->pixels.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    set_counters(state, set->pixels.size(), set->pixels.size());
}

void bench_lz4(benchmark::State& state, const DataSet* set) {
    const int size = static_cast<int>(set->pixels.size());
    Bytes out = touched(static_cast<std::size_t>(LZ4_compressBound(size)));
    int length = 0;
    for (auto _ : state) {
        length = LZ4_compress_default(reinterpret_cast<const char*>(set->pixels.data()),
                                      reinterpret_cast<char*>(out.data()), size,
                                      static_cast<int>(out.size()));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    set_counters(state, set->pixels.size(), static_cast<std::size_t>(length));
}

// The decoders: rates in decoded bytes, so that they compare with memcpy of
// the pixels. A decode that does not give the pixels back fails the run.
// Each one as rle_decode / rle_check (the path chosen for this processor), and
// each other path this processor has, forced.
void bench_decode(benchmark::State& state, const DataSet* set, rle_paths::DecodeFunction decode) {
    const std::size_t n = set->pixels.size() / 2;
    Bytes out = touched(set->pixels.size());
    for (auto _ : state) {
        const rle_result r = decode(set->stream.data(), set->stream.size(), out.data(), n, RLE_INPUT_ORDER);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    if (out != set->pixels) {
        state.SkipWithError("rle_decode did not give the pixels back");
    }
    set_counters(state, set->pixels.size(), set->stream.size());
}

void bench_check(benchmark::State& state, const DataSet* set, rle_paths::CheckFunction check) {
    for (auto _ : state) {
        const rle_result r = check(set->stream.data(), set->stream.size(), nullptr);
        benchmark::DoNotOptimize(r);
    }
    set_counters(state, set->pixels.size(), set->stream.size());
}

// The incremental decoder in pieces of 4 KiB into windows of 512 pixels.
// The windows are the output's own, one after the other, so that the
// pixels are written once as rle_decode writes them, and the difference
// between the two is the cost of decoding in pieces (a window copied out
// would add a memcpy of the whole output to it).
void bench_decoder(benchmark::State& state, const DataSet* set) {
    constexpr std::size_t PIECE = 4096;
    constexpr std::size_t WINDOW = 512;
    Bytes out = touched(set->pixels.size());
    const std::size_t room = out.size() / 2;
    for (auto _ : state) {
        rle_decoder decoder;
        rle_decoder_init(&decoder, RLE_NO_CAPACITY);
        std::size_t at = 0;
        std::size_t written = 0;
        for (;;) {
            const std::size_t size = std::min(PIECE, set->stream.size() - at);
            const rle_progress p = rle_decoder_run(&decoder, set->stream.data() + at, size, out.data() + 2 * written,
                                                   std::min(WINDOW, room - written));
            at += p.consumed;
            written += p.produced;
            if (p.status == RLE_DONE || p.status == RLE_FAILED || (p.consumed == 0 && p.produced == 0)) {
                break;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != set->pixels) {
        state.SkipWithError("rle_decoder did not give the pixels back");
    }
    set_counters(state, set->pixels.size(), set->stream.size());
}

void bench_lz4_decompress(benchmark::State& state, const DataSet* set) {
    Bytes out = touched(set->pixels.size());
    for (auto _ : state) {
        const int length = LZ4_decompress_safe(reinterpret_cast<const char*>(set->lz4.data()),
                                               reinterpret_cast<char*>(out.data()), static_cast<int>(set->lz4.size()),
                                               static_cast<int>(out.size()));
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    if (out != set->pixels) {
        state.SkipWithError("LZ4_decompress_safe did not give the pixels back");
    }
    set_counters(state, set->pixels.size(), set->lz4.size());
}

// Prints the usual table and keeps each run's rate and size for the summary.
class Summary : public benchmark::ConsoleReporter {
public:
    struct Figure {
        double rate = 0, size = 0;
    };

    // The median over repetitions (--benchmark_repetitions=N), of each
    // repetition's own rate.
    Figure figure(const std::string& name) const {
        auto it = runs_.find(name);
        if (it == runs_.end()) return {};
        std::vector<Figure> all = it->second;
        std::sort(all.begin(), all.end(), [](const Figure& a, const Figure& b) { return a.rate < b.rate; });
        return all[all.size() / 2];
    }

    // Whether a run reported an error (a decoder that did not give the
    // pixels back): the program then fails.
    bool failed() const { return failed_; }

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            failed_ = failed_ || run.error_occurred;
            if (run.run_type != Run::RT_Iteration) continue;
            auto rate = run.counters.find("bytes_per_second");
            auto size = run.counters.find("size");
            if (rate == run.counters.end() || size == run.counters.end()) continue;
            runs_[run.benchmark_name()].push_back({rate->second.value, size->second.value});
        }
    }

private:
    std::map<std::string, std::vector<Figure>> runs_;   // by run name
    bool failed_ = false;
};

void print_summary(const Summary& summary, const std::vector<DataSet>& sets, const char* chosen,
                   const char* chosen_decode) {
    auto find = [&](const std::string& name) { return summary.figure(name); };
    std::printf("\nrle_encode (%s path) against memcpy and LZ4_compress_default, GB/s of input\n", chosen);
    std::printf("%-22s %10s %8s %8s %8s %9s %10s %9s\n", "data set", "MiB", "rle", "memcpy", "LZ4",
                "rle/LZ4", "rle/memcpy", "size rle");
    std::printf("%-22s %10s %8s %8s %8s %9s %10s %9s\n", "", "", "", "", "", "", "", "(LZ4)");
    for (const DataSet& set : sets) {
        const auto rle = find("rle_encode/" + set.name);
        const auto copy = find("memcpy/" + set.name);
        const auto lz4 = find("LZ4_compress_default/" + set.name);
        if (rle.rate == 0 || copy.rate == 0 || lz4.rate == 0) continue;
        std::printf("%-22s %10.1f %8.2f %8.2f %8.2f %8.2fx %9.2fx %4.1f%% (%.1f%%)\n", set.name.c_str(),
                    static_cast<double>(set.pixels.size()) / (1 << 20), rle.rate / 1e9, copy.rate / 1e9,
                    lz4.rate / 1e9, rle.rate / lz4.rate, rle.rate / copy.rate, 100 * rle.size, 100 * lz4.size);
    }
    std::printf("\nThe decoders (%s path) against LZ4_decompress_safe and memcpy, GB/s of decoded pixels\n",
                chosen_decode);
    std::printf("%-22s %6s %7s %7s %7s %7s %7s %8s %8s %9s %10s\n", "data set", "MiB", "decode", "check", "pieces",
                "LZ4", "memcpy", "dec/LZ4", "chk/LZ4", "dec/memcpy", "pieces/dec");
    for (const DataSet& set : sets) {
        const auto decode = find("rle_decode/" + set.name);
        const auto check = find("rle_check/" + set.name);
        const auto pieces = find("rle_decoder:4KiB-512px/" + set.name);
        const auto lz4 = find("LZ4_decompress_safe/" + set.name);
        const auto copy = find("memcpy/" + set.name);
        if (decode.rate == 0 || check.rate == 0 || pieces.rate == 0 || lz4.rate == 0 || copy.rate == 0) continue;
        std::printf("%-22s %6.1f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2fx %7.2fx %9.2fx %9.2fx\n", set.name.c_str(),
                    static_cast<double>(set.pixels.size()) / (1 << 20), decode.rate / 1e9, check.rate / 1e9,
                    pieces.rate / 1e9, lz4.rate / 1e9, copy.rate / 1e9, decode.rate / lz4.rate,
                    check.rate / lz4.rate, decode.rate / copy.rate, pieces.rate / decode.rate);
    }
    std::printf("\nEach decoder path forced, GB/s of decoded pixels (decode / check)\n");
    std::printf("%-22s", "data set");
    for (const rle_paths::DecodePath& path : rle_paths::decode_paths()) {
        if (path.available) std::printf(" %17s", path.name);
    }
    std::printf("\n");
    for (const DataSet& set : sets) {
        std::printf("%-22s", set.name.c_str());
        for (const rle_paths::DecodePath& path : rle_paths::decode_paths()) {
            if (!path.available) continue;
            const bool chosen_one = std::strcmp(path.name, chosen_decode) == 0;
            const auto decode = find((chosen_one ? std::string("rle_decode") : std::string("rle_decode:") + path.name) +
                                     "/" + set.name);
            const auto check = find((chosen_one ? std::string("rle_check") : std::string("rle_check:") + path.name) +
                                    "/" + set.name);
            std::printf(" %8.2f /%7.2f", decode.rate / 1e9, check.rate / 1e9);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::size_t mib = 64;
    std::string picture_dir = RLE16_BENCH_PICTURES;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--mib=", 0) == 0) {
            mib = std::strtoul(arg.c_str() + 6, nullptr, 10);
        } else if (arg.rfind("--pictures=", 0) == 0) {
            picture_dir = arg.substr(11);
        } else {
            std::fprintf(stderr, "usage: rle16-bench [--mib=N] [--pictures=DIR] [benchmark options]\n");
            return 2;
        }
    }

    const std::size_t bytes = mib << 20;
    std::vector<DataSet> sets;
    sets.push_back({"random", synthetic(bytes, test::STRETCHES, 1), {}, {}});
    sets.push_back({"uniform", Bytes(bytes, 0x5A), {}, {}});
    sets.push_back({"pairs", synthetic(bytes, test::PAIRS, 2), {}, {}});
    for (DataSet& picture : pictures(picture_dir)) sets.push_back(std::move(picture));
    for (DataSet& set : sets) compress(set);

    const rle_paths::EncodePath& chosen = rle_paths::chosen_encode_path();
    const rle_paths::DecodePath& chosen_decode = rle_paths::chosen_decode_path();
    for (const DataSet& set : sets) {
        benchmark::RegisterBenchmark(("rle_encode/" + set.name).c_str(), bench_encode, &set, rle_encode);
        for (const rle_paths::EncodePath& path : rle_paths::encode_paths()) {
            if (!path.available || &path == &chosen) continue;
            benchmark::RegisterBenchmark((std::string("rle_encode:") + path.name + "/" + set.name).c_str(),
                                         bench_encode, &set, path.encode);
        }
        benchmark::RegisterBenchmark(("memcpy/" + set.name).c_str(), bench_memcpy, &set);
        benchmark::RegisterBenchmark(("LZ4_compress_default/" + set.name).c_str(), bench_lz4, &set);
        benchmark::RegisterBenchmark(("rle_decode/" + set.name).c_str(), bench_decode, &set, rle_decode_as);
        benchmark::RegisterBenchmark(("rle_check/" + set.name).c_str(), bench_check, &set, rle_check);
        for (const rle_paths::DecodePath& path : rle_paths::decode_paths()) {
            if (!path.available || &path == &chosen_decode) continue;
            benchmark::RegisterBenchmark((std::string("rle_decode:") + path.name + "/" + set.name).c_str(),
                                         bench_decode, &set, path.decode);
            benchmark::RegisterBenchmark((std::string("rle_check:") + path.name + "/" + set.name).c_str(),
                                         bench_check, &set, path.check);
        }
        benchmark::RegisterBenchmark(("rle_decoder:4KiB-512px/" + set.name).c_str(), bench_decoder, &set);
        benchmark::RegisterBenchmark(("LZ4_decompress_safe/" + set.name).c_str(), bench_lz4_decompress, &set);
    }

    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    print_summary(summary, sets, chosen.name, chosen_decode.name);
    benchmark::Shutdown();
    return summary.failed() ? 1 : 0;
}
