#include "dsp/SignalPool.h"

#include <algorithm>
#include <atomic>

namespace orvel::audio
{

namespace
{
    thread_local SignalPool* current = nullptr;

    /** Blocks a pool keeps at most; past it, new blocks go back to the allocator when freed. */
    constexpr size_t maxBlocks = 256;
} // namespace

SignalPool::SignalPool()
{
    blocks.reserve (maxBlocks);
}

SignalPool::~SignalPool() = default;

void SignalPool::prepare (int maxChannels, int maxSamples, int count)
{
    channelCapacity = std::max (maxChannels, 1);
    sampleCapacity = std::max (maxSamples, 1);
    blocks.erase (std::remove_if (blocks.begin(), blocks.end(),
                                  [this] (const auto& b) { return ! b->fits (channelCapacity, sampleCapacity); }),
                  blocks.end());
    while (blocks.size() < std::min (size_t (std::max (count, 0)), maxBlocks))
        blocks.push_back (std::make_shared<SignalData<float>> (0, 0, channelCapacity, sampleCapacity));
    next = 0;
}

std::shared_ptr<SignalData<float>> SignalPool::take (int numChannels, int numSamples, bool clear)
{
    const int c = std::max (numChannels, 0);
    const int n = std::max (numSamples, 0);
    const size_t count = blocks.size();
    for (size_t k = 0, i = next < count ? next : 0; k < count; ++k, i = i + 1 < count ? i + 1 : 0)
    {
        auto& block = blocks[i];
        // one owner, the pool: no handle can reach it any more. The fence orders this after
        // the last holder's writes, made on whatever thread let it go.
        if (block.use_count() != 1 || ! block->fits (c, n))
            continue;
        std::atomic_thread_fence (std::memory_order_acquire);
        block->reshape (c, n, clear);
        next = i + 1;
        return block;
    }

    auto fresh = std::make_shared<SignalData<float>> (c, n, std::max (c, channelCapacity), std::max (n, sampleCapacity));
    fresh->reshape (c, n, false); // new buffers hold zeros already
    if (blocks.size() < maxBlocks)
        blocks.push_back (fresh);
    return fresh;
}

SignalPool::Scope::Scope (SignalPool& pool) noexcept : Scope (&pool)
{
}

SignalPool::Scope::Scope (SignalPool* pool) noexcept : previous (current)
{
    current = pool;
}

SignalPool::Scope::~Scope()
{
    current = previous;
}

std::shared_ptr<SignalData<float>> takePooledSignalData (int numChannels, int numSamples, bool clear) noexcept
{
    if (current == nullptr || numChannels < 0 || numSamples < 0)
        return nullptr;
    try
    {
        return current->take (numChannels, numSamples, clear);
    }
    catch (...)
    {
        return nullptr;
    }
}

} // namespace orvel::audio
