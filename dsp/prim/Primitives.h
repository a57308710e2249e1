#pragma once

#include "dsp/prim/Complex32.h"

#include <cstddef>
#include <cstdint>

/** Marks a hot loop for an extra AVX2 build, picked at load time where the processor has it.
    The loop stays plain C++; AVX2 brings no fused multiply-add, so both builds give the same
    results. Under ThreadSanitizer the clones' load-time resolver runs before the sanitizer's
    runtime is up and crashes every program at load, so there the plain build serves alone. */
#if defined(__SANITIZE_THREAD__)
  #define ORVEL_VECTOR_CLONES
#elif defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__)
  #define ORVEL_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
  #define ORVEL_VECTOR_CLONES
#endif

/** Vector primitives the signal classes are built on: plain loops the compiler vectorises.
    Lengths are sample counts; a length of 0 or less does nothing and touches no pointer. */
namespace orvel::prim
{

using orvel::audio::complex32;

constexpr std::size_t bufferAlignment = 64;

/** 64-byte aligned memory; null for 0 bytes. Release with alignedFree. */
void* alignedAlloc (std::size_t bytes);
void alignedFree (void* p);

template <typename T>
T* allocate (int numElements)
{
    return numElements > 0 ? static_cast<T*> (alignedAlloc (std::size_t (numElements) * sizeof (T)))
                           : nullptr;
}

void set (float value, float* dst, int n);
void set (double value, double* dst, int n);
void copy (const float* src, float* dst, int n);
void copy (const double* src, double* dst, int n);
void copy (const complex32* src, complex32* dst, int n);
/** Copy that allows source and destination to overlap. */
void move (const float* src, float* dst, int n);
void zero (float* dst, int n);
void zero (double* dst, int n);
void zero (complex32* dst, int n);

/** In place: dst[i] = dst[i] op src[i]. */
void add (const float* src, float* dst, int n);
void subtract (const float* src, float* dst, int n);
void multiply (const float* src, float* dst, int n);
void multiply (float gain, float* dst, int n);

/** Out of place, in one pass: dst[i] = a[i] op b[i], the same values as copying a and
    applying the in-place form. dst may be a or b. */
void add (const float* a, const float* b, float* dst, int n);
void subtract (const float* a, const float* b, float* dst, int n);
void multiply (const float* a, const float* b, float* dst, int n);
void multiply (float gain, const float* src, float* dst, int n);

/** dst[i] = a[i] * gainA + b[i] * gainB in one pass, each product rounded before the sum;
    the gains either constant or one a sample. */
void weightedSum (const float* a, float gainA, const float* b, float gainB, float* dst, int n);
void weightedSum (const float* a, const float* gainA, const float* b, const float* gainB, float* dst, int n);

/** Samples below low become low, then samples above high become high. NaN passes as it is. */
void clamp (const float* src, float* dst, int n, float low, float high);

/** Largest value, signed; 0 for n <= 0. */
float maximum (const float* src, int n);

/** Largest magnitude, NaN passed over (0 for n <= 0); `finite` tells whether every sample is
    a finite number. */
float largestMagnitude (const float* src, int n, bool& finite);

/** The sum in eight running partial sums, added up at the end: vector speed, with a rounding
    of its own (not a serial sum's). NaN or an infinity gives a non-finite sum. */
float sum (const float* src, int n);

/** Conversions; narrowing rounds to nearest. */
void convert (const float* src, double* dst, int n);
void convert (const double* src, float* dst, int n);

/** Real samples to complex values with zero imaginary parts. */
void realToComplex (const float* src, complex32* dst, int n);

/** dst = a * b, and dst += a * b, value by value. */
void complexMultiply (const complex32* a, const complex32* b, complex32* dst, int n);
void complexMultiplyAdd (const complex32* a, const complex32* b, complex32* dst, int n);

/** dst = the sum of a[i] * b[i] over the `count` pairs of spectra, value by value, or dst +=
    that sum when `add`: several products in one pass over dst. No pairs leave dst zero, or
    alone when adding. */
void complexMultiplySum (const complex32* const* a, const complex32* const* b, int count, complex32* dst, int n, bool add);

/** dst[k] = magnitude * cos (2 pi relFreq k + phase). */
void tone (float* dst, int n, float magnitude, float relFreq, float phase);

/** Two-times up-sampling by zero stuffing: dst[2k] = src[k], dst[2k+1] = 0; dst holds 2n. */
void upsample2 (const float* src, float* dst, int n);

/** Flush-to-zero and denormals-are-zero for the calling thread. */
void enableFlushToZero();

/** Flush-to-zero and denormals-are-zero while in scope; the thread's own setting comes back after. */
class ScopedFlushToZero
{
public:
    ScopedFlushToZero();
    ~ScopedFlushToZero();
    ScopedFlushToZero (const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator= (const ScopedFlushToZero&) = delete;

private:
    std::uintptr_t saved = 0;
};

} // namespace orvel::prim
