#pragma once

#include "dsp/Signal.h"

#include <memory>
#include <vector>

namespace orvel::audio
{

/** Blocks for the float signals an owner makes on its audio thread, reused once no handle
    refers to them any more: the signals stay new signals to whoever receives them (a handle
    kept anywhere keeps its block out of reuse), and a steady run of blocks reaches the
    allocator no more.

    Threads: prepare on the preparing thread while no block runs; take, and the Scope, on the
    thread that processes, one at a time. */
class SignalPool
{
public:
    SignalPool();
    ~SignalPool();
    SignalPool (const SignalPool&) = delete;
    SignalPool& operator= (const SignalPool&) = delete;

    /** count blocks of maxChannels x maxSamples ready (allocating), dropping those of a
        smaller size; blocks still in use elsewhere stay theirs. */
    void prepare (int maxChannels, int maxSamples, int count);

    /** A block of the shape, cleared unless `clear` is false (then a reused block keeps its
        old samples): a free one that fits, else a new one, allocating, which the pool keeps
        while it has room, so a warm-up finds the count a run needs. */
    std::shared_ptr<SignalData<float>> take (int numChannels, int numSamples, bool clear = true);

    /** While it lives, every float signal made on this thread takes its block from the pool.
        Scopes nest; the innermost serves. */
    class Scope
    {
    public:
        explicit Scope (SignalPool& pool) noexcept;
        ~Scope();
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        friend class SignalPool;
        explicit Scope (SignalPool* pool) noexcept;
        SignalPool* previous;
    };

private:
    friend std::shared_ptr<SignalData<float>> takePooledSignalData (int, int, bool) noexcept;

    std::vector<std::shared_ptr<SignalData<float>>> blocks;
    int channelCapacity = 0;
    int sampleCapacity = 0;
    /** Where the next search starts: the block after the last one taken, which is the most
        likely to be free again. */
    size_t next = 0;
};

} // namespace orvel::audio
