// SPDX-License-Identifier: MIT
// path_choice.h - how rle_encode and the decoders pick their path (internal,
// not part of the rle API): a constant table of the paths, each with a test
// of what it needs from the processor; at the first call the last one the
// processor supports is chosen and kept. Nothing here needs the C++
// runtime (no guarded statics, nothing to unwind), so a C program that
// calls only the decoder links without it.
//
// Include it only in files built for the baseline instruction set: what it
// defines tests for the others.
#pragma once

#if defined(__arm__) && !defined(__aarch64__) && defined(__linux__)
// NEON is optional on 32-bit ARM: the kernel says whether this processor
// has it.
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include <atomic>
#include <cstddef>

namespace rle_paths {
namespace {

inline bool always() {
    return true;
}

#if defined(__x86_64__)
inline bool has_sse2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") != 0;
}

inline bool has_ssse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}

inline bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

// The AVX-512 decoder also uses AVX2 and BMI2, which every such processor
// has.
inline bool has_avx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("avx512vbmi") != 0 &&
           __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi2") != 0;
}
#elif defined(__arm__) && !defined(__aarch64__) && defined(__linux__)
inline bool has_neon() {
    return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
}
#endif

// The choice among `choices` (each with `bool (*supported)()`), slowest
// first. Constant-initialized: declare it constinit.
template <class Choice, std::size_t N>
class FirstCallChoice {
public:
    constexpr explicit FirstCallChoice(const Choice (&choices)[N]) : choices_(choices) {}

    // After the first call a load, and nothing saved around it.
    const Choice& get() {
        const Choice* c = chosen_.load(std::memory_order_relaxed);
        if (c == nullptr) [[unlikely]] return first();
        return *c;
    }

private:
    // The last path the processor supports, out of line. Threads that race
    // on the first call pick the same path; each stores it.
    __attribute__((noinline, cold)) const Choice& first() {
        const Choice* c = &choices_[N - 1];
        while (c != choices_ && !c->supported()) {
            --c;
        }
        chosen_.store(c, std::memory_order_relaxed);
        return *c;
    }

    const Choice (&choices_)[N];
    std::atomic<const Choice*> chosen_{nullptr};
};

}  // namespace
}  // namespace rle_paths
