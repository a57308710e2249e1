// Replaces operator new and interposes malloc, calloc, realloc and the aligned allocations for
// the whole program, counting the calls made on a thread while a CountedAllocations scope is
// open there. The C library's own entry points do the work.
#include "tests/AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// The C library's own entry points. Calling these directly keeps the replacements below from
// calling back into themselves.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
    // Plain data in the program's own thread-local block: reading it never allocates.
    thread_local std::int64_t calls = 0;
    // Nesting depth on this thread; calls are counted only while it is above zero.
    thread_local int openScopes = 0;
    // An optional per-thread test, installed by the innermost scope that supplied one; a call for
    // which it returns true is not counted.
    thread_local bool (*exempt)() noexcept = nullptr;

    inline void note() noexcept
    {
        if (openScopes > 0 && (exempt == nullptr || ! exempt()))
            ++calls;
    }

    // A zero-byte request becomes one byte, so the C library is never asked for zero bytes.
    // Alignments above max_align_t go to memalign and the rest to malloc. A null result becomes
    // bad_alloc.
    void* allocateOrThrow (std::size_t bytes, std::size_t alignment)
    {
        note();
        if (bytes == 0)
            bytes = 1;
        void* p = alignment > alignof (std::max_align_t) ? __libc_memalign (alignment, bytes) : __libc_malloc (bytes);
        if (p == nullptr)
            throw std::bad_alloc();
        return p;
    }

    // The nothrow forms turn bad_alloc into a null return.
    void* allocateOrNull (std::size_t bytes, std::size_t alignment) noexcept
    {
        try
        {
            return allocateOrThrow (bytes, alignment);
        }
        catch (...)
        {
            return nullptr;
        }
    }
} // namespace

namespace orvel::audio::test
{
CountedAllocations::CountedAllocations() noexcept : CountedAllocations (nullptr) {}

// Records the count at opening and the previous test. A null skip keeps the enclosing scope's test
// in force.
CountedAllocations::CountedAllocations (bool (*skip)() noexcept) noexcept
    : start (calls), previousSkip (exempt)
{
    ++openScopes;
    if (skip != nullptr)
        exempt = skip;
}

// Restoring the saved test assumes scopes close in reverse order of opening.
CountedAllocations::~CountedAllocations()
{
    --openScopes;
    exempt = previousSkip;
}
// Includes the calls counted while inner scopes were open, but never calls made on other threads.
std::int64_t CountedAllocations::count() const noexcept { return calls - start; }
} // namespace orvel::audio::test

extern "C"
{
    void* malloc (std::size_t bytes)
    {
        note();
        return __libc_malloc (bytes);
    }

    void* calloc (std::size_t count, std::size_t bytes)
    {
        note();
        return __libc_calloc (count, bytes);
    }

    void* realloc (void* p, std::size_t bytes)
    {
        note();
        return __libc_realloc (p, bytes);
    }

    // Frees are not counted; only allocations are.
    void free (void* p) { __libc_free (p); }

    void* memalign (std::size_t alignment, std::size_t bytes)
    {
        note();
        return __libc_memalign (alignment, bytes);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t bytes)
    {
        note();
        return __libc_memalign (alignment, bytes);
    }

    int posix_memalign (void** out, std::size_t alignment, std::size_t bytes)
    {
        note();
        // Each call is counted before any checks, even a rejected one. An alignment that is not a
        // power of two or not a multiple of the pointer size gets EINVAL, and out is left
        // untouched.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, bytes);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }
}

// Each new form is counted once, because the helpers call the C library directly rather than the
// replaced malloc. An alignment of 0 selects plain malloc.
void* operator new (std::size_t bytes) { return allocateOrThrow (bytes, 0); }
void* operator new[] (std::size_t bytes) { return allocateOrThrow (bytes, 0); }
void* operator new (std::size_t bytes, const std::nothrow_t&) noexcept { return allocateOrNull (bytes, 0); }
void* operator new[] (std::size_t bytes, const std::nothrow_t&) noexcept { return allocateOrNull (bytes, 0); }
void* operator new (std::size_t bytes, std::align_val_t a) { return allocateOrThrow (bytes, std::size_t (a)); }
void* operator new[] (std::size_t bytes, std::align_val_t a) { return allocateOrThrow (bytes, std::size_t (a)); }
void* operator new (std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateOrNull (bytes, std::size_t (a));
}
void* operator new[] (std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateOrNull (bytes, std::size_t (a));
}

// Every block comes from the C library, so each delete form frees it there, ignoring the size and
// alignment arguments.
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
