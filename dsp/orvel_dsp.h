#pragma once

// The whole public interface of the signal-processing foundation.

#include "dsp/prim/Complex32.h"
#include "dsp/prim/Primitives.h"
#include "dsp/prim/PrimitiveFilters.h"
#include "dsp/prim/RealFft.h"
#include "dsp/prim/RealFftPair.h"
#include "dsp/prim/RandomStream.h"
#include "dsp/Signal.h"
#include "dsp/SignalQueue.h"
#include "dsp/AudioFormat.h"
#include "dsp/MathEx.h"
#include "dsp/DspCore.h"
#include "dsp/IirCoefficients.h"
#include "dsp/IirFilter.h"
#include "dsp/Butterworth.h"
#include "dsp/FourierTransform.h"
#include "dsp/FirFilter.h"
#include "dsp/Partition.h"
#include "dsp/NoiseGenerator.h"
#include "dsp/FractionalDelay.h"
#include "dsp/Delay.h"
