#pragma once

// Per-sample kernels of the filter blocks and the lock-free hand-over of coefficient sets
// from the thread that designs them to the audio thread. No framework types.

#include "dsp/FilterDesign.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ModellingDSP::ZentrivoDSP
{

//==============================================================================
/** Finite test on the bit pattern, so that it survives -ffast-math. */
inline bool isFiniteSample (double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return (bits & 0x7ff0000000000000ull) != 0x7ff0000000000000ull;
}

inline bool isFiniteSample (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return (bits & 0x7f800000u) != 0x7f800000u;
}

/** Largest magnitude a filter output may reach before its state is thrown away (+240 dB
    above full scale). Ordinary signals never come near it; a filter that runs away (a state
    poisoned by an Inf, or coefficients switched between extreme designs every few samples,
    which can pump a recursive filter up even when every design is stable) is reset instead
    of overflowing the float output. A NaN fails the test as well. */
constexpr double runawayLimit = 1.0e12;

inline bool isSaneOutput (double y) noexcept
{
    return std::abs (y) <= runawayLimit;
}

inline bool isSaneOutput (float y) noexcept
{
    return std::abs (y) <= static_cast<float> (runawayLimit);
}

//==============================================================================
/**
    Hands complete coefficient sets from one designing thread to the audio thread: a triple
    buffer. The designer fills its private slot and swaps it into the shared middle slot with
    one atomic exchange that also raises a "fresh" bit; the audio thread, when it sees the bit,
    swaps the middle slot with its own. Neither side ever waits, and a set is never read while
    it is being written, so the audio thread always runs one whole set, old or new.

    Cost on the audio thread: one relaxed load and a predictable branch per call of
    `refresh()`; an exchange only when a new set has arrived.

    One designing thread at a time (a block's setters are not meant to be called from two
    threads at once); the designing thread may be the audio thread itself.
*/
template <typename Set> class CoefficientHandover
{
public:
    CoefficientHandover() noexcept = default;

    explicit CoefficientHandover (const Set& initial) noexcept { slots[0] = slots[1] = slots[2] = initial; }

    /** Copying is for set-up time only: the copy starts from the newest set of `other`. */
    CoefficientHandover (const CoefficientHandover& other) noexcept
        : CoefficientHandover (other.newest())
    {
    }

    CoefficientHandover& operator= (const CoefficientHandover& other) noexcept
    {
        if (this != &other)
        {
            const Set s = other.newest();
            slots[0] = slots[1] = slots[2] = s;
            front = 0;
            back = 2;
            middle.store (1, std::memory_order_release);
        }
        return *this;
    }

    //==========================================================================
    // Designing thread

    /** Publishes a complete set; the audio thread picks it up at its next `refresh()`. */
    void publish (const Set& s) noexcept
    {
        slots[back] = s;
        back = middle.exchange (back | freshBit, std::memory_order_acq_rel) & indexMask;
    }

    //==========================================================================
    // Audio thread

    /** Takes the newest published set, if any. Returns true when the set changed. */
    bool refresh() noexcept
    {
        if ((middle.load (std::memory_order_relaxed) & freshBit) == 0)
            return false;

        front = middle.exchange (front, std::memory_order_acq_rel) & indexMask;
        return true;
    }

    /** The set the audio thread is running. */
    const Set& current() const noexcept { return slots[front]; }

private:
    static constexpr std::uint32_t indexMask = 3u;
    static constexpr std::uint32_t freshBit = 4u;

    /** Set-up time only: the newest set, published or taken. */
    Set newest() const noexcept
    {
        const auto m = middle.load (std::memory_order_acquire);
        return (m & freshBit) != 0 ? slots[m & indexMask] : slots[front];
    }

    Set slots[3] {};
    std::atomic<std::uint32_t> middle { 1 };
    std::uint32_t front = 0; // owned by the audio thread
    std::uint32_t back = 2;  // owned by the designing thread
};

//==============================================================================
/** Transposed direct form II with the framework's per-sample arithmetic, followed by its
    snap-to-zero (|state| <= 1e-8 becomes 0, which also clears a NaN). An output that is not
    finite (or runs away) clears the state, so an Inf in the input cannot stick either. */
struct TransposedBiquadState
{
    double s1 = 0.0, s2 = 0.0;

    double tick (const FilterDesign::Biquad& c, double x) noexcept
    {
        // Locals first: lets the compiler keep the state in registers across a loop.
        double v1 = s1, v2 = s2;
        const double y = (c.b0 * x) + v1;
        v1 = (c.b1 * x) - (c.a1 * y) + v2;
        v2 = (c.b2 * x) - (c.a2 * y);

        snap (v1);
        snap (v2);

        if (! isSaneOutput (y))
            v1 = v2 = 0.0;

        s1 = v1;
        s2 = v2;
        return y;
    }

    void clear() noexcept { s1 = s2 = 0.0; }

    static void snap (double& v) noexcept
    {
        constexpr double limit = static_cast<double> (1.0e-8f);
        if (! (v < -limit || v > limit))
            v = 0.0;
    }
};

/** Direct form I: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2. A non-finite (or runaway) output
    clears the history. */
struct DirectBiquadState
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double tick (const FilterDesign::Biquad& c, double x) noexcept
    {
        const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;

        if (isSaneOutput (y))
        {
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        }
        else
        {
            clear();
        }

        return y;
    }

    void clear() noexcept { x1 = x2 = y1 = y2 = 0.0; }
};

/** Trapezoidal state-variable filter. A non-finite (or runaway) band-pass or low-pass value
    clears the integrators. */
struct StateVariableState
{
    double ic1eq = 0.0, ic2eq = 0.0;

    double tick (const FilterDesign::StateVariable& c, double x) noexcept
    {
        const double t = x - ic2eq;
        const double bp = c.a1 * ic1eq + c.a2 * t;
        const double lp = ic2eq + c.a2 * ic1eq + c.a3 * t;
        const double y = c.m0 * x + c.m1 * bp + c.m2 * lp;

        if (isSaneOutput (bp) && isSaneOutput (lp))
        {
            ic1eq = 2.0 * bp - ic1eq;
            ic2eq = 2.0 * lp - ic2eq;
        }
        else
        {
            clear();
        }

        return y;
    }

    void clear() noexcept { ic1eq = ic2eq = 0.0; }
};

} // namespace ModellingDSP::ZentrivoDSP
