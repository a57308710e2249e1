#pragma once

#include <atomic>

namespace orvel::audio
{

/** Set once when the first engine of the process is made. */
extern std::atomic<bool> dspCore_initialized;

class DspCore
{
public:
    /** One-time set-up of the primitives for the process: flush-to-zero and
        denormals-are-zero for the calling thread. Later calls do nothing. */
    static void initialize();
};

} // namespace orvel::audio
