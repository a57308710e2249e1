#pragma once

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

namespace orvel::audio
{

/** One channel's recent samples in a ring of fixed length: write appends, read copies samples
    from some distance behind the write position. setLength allocates (off the audio thread);
    nothing else does. */
class SampleRing
{
public:
    /** A ring of `newLength` samples, all zero. Allocates only when longer than any length the
        ring held before. */
    void setLength (int newLength)
    {
        length = std::max (newLength, 0);
        if (size_t (length) > samples.size())
            samples.resize (size_t (length));
        clear();
    }

    /** Zeros in the whole ring. */
    void clear() noexcept
    {
        std::fill (samples.begin(), samples.begin() + length, 0.0f);
        writePosition = 0;
    }

    int getLength() const noexcept { return length; }

    /** Appends n samples, n <= length, over the oldest ones. */
    void write (const float* src, int n) noexcept
    {
        assert (n >= 0 && n <= length);
        if (n <= 0)
            return;
        const int first = std::min (n, length - writePosition);
        std::memcpy (samples.data() + writePosition, src, sizeof (float) * size_t (first));
        std::memcpy (samples.data(), src + first, sizeof (float) * size_t (n - first));
        writePosition = first < n ? n - first : writePosition + n;
        if (writePosition == length)
            writePosition = 0;
    }

    /** n samples, oldest first, from the one `distance` samples before the write position;
        n <= distance <= length, so a read never reaches past the newest sample. */
    void read (int distance, float* dst, int n) const noexcept
    {
        assert (n >= 0 && n <= distance && distance <= length);
        if (n <= 0)
            return;
        const int start = positionOf (distance);
        const int first = std::min (n, length - start);
        std::memcpy (dst, samples.data() + start, sizeof (float) * size_t (first));
        std::memcpy (dst + first, samples.data(), sizeof (float) * size_t (n - first));
    }

    /** The index in `data()` of the sample `distance` samples before the write position. */
    int positionOf (int distance) const noexcept
    {
        const int p = writePosition - distance;
        return p < 0 ? p + length : p;
    }

    const float* data() const noexcept { return samples.data(); }

    /** The samples themselves, for a caller that reads and then overwrites the oldest ones in
        place (from positionOf (getLength()) on, wrapping at the length) and then calls
        advance. */
    float* data() noexcept { return samples.data(); }

    /** Moves the write position n samples on, n <= length, over samples written through
        data(). */
    void advance (int n) noexcept
    {
        assert (n >= 0 && n <= length);
        writePosition += n;
        if (writePosition >= length)
            writePosition -= length;
    }

private:
    std::vector<float> samples;
    int length = 0;
    int writePosition = 0;
};

} // namespace orvel::audio
