/*
 * Wraps single-precision FFTW plans for one real transform size. The constructor allocates an
 * N-sample real buffer and an N/2 + 1 bin spectrum buffer with FFTW's allocator, then plans a
 * forward r2c and an inverse c2r transform between them while holding the shared planner mutex;
 * the destructor frees both under the same mutex. Each transform uses FFTW's new-array execute
 * calls. Caller arrays with the plan buffers' alignment are used directly; any other array goes
 * through the object's own buffers. Those buffers are scratch reused by every call, so one object
 * serves one thread at a time.
 */
#include "dsp/prim/RealFft.h"

#include <fftw3.h>

#include <cassert>
#include <cstring>
#include <mutex>

namespace orvel::prim
{

// FFTW's planner and plan destruction are not thread-safe; executing plans is.
std::mutex& fftwPlannerMutex()
{
    // A function-local static is built on first use, whatever order static initialisers run in.
    // RealFftPair locks this same mutex.
    static std::mutex m;
    return m;
}

// fftwf_alignment_of gives the address modulo FFTW's alignment boundary. Zero means the array can
// replace the planning buffer in the new-array execute calls.
static bool isPlanAligned (const void* p)
{
    // plans are made on fftwf_malloc'ed buffers; other arrays must share their alignment
    return fftwf_alignment_of (const_cast<float*> (static_cast<const float*> (p))) == 0;
}

RealFft::RealFft (int fftSize) : size (fftSize)
{
    assert (size >= 4 && size <= 65536 && (size & (size - 1)) == 0);

    std::lock_guard<std::mutex> lock (fftwPlannerMutex());
    realBuffer = fftwf_alloc_real (size_t (size));
    // There are N/2 + 1 complex values, e.g. 513 for N = 1024. complex32 is reinterpreted as
    // fftwf_complex, so it must be two adjacent floats, re then im.
    spectrumBuffer = reinterpret_cast<complex32*> (fftwf_alloc_complex (size_t (getNumBins())));
    auto* spectrum = reinterpret_cast<fftwf_complex*> (spectrumBuffer);
    // FFTW_ESTIMATE plans without timing trial transforms, so planning leaves the buffers'
    // contents alone and construction stays quick.
    forwardPlan = fftwf_plan_dft_r2c_1d (size, realBuffer, spectrum, FFTW_ESTIMATE);
    inversePlan = fftwf_plan_dft_c2r_1d (size, spectrum, realBuffer, FFTW_ESTIMATE);
}

RealFft::~RealFft()
{
    std::lock_guard<std::mutex> lock (fftwPlannerMutex());
    fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
    fftwf_free (realBuffer);
    fftwf_free (spectrumBuffer);
}

void RealFft::forward (const float* src, complex32* dst)
{
    auto plan = static_cast<fftwf_plan> (forwardPlan);

    // r2c leaves its input alone, so aligned arrays go straight through
    if (isPlanAligned (src) && isPlanAligned (dst))
    {
        fftwf_execute_dft_r2c (plan, const_cast<float*> (src), reinterpret_cast<fftwf_complex*> (dst));
        return;
    }

    std::memcpy (realBuffer, src, size_t (size) * sizeof (float));
    fftwf_execute_dft_r2c (plan, realBuffer, reinterpret_cast<fftwf_complex*> (spectrumBuffer));
    std::memcpy (dst, spectrumBuffer, size_t (getNumBins()) * sizeof (complex32));
}

void RealFft::inverse (const complex32* src, float* dst, bool divideByN)
{
    auto plan = static_cast<fftwf_plan> (inversePlan);
    const int bins = getNumBins();

    // c2r overwrites its input: work on a copy
    std::memcpy (spectrumBuffer, src, size_t (bins) * sizeof (complex32));
    // Zeroing the DC and Nyquist imaginary parts makes the result independent of what they hold.
    // This touches only the copy, not the caller's spectrum.
    spectrumBuffer[0].im = 0.0f;
    spectrumBuffer[bins - 1].im = 0.0f;

    // An aligned dst receives the c2r output directly. Otherwise realBuffer receives it, and it is
    // copied out after scaling.
    float* out = isPlanAligned (dst) ? dst : realBuffer;
    fftwf_execute_dft_c2r (plan, reinterpret_cast<fftwf_complex*> (spectrumBuffer), out);

    if (divideByN)
    {
        // An unscaled forward-then-inverse round trip multiplies by N. With N = 8 the samples come
        // back 8 times larger, and a scale of 0.125 undoes that.
        const float scale = 1.0f / float (size);
        for (int i = 0; i < size; ++i)
            out[i] *= scale;
    }

    if (out != dst)
        std::memcpy (dst, out, size_t (size) * sizeof (float));
}

void RealFft::inverseDestroyingSource (complex32* src, float* dst, bool divideByN)
{
    // If either array is unaligned, the copying inverse runs instead, and src is left unchanged.
    if (! (isPlanAligned (src) && isPlanAligned (dst)))
    {
        inverse (src, dst, divideByN);
        return;
    }

    // On this path the caller's own array gets the zeroed imaginary parts, and c2r then overwrites
    // it.
    src[0].im = 0.0f;
    src[getNumBins() - 1].im = 0.0f;
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), reinterpret_cast<fftwf_complex*> (src), dst);

    if (divideByN)
    {
        const float scale = 1.0f / float (size);
        for (int i = 0; i < size; ++i)
            dst[i] *= scale;
    }
}

} // namespace orvel::prim
