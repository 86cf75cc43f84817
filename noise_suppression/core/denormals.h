#pragma once
// Flush-to-zero and denormals-are-zero for a scope; the caller's floating-
// point control comes back afterwards. On x86 it is the MXCSR, on 64-bit
// ARM the FPCR; elsewhere (and in the portable build) nothing is changed
// and denormals are merely slow.

#include <cstdint>

#if !defined(KAVRU_NS_PORTABLE) && (defined(__x86_64__) || defined(__i386__))
#include <xmmintrin.h>
#define KAVRU_NS_FLUSH_X86 1
#elif !defined(KAVRU_NS_PORTABLE) && defined(__aarch64__)
#define KAVRU_NS_FLUSH_ARM64 1
#endif

namespace kavru::ns {

class FlushDenormals {
public:
#if defined(KAVRU_NS_FLUSH_X86)
    FlushDenormals() : saved_(_mm_getcsr()) {
        _mm_setcsr(static_cast<unsigned>(saved_) | 0x8040u);
    }
    ~FlushDenormals() {
        _mm_setcsr(static_cast<unsigned>(saved_));
    }
#elif defined(KAVRU_NS_FLUSH_ARM64)
    FlushDenormals() {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved_));
        const uint64_t flushing = saved_ | (uint64_t{1} << 24);
        __asm__ __volatile__("msr fpcr, %0" : : "r"(flushing));
    }
    ~FlushDenormals() {
        __asm__ __volatile__("msr fpcr, %0" : : "r"(saved_));
    }
#else
    // User-provided, so that a scope holding one is not an unused variable.
    FlushDenormals() {}
    ~FlushDenormals() {}
#endif
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

    // Whether this build changes the floating-point control at all.
    static constexpr bool kFlushes =
#if defined(KAVRU_NS_FLUSH_X86) || defined(KAVRU_NS_FLUSH_ARM64)
        true;
#else
        false;
#endif

private:
#if defined(KAVRU_NS_FLUSH_X86) || defined(KAVRU_NS_FLUSH_ARM64)
    uint64_t saved_ = 0;
#endif
};

}  // namespace kavru::ns
