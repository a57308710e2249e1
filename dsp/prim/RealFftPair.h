#pragma once

#include "dsp/prim/Complex32.h"

namespace orvel::prim
{

using orvel::audio::complex32;

/** Two real FFTs of the same power-of-two size N (4 to 65536) done as one complex FFT of N
    points: one signal rides in the real part, the other in the imaginary part. Results have
    RealFft's layout and scaling (N/2 + 1 bins, both directions unscaled) and agree with it
    up to float rounding; one complex transform costs much less than two real ones. Plans can
    be made on any thread; a transform object is used by one thread at a time. */
class RealFftPair
{
public:
    explicit RealFftPair (int size);
    ~RealFftPair();
    RealFftPair (const RealFftPair&) = delete;
    RealFftPair& operator= (const RealFftPair&) = delete;

    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return size / 2 + 1; }

    /** N samples of a and of b to N/2 + 1 bins each, unscaled. */
    void forward (const float* a, const float* b, complex32* spectrumA, complex32* spectrumB);

    /** N/2 + 1 bins each back to N samples each, unscaled; only samples `start` to N - 1 are
        written, from a[0] and b[0] on (overlap-save keeps only the end). The imaginary parts
        of the DC and Nyquist bins are ignored; the spectra are left as they were. */
    void inverse (const complex32* spectrumA, const complex32* spectrumB, float* a, float* b, int start = 0);

private:
    int size;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    complex32* timeBuffer = nullptr;
    complex32* spectrumBuffer = nullptr;
};

} // namespace orvel::prim
