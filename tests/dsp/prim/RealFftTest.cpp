/*
 * Tests the real FFT in several ways. The forward transform is checked against a long double
 * direct DFT for each power-of-two size from 4 to 65536, along with the scaled round trip. The
 * unscaled inverse's handling of edge bins and misaligned output is also tested. Last, plans are
 * built and used on several threads at once.
 */
#include "dsp/prim/MathConstants.h"
#include "dsp/prim/Primitives.h"
#include "dsp/prim/RealFft.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <thread>
#include <vector>

using namespace orvel;
using orvel::audio::complex32;
using orvel::audio::test::randomVector;

TEST (Primitives, RealFftMatchesDirectDftForEverySize)
{
    for (int size = 4; size <= 65536; size *= 2)
    {
        const auto x = randomVector (size, unsigned (size));
        prim::RealFft fft (size);
        const int bins = fft.getNumBins();
        std::vector<complex32> spectrum (static_cast<size_t> (bins));
        fft.forward (x.data(), spectrum.data());

        // check a few bins against the direct DFT (all of them for small sizes)
        const int step = size <= 256 ? 1 : size / 64 + 1;
        for (int k = 0; k < bins; k += step)
        {
            long double re = 0, im = 0;
            for (int n = 0; n < size; ++n)
            {
                const long double angle = -2.0L * prim::pi * (long double) k * n / size;
                re += x[size_t (n)] * std::cos (angle);
                im += x[size_t (n)] * std::sin (angle);
            }
            // The tolerance grows with size, as bin values and rounding grow with the number of
            // summed samples.
            const double tolerance = 1e-5 * size;
            ASSERT_NEAR (spectrum[size_t (k)].re, double (re), tolerance) << size << " bin " << k;
            ASSERT_NEAR (spectrum[size_t (k)].im, double (im), tolerance) << size << " bin " << k;
        }

        // the round trip, scaled by 1/N, gives the input back; the spectrum is untouched
        const auto before = spectrum;
        std::vector<float> back (static_cast<size_t> (size));
        // true asks for the 1/N scaling.
        fft.inverse (spectrum.data(), back.data(), true);
        for (int n = 0; n < size; ++n)
            ASSERT_NEAR (back[size_t (n)], x[size_t (n)], 1e-5) << size;
        for (int k = 0; k < bins; ++k)
            ASSERT_EQ (spectrum[size_t (k)].re, before[size_t (k)].re);
    }
}

TEST (Primitives, RealFftInverseIsUnscaledAndIgnoresEdgeImaginaryParts)
{
    prim::RealFft fft (16);
    std::vector<complex32> spectrum (9, complex32 { 0, 0 });
    // Bins 0 and 8 of a 16-point transform, with imaginary parts that must be ignored. x[n] = 1 +
    // (−1)^n then gives 2 on even and 0 on odd samples, unscaled.
    spectrum[0] = { 1.0f, 5.0f };
    spectrum[8] = { 1.0f, -3.0f };
    // misaligned output goes through the transform's own buffer
    std::vector<float> out (17);
    // Starting one float past the vector's start moves the output off its natural alignment.
    fft.inverse (spectrum.data(), out.data() + 1, false);
    for (int n = 0; n < 16; ++n)
        EXPECT_NEAR (out[size_t (n + 1)], n % 2 == 0 ? 2.0f : 0.0f, 1e-6) << n;
}

TEST (Primitives, RealFftPlansCanBeMadeOnManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<int> ok (8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([t, &ok] {
            for (int i = 0; i < 20; ++i)
            {
                // Sizes 64 to 2048, staggered so threads build different plans at the same time.
                const int size = 64 << ((t + i) % 6);
                prim::RealFft fft (size);
                std::vector<float> x (size_t (size), 1.0f);
                std::vector<complex32> s (size_t (fft.getNumBins()));
                fft.forward (x.data(), s.data());
                // Ones sum to exactly size in bin 0, and a mismatch leaves this thread's flag at
                // 0.
                if (s[0].re != float (size))
                    return;
            }
            // Each thread writes only its own slot, which is read after every join.
            ok[size_t (t)] = 1;
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ (ok, std::vector<int> (8, 1));
}
