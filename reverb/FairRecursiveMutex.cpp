/*
 * A ticket lock: each new locker draws the next ticket and waits until serving reaches it, while
 * the owner's repeat locks only raise the depth.
 */
#include "reverb/FairRecursiveMutex.h"

namespace orvel::audio
{

void FairRecursiveMutex::lock()
{
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard (state);

    if (depth > 0 && owner == self)
    {
        ++depth;
        return;
    }

    const auto ticket = nextTicket++;
    turns.wait (guard, [&] { return serving == ticket; });
    owner = self;
    depth = 1;
}

void FairRecursiveMutex::unlock()
{
    {
        const std::lock_guard<std::mutex> guard (state);
        if (--depth > 0)
            return;

        owner = {};
        ++serving;
    }

    // every waiter checks its ticket; only the next one goes on
    turns.notify_all();
}

int FairRecursiveMutex::getNumWaiting() const
{
    const std::lock_guard<std::mutex> guard (state);
    // The holder's ticket counts as drawn, so it is taken off: tickets 0 to 2 drawn with 0 holding
    // gives 3 - 0 - 1 = 2 waiting.
    return int (nextTicket - serving) - (depth > 0 ? 1 : 0);
}

} // namespace orvel::audio
