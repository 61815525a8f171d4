#pragma once

#include <atomic>
#include <cstddef>

namespace calderwyn::test
{

/**
    Counts heap allocations made on the arming thread while armed. The replaced
    global operator new and malloc family report here; a test arms the trap around
    audio calls and expects zero.
*/
class AllocationTrap
{
public:
    AllocationTrap();
    ~AllocationTrap();

    /** Allocations seen on this thread since construction. */
    std::size_t count() const noexcept;

    /** Lets allocations on this thread through while it lives (used only for the documented
        exception: a delay line's growth). */
    class Allow
    {
    public:
        Allow();
        ~Allow();
    };

    static bool isArmedOnThisThread() noexcept;
    static void noteAllocation() noexcept;

private:
    std::size_t start = 0;
};

} // namespace calderwyn::test
