#pragma once

namespace orvel::audio
{

/** A single-precision complex value, real part first: the element of spectra. */
struct complex32
{
    float re;
    float im;
};

static_assert (sizeof (complex32) == 8, "complex32 must pack as two floats");

} // namespace orvel::audio
