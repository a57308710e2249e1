/*
 * Does two real transforms of size N with one complex FFTW plan pair. forward packs a into the
 * real parts and b into the imaginary parts of timeBuffer, transforms into spectrumBuffer, then
 * splits the result into the two half spectra using conjugate symmetry. inverse rebuilds the full
 * combined spectrum from the two halves, transforms it back into timeBuffer, and unpacks the real
 * and imaginary parts. Plans are made and destroyed under the planner mutex shared with RealFft.
 * Both buffers are fixed scratch read by fftwf_execute, so one object serves one thread at a time.
 */
#include "dsp/prim/RealFftPair.h"

#include "dsp/prim/RealFft.h"

#include <fftw3.h>

#include <cassert>
#include <mutex>

namespace orvel::prim
{

RealFftPair::RealFftPair (int fftSize) : size (fftSize)
{
    assert (size >= 4 && size <= 65536 && (size & (size - 1)) == 0);

    std::lock_guard<std::mutex> lock (fftwPlannerMutex());
    // Both buffers hold N complex values, not N/2 + 1, because the complex transform produces and
    // consumes all N bins.
    timeBuffer = reinterpret_cast<complex32*> (fftwf_alloc_complex (size_t (size)));
    spectrumBuffer = reinterpret_cast<complex32*> (fftwf_alloc_complex (size_t (size)));
    auto* time = reinterpret_cast<fftwf_complex*> (timeBuffer);
    auto* spectrum = reinterpret_cast<fftwf_complex*> (spectrumBuffer);
    // out of place: FFTW's estimated in-place plans are markedly slower
    forwardPlan = fftwf_plan_dft_1d (size, time, spectrum, FFTW_FORWARD, FFTW_ESTIMATE);
    inversePlan = fftwf_plan_dft_1d (size, spectrum, time, FFTW_BACKWARD, FFTW_ESTIMATE);
}

RealFftPair::~RealFftPair()
{
    std::lock_guard<std::mutex> lock (fftwPlannerMutex());
    fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
    fftwf_free (timeBuffer);
    fftwf_free (spectrumBuffer);
}

void RealFftPair::forward (const float* a, const float* b, complex32* spectrumA, complex32* spectrumB)
{
    // The complex32 array is viewed as interleaved floats: z[2t] = a[t] and z[2t + 1] = b[t].
    float* __restrict z = &timeBuffer->re;
    const float* __restrict x = a;
    const float* __restrict y = b;
    for (int t = 0; t < size; ++t)
    {
        z[2 * t] = x[t];
        z[2 * t + 1] = y[t];
    }

    fftwf_execute (static_cast<fftwf_plan> (forwardPlan));

    // Z = A + iB with A and B Hermitian: A[k] = (Z[k] + conj Z[N-k]) / 2, B[k] = (Z[k] - conj Z[N-k]) / 2i
    const float* __restrict s = &spectrumBuffer->re;
    float* __restrict outA = &spectrumA->re;
    float* __restrict outB = &spectrumB->re;
    const int half = size / 2;

    // At k = 0, Z[N - k] wraps to Z[0] itself, so A[0] = Re Z[0] and B[0] = Im Z[0]. Example: N =
    // 4 with a all 1 and b all 2 gives Z[0] = 4 + 8i, so A[0] = 4 and B[0] = 8.
    outA[0] = s[0];
    outA[1] = 0.0f;
    outB[0] = s[1];
    outB[1] = 0.0f;
    for (int k = 1; k < half; ++k)
    {
        // m is Z[N - k]. (Z + conj m) / 2 gives the A parts. Z - conj m = (zr - mr) + i(zi + mi);
        // dividing that by 2i gives B = (zi + mi)/2 + i(mr - zr)/2.
        const float zr = s[2 * k], zi = s[2 * k + 1];
        const float mr = s[2 * (size - k)], mi = s[2 * (size - k) + 1];
        outA[2 * k] = 0.5f * (zr + mr);
        outA[2 * k + 1] = 0.5f * (zi - mi);
        outB[2 * k] = 0.5f * (zi + mi);
        outB[2 * k + 1] = 0.5f * (mr - zr);
    }
    // The Nyquist bin N/2 pairs with itself, just as DC does, so its real and imaginary parts are
    // A and B directly.
    outA[2 * half] = s[2 * half];
    outA[2 * half + 1] = 0.0f;
    outB[2 * half] = s[2 * half + 1];
    outB[2 * half + 1] = 0.0f;
}

void RealFftPair::inverse (const complex32* spectrumA, const complex32* spectrumB, float* a, float* b, int start)
{
    const float* __restrict sa = &spectrumA->re;
    const float* __restrict sb = &spectrumB->re;
    float* __restrict y = &spectrumBuffer->re;
    const int half = size / 2;

    // the Hermitian extensions of A and B, combined as A + iB; DC and Nyquist taken as real
    y[0] = sa[0];
    y[1] = sb[0];
    y[2 * half] = sa[2 * half];
    y[2 * half + 1] = sb[2 * half];
    // Y[k] = A[k] + iB[k] = (pr - qi) + i(pi + qr). Y[N - k] = conj A[k] + i conj B[k] = (pr + qi)
    // + i(qr - pi). This fills every bin except DC and Nyquist, which are set above.
    for (int k = 1; k < half; ++k)
    {
        const float pr = sa[2 * k], pi = sa[2 * k + 1];
        const float qr = sb[2 * k], qi = sb[2 * k + 1];
        y[2 * k] = pr - qi;
        y[2 * k + 1] = pi + qr;
        y[2 * (size - k)] = pr + qi;
        y[2 * (size - k) + 1] = qr - pi;
    }

    // The backward transform is unscaled, so a and b come back N times larger than their forward
    // input.
    fftwf_execute (static_cast<fftwf_plan> (inversePlan));

    // The loop writes N - start samples from each signal. Example: N = 8 and start = 3 copies time
    // samples 3 to 7 into a[0..4] and b[0..4].
    const float* __restrict z = &timeBuffer[start].re;
    float* __restrict outA = a;
    float* __restrict outB = b;
    const int n = size - start;
    for (int t = 0; t < n; ++t)
    {
        outA[t] = z[2 * t];
        outB[t] = z[2 * t + 1];
    }
}

} // namespace orvel::prim
