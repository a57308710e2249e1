/*
 * Supplies 64-byte aligned allocation backed by a per-thread cache of freed blocks, plus the plain
 * vector loops, complex spectrum products, tone generation and flush-to-zero control declared in
 * Primitives.h. alignedAlloc writes a block's size class into a header just before the pointer it
 * returns, and alignedFree reads that header back to choose between the calling thread's cache and
 * std::free. The cache is thread_local, so a block freed on another thread joins that thread's
 * cache. Several reductions keep eight running lanes so the compiler can hold the loop in vector
 * registers.
 */
#include "dsp/prim/Primitives.h"
#include "dsp/prim/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
  #include <xmmintrin.h>
  #define ORVEL_X86 1
#endif

namespace orvel::prim
{

namespace
{
    /** Every block carries its size class in a header of one alignment unit in front of it. */
    constexpr std::size_t headerBytes = bufferAlignment;
    // Requests of 1 to 64 bytes all fall in this class and get a 64-byte payload.
    constexpr int smallestClass = 6;  // 64 bytes
    constexpr int largestCached = 16; // 64 KiB; larger blocks are sized exactly, never kept
    constexpr int uncachedClass = -1;
    constexpr std::size_t cachedBytesPerClass = std::size_t (1) << 18; // 256 KiB, or four blocks

    /** The power of two that holds the block; above the largest cached class, one past it. */
    int sizeClassOf (std::size_t bytes)
    {
        // For example, 65537 bytes gives class 17, which alignedAlloc treats as uncached; 100
        // bytes walks c from 6 to 7 and stops, since 128 >= 100.
        if (bytes > (std::size_t (1) << largestCached))
            return largestCached + 1;

        int c = smallestClass;
        while ((std::size_t (1) << c) < bytes)
            ++c;
        return c;
    }

    // A cached block stores its link in its own payload, which is at least 64 bytes, so keeping it
    // costs no extra memory.
    struct FreeBlock
    {
        FreeBlock* next;
    };

    /** Blocks freed on this thread, kept by size class for the next allocation of that class:
        the engine makes and drops blocks of the same few sizes for every audio block, and the
        system allocator would otherwise split and merge them each time. Plain data, so it is
        valid for the thread's whole life; the closer below empties it when the thread ends,
        and blocks freed after that go straight back to the system. */
    struct BlockCache
    {
        // Indexed by class number directly, so entries below smallestClass stay null and zero.
        FreeBlock* heads[largestCached + 1];
        std::size_t counts[largestCached + 1];
        // The closer is created lazily on the first cached free, so a thread that never caches a
        // block never registers a thread-exit destructor.
        bool closerArmed;
        bool closed;
    };

    // Zero-initialised and without a destructor, so it can be read at any point in the thread's
    // life.
    thread_local BlockCache blockCache {};

    std::size_t capacityOf (int sizeClass)
    {
        // Caps each class at 256 KiB of blocks, but never below four: class 6 keeps up to 4096
        // blocks, class 16 keeps 4.
        return std::max<std::size_t> (4, cachedBytesPerClass >> sizeClass);
    }

    struct BlockCacheCloser
    {
        ~BlockCacheCloser()
        {
            // Setting closed before draining makes any later free on this thread, for example from
            // another thread_local's destructor, go to std::free instead of refilling the cache.
            blockCache.closed = true;
            for (FreeBlock*& head : blockCache.heads)
                while (head != nullptr)
                {
                    FreeBlock* next = head->next;
                    // Cached pointers are payload addresses; the header sits in front of them, so
                    // the base returned by aligned_alloc is one header back.
                    std::free (reinterpret_cast<char*> (head) - headerBytes);
                    head = next;
                }
        }
    };

