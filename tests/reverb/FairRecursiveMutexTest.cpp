/*
 * Tests FairRecursiveMutex in three ways. Waiting threads must get the mutex in the order they
 * arrived, and a thread that releases and locks again must queue behind them. The holder must be
 * able to lock again without waiting, releasing the mutex only at its last unlock. Four threads
 * locking in nested pairs must never be inside together. waitUntilWaiting polls getNumWaiting, so
 * each step begins only once the expected number of threads is actually queued.
 */
#include "reverb/FairRecursiveMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace orvel::audio::test
{

namespace
{
    using Turn = std::lock_guard<FairRecursiveMutex>;

    /** True once `count` threads wait for the mutex; false if they never do (a broken queue
        would otherwise hang the test). */
    bool waitUntilWaiting (const FairRecursiveMutex& mutex, int count)
    {
        // The 30 s deadline makes a broken queue return false, which lets ASSERT_TRUE end the test
        // instead of spinning forever.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        // Waits for the exact count, so an extra waiter also keeps it polling until the deadline.
        while (mutex.getNumWaiting() != count)
        {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
} // namespace

TEST (FairRecursiveMutex, WaitersGoInTheOrderTheyCameAndAHolderThatLocksAgainQueuesBehindThem)
{
    FairRecursiveMutex mutex;
    std::vector<int> order; // written under the mutex only

    mutex.lock();
    std::vector<std::thread> waiters;
    for (int w = 1; w <= 3; ++w)
    {
        waiters.emplace_back ([&, w] {
            const Turn turn (mutex);
            order.push_back (w);
        });
        // Waiting until w threads are queued before starting the next fixes their arrival order as
        // 1, 2, 3.
        ASSERT_TRUE (waitUntilWaiting (mutex, w));
    }

    // an unfair lock gives it straight back to the thread that let it go
    mutex.unlock();
    // Locks again at once, without yielding. Only a fair queue puts this thread behind the three
    // waiters, which makes 0 the last entry.
    mutex.lock();
    order.push_back (0);
    mutex.unlock();

    for (auto& t : waiters)
        t.join();
    EXPECT_EQ (order, (std::vector<int> { 1, 2, 3, 0 }));
    EXPECT_EQ (mutex.getNumWaiting(), 0);
}

TEST (FairRecursiveMutex, TheHolderLocksAgainWithoutWaitingAndLetsGoAtItsLastUnlock)
{
    FairRecursiveMutex mutex;
    std::atomic<bool> entered { false };

    mutex.lock();
    mutex.lock();
    std::thread other ([&] {
        const Turn turn (mutex);
        entered = true;
    });
    ASSERT_TRUE (waitUntilWaiting (mutex, 1));

    // This is the first of two unlocks. The mutex is still held, so the other thread keeps waiting
    // and entered stays false.
    mutex.unlock();
    EXPECT_EQ (mutex.getNumWaiting(), 1);
    EXPECT_FALSE (entered);

    // The last unlock releases the mutex, and only then can the other thread enter.
    mutex.unlock();
    other.join();
    EXPECT_TRUE (entered);
}

TEST (FairRecursiveMutex, KeepsThreadsThatLockOverAndOverOutOfEachOthersWay)
{
    FairRecursiveMutex mutex;
    constexpr int threads = 4;
    constexpr int rounds = 2000;
    int counter = 0; // plain, so an overlap loses increments

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back ([&] {
            for (int r = 0; r < rounds; ++r)
            {
                // Locking twice on the same thread exercises recursion while other threads contend
                // for the mutex.
                const Turn outer (mutex);
                const Turn inner (mutex);
                const int seen = counter;
                // The yield between reading and writing widens the window for an overlap. With
                // mutual exclusion no increment is lost, giving 4 × 2000 = 8000.
                std::this_thread::yield();
                counter = seen + 1;
            }
        });
    }
    for (auto& t : workers)
        t.join();

    EXPECT_EQ (counter, threads * rounds);
}

} // namespace orvel::audio::test
