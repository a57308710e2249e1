#pragma once

#include <cstdint>

namespace orvel::audio
{

/** Latencies an engine reports; the host is told their sum. */
struct ProcessingInfo
{
    /** Samples by which the shell delays the engine's output through its output queue. */
    std::int32_t blockLatency = 0;
    /** The engine's own latency; the shell only reports it. */
    std::int32_t algorithmLatency = 0;
};

} // namespace orvel::audio
