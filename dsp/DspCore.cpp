#include "dsp/DspCore.h"

#include "dsp/prim/Primitives.h"

namespace orvel::audio
{

std::atomic<bool> dspCore_initialized { false };

void DspCore::initialize()
{
    if (dspCore_initialized.load())
        return;

    // Our primitives need no processor dispatch and run on the caller's thread only.
    prim::enableFlushToZero();
    dspCore_initialized.store (true);
}

} // namespace orvel::audio