    void armBlockCacheCloser()
    {
        // A function-local thread_local is constructed on this thread's first call, and its
        // destructor runs when the thread exits.
        thread_local BlockCacheCloser closer;
        (void) closer;
        blockCache.closerArmed = true;
    }
} // namespace

void* alignedAlloc (std::size_t bytes)
{
    if (bytes == 0)
        return nullptr;

    const int sizeClass = sizeClassOf (bytes);
    const bool cached = sizeClass <= largestCached;
    // A reused block still carries its class in its header from when it was first allocated, so
    // nothing needs rewriting.
    if (cached && blockCache.heads[sizeClass] != nullptr)
    {
        FreeBlock* block = blockCache.heads[sizeClass];
        blockCache.heads[sizeClass] = block->next;
        --blockCache.counts[sizeClass];
        return block;
    }

    // aligned_alloc wants a multiple of the alignment
    const std::size_t payload = cached ? std::size_t (1) << sizeClass
                                       : (bytes + bufferAlignment - 1) / bufferAlignment * bufferAlignment;
    auto* base = static_cast<char*> (std::aligned_alloc (bufferAlignment, headerBytes + payload));
    if (base == nullptr)
        return nullptr;

    *reinterpret_cast<int*> (base) = cached ? sizeClass : uncachedClass;
    return base + headerBytes;
}

void alignedFree (void* p)
{
    if (p == nullptr)
        return;

    char* base = static_cast<char*> (p) - headerBytes;
    const int sizeClass = *reinterpret_cast<const int*> (base);
    // Blocks that are uncached, that would push a class past its capacity, or that are freed after
    // the thread's cache has closed go back to the system.
    if (sizeClass != uncachedClass && ! blockCache.closed && blockCache.counts[sizeClass] < capacityOf (sizeClass))
    {
        if (! blockCache.closerArmed)
            armBlockCacheCloser();

        auto* block = static_cast<FreeBlock*> (p);
        block->next = blockCache.heads[sizeClass];
        blockCache.heads[sizeClass] = block;
        ++blockCache.counts[sizeClass];
        return;
    }

    std::free (base);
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

void add (const float* a, const float* b, float* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = a[i] + b[i];
}

void subtract (const float* a, const float* b, float* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = a[i] - b[i];
}

void multiply (const float* a, const float* b, float* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = a[i] * b[i];
}

void multiply (float gain, const float* src, float* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] * gain;
}

void weightedSum (const float* a, float gainA, const float* b, float gainB, float* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = a[i] * gainA + b[i] * gainB;
}

void weightedSum (const float* a, const float* gainA, const float* b, const float* gainB, float* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = a[i] * gainA[i] + b[i] * gainB[i];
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
    if (n <= 0)
        return 0.0f;

    // eight running maxima let the compiler keep the loop in vector registers
    float lanes[8];
    for (int k = 0; k < 8; ++k)
        lanes[k] = src[0];
    // Seeding every lane with src[0] rather than 0 keeps all-negative input correct: {-3, -1}
    // gives -1.
    int i = 0;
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

float largestMagnitude (const float* src, int n, bool& finite)
{
    // eight lanes, as in maximum; x - x is 0 for every finite x and NaN otherwise
    float peaks[8] {}, checks[8] {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
        {
            const float x = src[i + k];
            const float a = std::fabs (x);
            // Because fabs(NaN) > peak is false, a NaN never becomes the peak; the peaks start at
            // 0, which is also the result for n <= 0.
            peaks[k] = a > peaks[k] ? a : peaks[k];
            // One infinity or NaN makes its lane's sum NaN, and that survives every later
            // addition, so check == 0 holds only when all samples are finite; for example inf -
            // inf is NaN.
            checks[k] += x - x;
        }
    float peak = 0.0f, check = 0.0f;
    for (int k = 0; k < 8; ++k)
    {
        peak = peaks[k] > peak ? peaks[k] : peak;
        check += checks[k];
    }
    for (; i < n; ++i)
    {
        const float a = std::fabs (src[i]);
        peak = a > peak ? a : peak;
        check += src[i] - src[i];
    }
    finite = check == 0.0f;
    return peak;
}

float sum (const float* src, int n)
{
    float lanes[8] {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            lanes[k] += src[i + k];
    float total = 0.0f;
    for (int k = 0; k < 8; ++k)
        total += lanes[k];
    for (; i < n; ++i)
        total += src[i];
    return total;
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
    // The spectra are read as interleaved floats, each value's real part at 2i and its imaginary
    // part at 2i + 1.
    const float* __restrict x = &a->re;
    const float* __restrict y = &b->re;
    float* __restrict z = &dst->re;
    for (int i = 0; i < n; ++i)
    {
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

namespace
{
    /** z = (or +=) x0 y0 + x1 y1 + x2 y2 + x3 y3 over n complex values. */
    template <bool add>
    inline __attribute__ ((always_inline)) void multiplySum4 (const float* __restrict x0, const float* __restrict y0,
                                                             const float* __restrict x1, const float* __restrict y1,
                                                             const float* __restrict x2, const float* __restrict y2,
                                                             const float* __restrict x3, const float* __restrict y3,
                                                             float* __restrict z, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const int r = 2 * i, j = 2 * i + 1;
            // The parentheses fix the order of the additions, so every build adds the four
            // products in the same order and rounds them the same way.
            const float re = (x0[r] * y0[r] - x0[j] * y0[j]) + (x1[r] * y1[r] - x1[j] * y1[j])
                             + ((x2[r] * y2[r] - x2[j] * y2[j]) + (x3[r] * y3[r] - x3[j] * y3[j]));
            const float im = (x0[r] * y0[j] + x0[j] * y0[r]) + (x1[r] * y1[j] + x1[j] * y1[r])
                             + ((x2[r] * y2[j] + x2[j] * y2[r]) + (x3[r] * y3[j] + x3[j] * y3[r]));
            z[r] = add ? z[r] + re : re;
            z[j] = add ? z[j] + im : im;
        }
    }

    template <bool add>
    inline __attribute__ ((always_inline)) void multiplySum2 (const float* __restrict x0, const float* __restrict y0,
                                                             const float* __restrict x1, const float* __restrict y1,
                                                             float* __restrict z, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const int r = 2 * i, j = 2 * i + 1;
            const float re = (x0[r] * y0[r] - x0[j] * y0[j]) + (x1[r] * y1[r] - x1[j] * y1[j]);
            const float im = (x0[r] * y0[j] + x0[j] * y0[r]) + (x1[r] * y1[j] + x1[j] * y1[r]);
            z[r] = add ? z[r] + re : re;
            z[j] = add ? z[j] + im : im;
        }
    }
} // namespace

ORVEL_VECTOR_CLONES
void complexMultiplySum (const complex32* const* a, const complex32* const* b, int count, complex32* dst, int n, bool add)
{
    const auto x = [a] (int i) { return &a[i]->re; };
    const auto y = [b] (int i) { return &b[i]->re; };
    float* const z = &dst->re;

    // four products per pass over dst, then two, then one
    int i = 0;
    // After the first pass add becomes true, so each later pass accumulates onto what the earlier
    // ones wrote; count 7 runs one pass of four, one of two, then a single product.
    for (; i + 4 <= count; i += 4, add = true)
    {
        if (add)
            multiplySum4<true> (x (i), y (i), x (i + 1), y (i + 1), x (i + 2), y (i + 2), x (i + 3), y (i + 3), z, n);
        else
            multiplySum4<false> (x (i), y (i), x (i + 1), y (i + 1), x (i + 2), y (i + 2), x (i + 3), y (i + 3), z, n);
    }
    for (; i + 2 <= count; i += 2, add = true)
    {
        if (add)
            multiplySum2<true> (x (i), y (i), x (i + 1), y (i + 1), z, n);
        else
            multiplySum2<false> (x (i), y (i), x (i + 1), y (i + 1), z, n);
    }
    if (i < count)
    {
        if (add)
            complexMultiplyAdd (a[i], b[i], dst, n);
        else
            complexMultiply (a[i], b[i], dst, n);
    }
    else if (count == 0 && ! add)
        zero (dst, n);
}

void tone (float* dst, int n, float magnitude, float relFreq, float phase)
{
    // the phase is reduced in double so long tones keep their accuracy
    const double step = 2.0 * pi * double (relFreq);
    for (int k = 0; k < n; ++k)
        dst[k] = float (double (magnitude) * std::cos (step * k + double (phase)));
}

void upsample2 (const float* __restrict src, float* __restrict dst, int n)
{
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
    _mm_setcsr (_mm_getcsr() | ftzDazBits);
}

// Writing the control register stalls the pipeline; hosts mostly have the bits set already.
ScopedFlushToZero::ScopedFlushToZero() : saved (_mm_getcsr())
{
    // Only when a bit is missing is the register written; the destructor tests the same saved
    // value, so it restores exactly when the constructor changed something.
    if ((saved & ftzDazBits) != ftzDazBits)
        _mm_setcsr (static_cast<unsigned int> (saved) | ftzDazBits);
}

ScopedFlushToZero::~ScopedFlushToZero()
{
    // saved holds the thread's value from before construction, so this write puts back whatever
    // the thread had set.
    if ((saved & ftzDazBits) != ftzDazBits)
        _mm_setcsr (static_cast<unsigned int> (saved));
}
#elif defined(__aarch64__)
static std::uintptr_t readFpcr()
{
    std::uintptr_t v;
    asm volatile ("mrs %0, fpcr" : "=r"(v));
    return v;
}

static void writeFpcr (std::uintptr_t v)
{
    asm volatile ("msr fpcr, %0" : : "r"(v));
}

// Only this FZ bit is set here; aarch64 has no separate denormals-are-zero bit in this code.
static constexpr std::uintptr_t fzBit = std::uintptr_t (1) << 24;

void enableFlushToZero() { writeFpcr (readFpcr() | fzBit); }
// Unlike the x86 form, this one writes the register on both entry and exit, even when the bit was
// already set.
ScopedFlushToZero::ScopedFlushToZero() : saved (readFpcr()) { writeFpcr (saved | fzBit); }
ScopedFlushToZero::~ScopedFlushToZero() { writeFpcr (saved); }
#else
// On other processors these do nothing and floating-point handling stays as the thread has it.
void enableFlushToZero() {}
ScopedFlushToZero::ScopedFlushToZero() {}
ScopedFlushToZero::~ScopedFlushToZero() {}
#endif

} // namespace orvel::prim
