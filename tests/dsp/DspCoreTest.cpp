/*
 * Checks that calling DspCore::initialize again keeps its flag set, and that a denormal product on
 * that thread then flushes to zero.
 */
#include "dsp/DspCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace orvel::audio;

TEST (DspCore, InitializeSetsItsFlagOnceAndFlushesDenormalsOnThatThread)
{
    DspCore::initialize();
    EXPECT_TRUE (dspCore_initialized.load());
    DspCore::initialize();
    EXPECT_TRUE (dspCore_initialized.load());
    volatile float tiny = 1e-38f;
    volatile float r = tiny * 1e-3f;
    EXPECT_EQ (r, 0.0f);
}
