#pragma once

#include "dsp/prim/RealFft.h"
#include "dsp/Signal.h"

#include <memory>

namespace orvel::audio
{

/** Inverse real FFT of packed spectra: N/2 + 1 bins per channel in, N samples per channel
    out, unscaled (a spectrum of 1 in bin 0 gives N samples of 1). Holds one plan and plans
    again only when the spectrum length changes. */
class FourierTransform
{
public:
    FourierTransform();
    ~FourierTransform();
    FourierTransform (const FourierTransform&) = delete;
    FourierTransform& operator= (const FourierTransform&) = delete;

    /** Drops the plan held and plans for `size` samples, a power of two. No complex transform
        is offered, so `real` false leaves the transform without a plan. */
    void allocate (int size, bool real);

    /** Every channel of the spectrum into the same channel of output, which must already
        hold that many channels of 2 (bins - 1) samples. The imaginary parts of the DC and
        Nyquist bins are ignored. A spectrum or output of another shape leaves output as it
        was. */
    void inverseReal (const ComplexSignal32& spectrum, Signal32& output);

    /** A new signal of the spectrum's channel count and 2 (bins - 1) samples per channel. */
    Signal32 inverseReal (const ComplexSignal32& spectrum);

private:
    std::unique_ptr<prim::RealFft> realSpec;
    int size = 0;
};

} // namespace orvel::audio
