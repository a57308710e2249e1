/*
 * Times the library's real FFT in both directions, a set of vector operations on 512-float blocks,
 * and the sum of two stereo signals, each as a Google Benchmark case. Buffers come from
 * prim::allocate and go back through prim::alignedFree once the timed loop ends. The vector cases
 * share runVectorOp, which owns the two buffers and hands them to a lambda per iteration. Every
 * case reports items processed in samples, so the output reads as a sample rate.
 */
#include "dsp/orvel_dsp.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace orvel;
using orvel::audio::complex32;

static void RealFftForward (benchmark::State& state)
{
    const int size = int (state.range (0));
    prim::RealFft fft (size);
    float* in = prim::allocate<float> (size);
    auto* out = prim::allocate<complex32> (fft.getNumBins());
    // A fixed pattern from -8 to 8 that repeats every 17 samples, so the input is neither silent
    // nor constant.
    for (int i = 0; i < size; ++i)
        in[i] = float (i % 17) - 8.0f;
    for (auto _ : state)
    {
        fft.forward (in, out);
        benchmark::DoNotOptimize (out);
    }
    state.SetItemsProcessed (state.iterations() * size);
    prim::alignedFree (in);
    prim::alignedFree (out);
}
// Doubling from 256 gives 256, 512, and so on up to 16384, seven sizes.
BENCHMARK (RealFftForward)->RangeMultiplier (2)->Range (256, 16384);

static void RealFftInverseScaled (benchmark::State& state)
{
    const int size = int (state.range (0));
    prim::RealFft fft (size);
    auto* in = prim::allocate<complex32> (fft.getNumBins());
    float* out = prim::allocate<float> (size);
    // Every bin gets a value, real and imaginary parts cycling with different periods.
    for (int i = 0; i < fft.getNumBins(); ++i)
        in[i] = { float (i % 5), float (i % 3) };
    for (auto _ : state)
    {
        fft.inverse (in, out, true);
        benchmark::DoNotOptimize (out);
    }
    state.SetItemsProcessed (state.iterations() * size);
    prim::alignedFree (in);
    prim::alignedFree (out);
}
BENCHMARK (RealFftInverseScaled)->RangeMultiplier (2)->Range (256, 16384);

constexpr int blockSize = 512;

template <typename Operation>
static void runVectorOp (benchmark::State& state, Operation op)
{
    float* a = prim::allocate<float> (blockSize);
    float* b = prim::allocate<float> (blockSize);
    // Filled once, outside the timed loop, so only the operation itself is measured.
    prim::set (0.25f, a, blockSize);
    prim::set (1.0f, b, blockSize);
    for (auto _ : state)
    {
        op (a, b);
        // Forces the lambda's stores to memory, since most of these operations return nothing for
        // DoNotOptimize to hold.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    prim::alignedFree (a);
    prim::alignedFree (b);
}

static void VectorAdd (benchmark::State& s) { runVectorOp (s, [] (float* a, float* b) { prim::add (a, b, blockSize); }); }
static void VectorMultiply (benchmark::State& s) { runVectorOp (s, [] (float* a, float* b) { prim::multiply (a, b, blockSize); }); }
static void VectorScale (benchmark::State& s) { runVectorOp (s, [] (float*, float* b) { prim::multiply (1.0001f, b, blockSize); }); }
static void VectorClamp (benchmark::State& s) { runVectorOp (s, [] (float* a, float* b) { prim::clamp (a, b, blockSize, -1.0f, 1.0f); }); }
static void VectorMaximum (benchmark::State& s) { runVectorOp (s, [] (float* a, float*) { benchmark::DoNotOptimize (prim::maximum (a, blockSize)); }); }
static void ComplexMultiplyAdd (benchmark::State& s)
{
    // 257 bins: the spectrum of a 512-point block
    runVectorOp (s, [] (float* a, float* b) {
        // Each buffer's 512 floats are read as blockSize / 2 = 256 complex values.
        prim::complexMultiplyAdd (reinterpret_cast<complex32*> (a), reinterpret_cast<complex32*> (a), reinterpret_cast<complex32*> (b), blockSize / 2);
    });
}
BENCHMARK (VectorAdd);
BENCHMARK (VectorMultiply);
BENCHMARK (VectorScale);
BENCHMARK (VectorClamp);
BENCHMARK (VectorMaximum);
BENCHMARK (ComplexMultiplyAdd);

static void SignalSum (benchmark::State& state)
{
    const audio::Signal32 a (2, blockSize, 0.5f), b (2, blockSize, 0.25f);
    for (auto _ : state)
    {
        audio::Signal32 sum = a + b;
        benchmark::DoNotOptimize (sum.getChannel (0));
    }
    // Both channels count, so one iteration is 2 x 512 = 1024 items.
    state.SetItemsProcessed (state.iterations() * blockSize * 2);
}
BENCHMARK (SignalSum);
