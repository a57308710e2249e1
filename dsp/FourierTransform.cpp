/*
 * Inverse real FFT of packed spectra, unscaled. A real-FFT plan is made only for powers of two
 * from 4 to largestSize, and is kept while the bin count stays the same. Two-sample outputs are
 * worked out directly. Any other size leaves the output as it was.
 */
#include "dsp/FourierTransform.h"

#include "dsp/MathEx.h"

#include <algorithm>

namespace orvel::audio
{

// The largest real transform the primitive plans
static constexpr int largestSize = 65536;

FourierTransform::FourierTransform() = default;
FourierTransform::~FourierTransform() = default;

void FourierTransform::allocate (int newSize, bool real)
{
    // The old plan is dropped first, so a size that gets no plan holds none.
    realSpec.reset();
    size = newSize;

    // Two samples need no plan (see inverseReal); beyond that only powers of two are planned.
    const bool powerOfTwo = newSize > 0 && (1 << MathEx::log2 (newSize)) == newSize;
    if (real && powerOfTwo && newSize >= 4 && newSize <= largestSize)
        realSpec = std::make_unique<prim::RealFft> (newSize);
}

void FourierTransform::inverseReal (const ComplexSignal32& spectrum, Signal32& output)
{
    const int bins = spectrum.getNumSamples();
    if (bins < 2)
        return;

    // For example, 513 bins give 1024 samples.
    const int n = 2 * bins - 2;
    if (! (realSpec != nullptr && bins == size / 2 + 1))
        allocate (n, true);

    const int channels = std::min (spectrum.getNumChannels(), output.getNumChannels());
    if (output.getNumSamples() < n)
        return;

    for (int c = 0; c < channels; ++c)
    {
        const complex32* src = spectrum.getChannel (c);
        float* dst = output.getChannel (c);
        if (realSpec != nullptr)
            realSpec->inverse (src, dst, false);
        else if (n == 2)
        {
            // For two samples, it is DC plus Nyquist and DC minus Nyquist. For example, bins of 3
            // and 1 give 4 and 2.
            dst[0] = src[0].re + src[1].re;
            dst[1] = src[0].re - src[1].re;
        }
    }
}

Signal32 FourierTransform::inverseReal (const ComplexSignal32& spectrum)
{
    const int bins = spectrum.getNumSamples();
    // Fewer than two bins give channels of zero length.
    Signal32 output (spectrum.getNumChannels(), bins >= 2 ? 2 * bins - 2 : 0);
    inverseReal (spectrum, output);
    return output;
}

} // namespace orvel::audio
