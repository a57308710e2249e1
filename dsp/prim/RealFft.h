#pragma once

#include "dsp/prim/Complex32.h"

#include <mutex>

namespace orvel::prim
{

using orvel::audio::complex32;

/** Guards FFTW's planner and plan destruction, which are not thread-safe, for every user. */
std::mutex& fftwPlannerMutex();

/** Real FFT of a power-of-two size N (4 to 65536) in the N/2 + 1 bin layout: bin k at
    frequency k/N, DC first, Nyquist last. Plans can be made on any thread. A transform object
    is used by one thread at a time. */
class RealFft
{
public:
    explicit RealFft (int size);
    ~RealFft();
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return size / 2 + 1; }

    /** N samples to N/2 + 1 bins, unscaled. */
    void forward (const float* src, complex32* dst);

    /** N/2 + 1 bins to N samples, unscaled or divided by N. The imaginary parts of the DC and
        Nyquist bins are ignored; the source spectrum is left as it was. */
    void inverse (const complex32* src, float* dst, bool divideByN);

    /** The same inverse for a source that is scratch: it may be overwritten, which saves
        copying it when both arrays are aligned like the plan's. */
    void inverseDestroyingSource (complex32* src, float* dst, bool divideByN);

private:
    int size;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    float* realBuffer = nullptr;
    complex32* spectrumBuffer = nullptr;
};

} // namespace orvel::prim
