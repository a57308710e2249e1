#pragma once

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orvel::bench
{

/** Several workloads timed in turn, chunk by chunk, in one benchmark run, so their ratios hold
    whatever else loads the machine meanwhile. Each chunk processes `frames` frames. */
class Contest
{
public:
    void add (std::string name, int frames, std::function<void()> chunk)
    {
        entries.push_back ({ std::move (name), frames, std::move (chunk), 0.0, 0 });
    }

    /** One chunk of every workload, in turn. */
    void round()
    {
        using Clock = std::chrono::steady_clock;
        for (auto& e : entries)
        {
            const auto start = Clock::now();
            e.chunk();
            e.seconds += std::chrono::duration<double> (Clock::now() - start).count();
            e.totalFrames += e.frames;
        }
    }

    double nsPerFrame (const std::string& name) const
    {
        for (const auto& e : entries)
            if (e.name == name)
                return e.totalFrames > 0 ? 1.0e9 * e.seconds / double (e.totalFrames) : 0.0;
        return 0.0;
    }

    /** ns_<name> for every workload. */
    void report (benchmark::State& state) const
    {
        for (const auto& e : entries)
            state.counters["ns_" + e.name] = nsPerFrame (e.name);
    }

private:
    struct Entry
    {
        std::string name;
        int frames;
        std::function<void()> chunk;
        double seconds;
        std::int64_t totalFrames;
    };
    std::vector<Entry> entries;
};

/** A fixed workload to hold the engine against when no other reverb may run beside it: one
    1024-point real FFT forward and back per 256 frames, single precision, through FFTW. */
class ReferenceWorkload
{
public:
    static constexpr int framesPerTransform = 256;

    ReferenceWorkload()
        : time (fftwf_alloc_real (size)), spectrum (fftwf_alloc_complex (size / 2 + 1)),
          forward (fftwf_plan_dft_r2c_1d (size, time, spectrum, FFTW_ESTIMATE)),
          inverse (fftwf_plan_dft_c2r_1d (size, spectrum, time, FFTW_ESTIMATE))
    {
        for (int i = 0; i < size; ++i)
            time[i] = float ((i * 7919) % 1000) / 1000.0f - 0.5f;
    }

    ~ReferenceWorkload()
    {
        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (inverse);
        fftwf_free (spectrum);
        fftwf_free (time);
    }

    ReferenceWorkload (const ReferenceWorkload&) = delete;
    ReferenceWorkload& operator= (const ReferenceWorkload&) = delete;

    /** The work for `frames` frames (a whole number of transforms, at least one). */
    void run (int frames)
    {
        for (int k = 0; k < std::max (1, frames / framesPerTransform); ++k)
        {
            fftwf_execute (forward);
            fftwf_execute (inverse);
            for (int i = 0; i < size; ++i)
                time[i] *= 1.0f / float (size);
        }
        benchmark::DoNotOptimize (time[0]);
    }

private:
    static constexpr int size = 1024;
    float* time;
    fftwf_complex* spectrum;
    fftwf_plan forward;
    fftwf_plan inverse;
};

/** Said in every table that gives a ratio to the reference workload. */
inline const char* referenceNote()
{
    return "ref = one 1024-point FFTW real FFT forward+inverse per 256 frames, same run (no other reverb is run)";
}

} // namespace orvel::bench
