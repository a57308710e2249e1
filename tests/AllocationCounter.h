#pragma once

#include <cstdint>

namespace orvel::audio::test
{

/** Counts the calls that reach the system allocator on this thread while it lives: operator
    new in every form, malloc, calloc, realloc and the aligned forms, from our code and from
    the libraries alike. A program that uses it links tests/support/AllocationCounter.cpp,
    which replaces operator new and interposes malloc and its kin; everything else passes
    through to the C library unchanged. Scopes nest; other threads are not counted. */
class CountedAllocations
{
public:
    CountedAllocations() noexcept;
    /** Leaves out the calls made while skip() is true: a part measured apart (the engine's
        convolutions, say). Inner scopes keep it unless they bring their own. */
    explicit CountedAllocations (bool (*skip)() noexcept) noexcept;
    ~CountedAllocations();
    CountedAllocations (const CountedAllocations&) = delete;
    CountedAllocations& operator= (const CountedAllocations&) = delete;

    /** Calls on this thread since the scope began. */
    std::int64_t count() const noexcept;

private:
    std::int64_t start;
    bool (*previousSkip)() noexcept;
};

} // namespace orvel::audio::test
