/*
 * Counts heap allocations per thread while a trap is armed. It does this by replacing malloc,
 * calloc, realloc, posix_memalign and aligned_alloc, each of which calls noteAllocation before
 * forwarding to the matching __libc_* function. Constructing a trap records the thread's running
 * total and raises the armed depth, and count() returns the difference since then. An Allow raises
 * a separate depth that suspends counting while it lives. All the state is thread_local, so
 * allocations on other threads are never counted by this thread's trap.
 */
#include "support/AllocationTrap.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>

namespace calderwyn::test
{

namespace
{
    // Both depths are counters, so traps and Allows can nest. Counting stays on until the
    // outermost trap ends, and stays off while any Allow is alive.
    thread_local int armedDepth = 0;
    thread_local int allowDepth = 0;
    // The running total is never reset. Each trap keeps its own start, so nested traps each see
    // only the allocations made during their own lifetime.
    thread_local std::size_t allocations = 0;
} // namespace

AllocationTrap::AllocationTrap()
{
    start = allocations;
    ++armedDepth;
}

AllocationTrap::~AllocationTrap()
{
    --armedDepth;
}

std::size_t AllocationTrap::count() const noexcept
{
    return allocations - start;
}

AllocationTrap::Allow::Allow()
{
    ++allowDepth;
}
AllocationTrap::Allow::~Allow()
{
    --allowDepth;
}

bool AllocationTrap::isArmedOnThisThread() noexcept
{
    return armedDepth > 0 && allowDepth == 0;
}

void AllocationTrap::noteAllocation() noexcept
{
    if (isArmedOnThisThread())
    {
        ++allocations;
        // For finding the culprit under a debugger: CALDERWYN_TRAP_ABORT=1 stops at the allocation.
        static const bool abortOnAllocation = std::getenv ("CALDERWYN_TRAP_ABORT") != nullptr;
        if (abortOnAllocation)
            std::abort();
    }
}

} // namespace calderwyn::test

// ---------------------------------------------------------------------------
// Replaced allocation functions. operator new goes through malloc, and malloc itself
// is interposed so that C allocations (realloc, calloc) count as well.

#if ! CALDERWYN_NO_ALLOCATION_TRAP
extern "C"
{
    extern void* __libc_malloc (std::size_t);
    extern void* __libc_calloc (std::size_t, std::size_t);
    extern void* __libc_realloc (void*, std::size_t);
    extern void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t size)
    {
        calderwyn::test::AllocationTrap::noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t n, std::size_t size)
    {
        calderwyn::test::AllocationTrap::noteAllocation();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        calderwyn::test::AllocationTrap::noteAllocation();
        return __libc_realloc (p, size);
    }

    int posix_memalign (void** out, std::size_t alignment, std::size_t size)
    {
        calderwyn::test::AllocationTrap::noteAllocation();
        // On failure 12 is returned and *out is left as the caller set it.
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return 12; // ENOMEM
        *out = p;
        return 0;
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        calderwyn::test::AllocationTrap::noteAllocation();
        return __libc_memalign (alignment, size);
    }
}
#endif
