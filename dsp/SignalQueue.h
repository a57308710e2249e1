#pragma once

#include "dsp/prim/Primitives.h"
#include "dsp/Signal.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <list>

namespace orvel::audio
{

/** A first-in first-out queue of multichannel blocks. Blocks are shared, not copied: a
    producer must not write a block after pushing it. Readers peek, take or skip any number of
    samples across block boundaries.

    Taking more than is queued is a caller's error: debug builds assert, and release builds
    leave the queue as it was and give silence for the result.

    Threads: no lock; one thread at a time (the shell's audio thread, or its preparing thread
    while no block runs). */
template <typename T>
class SignalQueue
{
public:
    SignalQueue() = default;

    void push (const T& block)
    {
        if (block.isNull())
            return;
        if (numChannels == -1)
            numChannels = block.getNumChannels();
        if (block.getNumSamples() > 0)
        {
            blocks.push_back (block);
            numAvailable += block.getNumSamples();
        }
    }

    void clear()
    {
        blocks.clear();
        numAvailable = 0;
        readPosition = 0;
        numChannels = -1;
    }

    std::int64_t getNumAvailable() const noexcept { return numAvailable; }
    int getReadPosition() const noexcept { return readPosition; }
    int getNumChannels() const noexcept { return numChannels; }

    /** Copies up to out's length of queued samples into out; consumes nothing. */
    void peek (T& out) const
    {
        copyFrom (readPosition, out, 0, out.getNumSamples());
    }

    /** The next n samples; samples the queue does not hold are 0. */
    T peek (int n) const
    {
        if (numChannels < 1)
            return T();
        T out (numChannels, n);
        peek (out);
        return out;
    }

    /** n samples from `offset` after the read position (a negative offset counts as 0). */
    T peek (int offset, int n) const
    {
        if (numChannels < 1)
            return T();
        T out (numChannels, n);
        copyFrom (std::int64_t (readPosition) + std::max (offset, 0), out, 0, n);
        return out;
    }

    /** Takes out's length of samples into out. */
    void get (T& out)
    {
        const int n = out.getNumSamples();
        if (! canTake (n))
        {
            for (int c = 0; c < out.getNumChannels(); ++c)
                prim::zero (out.getChannel (c), n);
            return;
        }
        walk (n, &out);
    }

    T get (int n)
    {
        if (numChannels < 1)
            return T();
        T out (numChannels, n);
        get (out);
        return out;
    }

    void skip (int n)
    {
        if (canTake (n))
            walk (n, nullptr);
    }

private:
    bool canTake (int n) const
    {
        const bool ok = n >= 0 && n <= numAvailable;
        assert (ok && "more samples taken than queued");
        return ok;
    }

    /** Copies up to n samples starting `start` samples into the first block into out,
        from position `outOffset`. */
    void copyFrom (std::int64_t start, T& out, int outOffset, int n) const
    {
        for (auto it = blocks.begin(); it != blocks.end() && n > 0; ++it)
        {
            const int length = it->getNumSamples();
            if (start >= length)
            {
                start -= length;
                continue;
            }
            const int m = std::min (length - int (start), n);
            copyChannels (*it, int (start), out, outOffset, m);
            outOffset += m;
            n -= m;
            start = 0;
        }
    }

    /** m samples of every channel of `block` from `from` into out from `at`; out's channels
        past the block's (a block pushed with fewer channels than the first) get zeros. */
    static void copyChannels (const T& block, int from, T& out, int at, int m)
    {
        const int shared = std::min (block.getNumChannels(), out.getNumChannels());
        for (int c = 0; c < shared; ++c)
            prim::copy (block.getChannel (c) + from, out.getChannel (c) + at, m);
        for (int c = shared; c < out.getNumChannels(); ++c)
            prim::zero (out.getChannel (c) + at, m);
    }

    /** Consumes n queued samples, copying them into out when it is given. */
    void walk (int n, T* out)
    {
        int done = 0;
        while (done < n)
        {
            const T& first = blocks.front();
            const int m = first.getNumSamples() - readPosition;
            const int take = std::min (m, n - done);
            if (out != nullptr)
                copyChannels (first, readPosition, *out, done, take);
            done += take;
            if (take < m)
                readPosition += take;
            else
            {
                blocks.pop_front();
                readPosition = 0;
            }
        }
        numAvailable -= n;
    }

    std::int64_t numAvailable = 0;
    std::list<T> blocks;
    int readPosition = 0;
    int numChannels = -1;
};

} // namespace orvel::audio
