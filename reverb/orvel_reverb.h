#pragma once

// The whole public interface of the reverberation engine.

#include "dsp/orvel_dsp.h"
#include "reverb/ProcessingInfo.h"
#include "reverb/BaseAudioProcessor.h"
#include "reverb/ReverberationSettings.h"
#include "reverb/Reverberation.h"
