/*
 * Elementwise buffer primitives on float, double and complex32 arrays, plus aligned allocation,
 * tone generation and control of flush-to-zero in the processor's floating-point control register.
 * Every loop over n does nothing for n <= 0. copy uses memcpy, so its source and destination must
 * not overlap, while move uses memmove and allows overlap. ScopedFlushToZero saves the whole
 * control register when constructed and writes it back when destroyed. On platforms other than x86
 * and aarch64 the flush-to-zero calls do nothing.
 */
#include "dsp/Primitives.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
  #include <xmmintrin.h>
  #define ORVEL_X86 1
#endif

namespace orvel::prim
{

void* alignedAlloc (std::size_t bytes)
{
    // Zero bytes give null rather than a zero-sized allocation.
    if (bytes == 0)
        return nullptr;

    // aligned_alloc wants a multiple of the alignment
    const auto rounded = (bytes + bufferAlignment - 1) / bufferAlignment * bufferAlignment;
    return std::aligned_alloc (bufferAlignment, rounded);
}

void alignedFree (void* p)
{
    // Memory from aligned_alloc is released with free, so this pairs only with alignedAlloc.
    std::free (p);
}

template <typename T>
static void fill (T value, T* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = value;
}

template <typename T>
static void copyRun (const T* src, T* dst, int n)
{
    if (n > 0)
        std::memcpy (dst, src, std::size_t (n) * sizeof (T));
}

void set (float value, float* dst, int n) { fill (value, dst, n); }
void set (double value, double* dst, int n) { fill (value, dst, n); }
void copy (const float* src, float* dst, int n) { copyRun (src, dst, n); }
void copy (const double* src, double* dst, int n) { copyRun (src, dst, n); }
void copy (const complex32* src, complex32* dst, int n) { copyRun (src, dst, n); }

void move (const float* src, float* dst, int n)
{
    if (n > 0)
        std::memmove (dst, src, std::size_t (n) * sizeof (float));
}

void zero (float* dst, int n) { fill (0.0f, dst, n); }
void zero (double* dst, int n) { fill (0.0, dst, n); }
void zero (complex32* dst, int n) { fill (complex32 { 0.0f, 0.0f }, dst, n); }

void add (const float* __restrict src, float* __restrict dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] += src[i];
}

void subtract (const float* __restrict src, float* __restrict dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] -= src[i];
}

void multiply (const float* __restrict src, float* __restrict dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] *= src[i];
}

void multiply (float gain, float* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] *= gain;
}

void clamp (const float* src, float* dst, int n, float low, float high)
{
    // comparisons with NaN are false, so NaN passes unchanged
    for (int i = 0; i < n; ++i)
    {
        float v = src[i];
        v = v < low ? low : v;
        dst[i] = v > high ? high : v;
    }
}

float maximum (const float* src, int n)
{
    // An empty run reports 0.
    if (n <= 0)
        return 0.0f;

    // eight running maxima let the compiler keep the loop in vector registers
    float lanes[8];
    for (int k = 0; k < 8; ++k)
        lanes[k] = src[0];
    int i = 0;
    // The vector loop covers whole groups of eight, and the tail loop takes the rest: for n = 10
    // that is one group and then samples 8 and 9.
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            lanes[k] = src[i + k] > lanes[k] ? src[i + k] : lanes[k];
    float m = lanes[0];
    for (int k = 1; k < 8; ++k)
        m = lanes[k] > m ? lanes[k] : m;
    for (; i < n; ++i)
        m = src[i] > m ? src[i] : m;
    return m;
}

void convert (const float* src, double* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = double (src[i]);
}

void convert (const double* src, float* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = float (src[i]);
}

void realToComplex (const float* src, complex32* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = complex32 { src[i], 0.0f };
}

// Spectra are small arrays of (re, im) pairs; working on the float view lets the compiler
// vectorise the products.
ORVEL_VECTOR_CLONES
void complexMultiply (const complex32* a, const complex32* b, complex32* dst, int n)
{
    // Views each complex32 as an adjacent (re, im) float pair, which relies on that layout.
    const float* __restrict x = &a->re;
    const float* __restrict y = &b->re;
    float* __restrict z = &dst->re;
    for (int i = 0; i < n; ++i)
    {
        // The product (ar + i ai)(br + i bi) has real part ar br - ai bi and imaginary part ar bi
        // + ai br.
        const float ar = x[2 * i], ai = x[2 * i + 1], br = y[2 * i], bi = y[2 * i + 1];
        z[2 * i] = ar * br - ai * bi;
        z[2 * i + 1] = ar * bi + ai * br;
    }
}

ORVEL_VECTOR_CLONES
void complexMultiplyAdd (const complex32* a, const complex32* b, complex32* dst, int n)
{
    const float* __restrict x = &a->re;
    const float* __restrict y = &b->re;
    float* __restrict z = &dst->re;
    for (int i = 0; i < n; ++i)
    {
        const float ar = x[2 * i], ai = x[2 * i + 1], br = y[2 * i], bi = y[2 * i + 1];
        z[2 * i] += ar * br - ai * bi;
        z[2 * i + 1] += ar * bi + ai * br;
    }
}

void tone (float* dst, int n, float magnitude, float relFreq, float phase)
{
    // the phase is reduced in double so long tones keep their accuracy
    const double step = 2.0 * M_PI * double (relFreq);
    for (int k = 0; k < n; ++k)
        dst[k] = float (double (magnitude) * std::cos (step * k + double (phase)));
}

void upsample2 (const float* __restrict src, float* __restrict dst, int n)
{
    // Zero-stuffing: dst must hold 2n samples, and every odd slot is written as 0.
    for (int k = 0; k < n; ++k)
    {
        dst[2 * k] = src[k];
        dst[2 * k + 1] = 0.0f;
    }
}

#if ORVEL_X86
static constexpr unsigned int ftzDazBits = 0x8040; // FTZ (bit 15) | DAZ (bit 6)

void enableFlushToZero()
{
    // Sets the bits without saving the old register, so nothing restores it afterwards;
    // ScopedFlushToZero is the form that restores.
    _mm_setcsr (_mm_getcsr() | ftzDazBits);
}

ScopedFlushToZero::ScopedFlushToZero() : saved (_mm_getcsr())
{
    // saved keeps the whole register, so the destructor also restores every other mode the caller
    // had set.
    _mm_setcsr (static_cast<unsigned int> (saved) | ftzDazBits);
}

ScopedFlushToZero::~ScopedFlushToZero()
{
    _mm_setcsr (static_cast<unsigned int> (saved));
}
#elif defined(__aarch64__)
static std::uintptr_t readFpcr()
{
    std::uintptr_t v;
    // Reads the aarch64 floating-point control register, which holds the flush-to-zero bit.
    asm volatile ("mrs %0, fpcr" : "=r"(v));
    return v;
}

static void writeFpcr (std::uintptr_t v)
{
    asm volatile ("msr fpcr, %0" : : "r"(v));
}

static constexpr std::uintptr_t fzBit = std::uintptr_t (1) << 24;

void enableFlushToZero() { writeFpcr (readFpcr() | fzBit); }
ScopedFlushToZero::ScopedFlushToZero() : saved (readFpcr()) { writeFpcr (saved | fzBit); }
ScopedFlushToZero::~ScopedFlushToZero() { writeFpcr (saved); }
#else
void enableFlushToZero() {}
ScopedFlushToZero::ScopedFlushToZero() {}
ScopedFlushToZero::~ScopedFlushToZero() {}
#endif

} // namespace orvel::prim
