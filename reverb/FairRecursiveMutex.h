#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace orvel::audio
{

/** A re-entrant lock that lets waiting threads in in the order they asked. A thread that
    unlocks and locks again at once queues behind those already waiting, so a thread that
    rebuilds back to back (the shell's worker under automation) cannot keep another one (a
    host's thread restoring a state) waiting for more than the turns ahead of it.

    Meets BasicLockable, for std::lock_guard. Any thread but an audio thread: lock may block
    for as long as the holders ahead of it. The holder may lock again without waiting and must
    unlock as often. Allocates nothing. */
class FairRecursiveMutex
{
public:
    FairRecursiveMutex() = default;
    FairRecursiveMutex (const FairRecursiveMutex&) = delete;
    FairRecursiveMutex& operator= (const FairRecursiveMutex&) = delete;

    void lock();
    void unlock();

    /** Threads waiting for their turn now; for tests and measurements. */
    int getNumWaiting() const;

private:
    mutable std::mutex state;
    std::condition_variable turns;
    std::uint64_t nextTicket = 0;
    std::uint64_t serving = 0;
    std::thread::id owner;
    int depth = 0;
};

} // namespace orvel::audio
