#pragma once

#include <cstdint>
#include <vector>

namespace calderwyn::render
{

/** A small, fast, seedable generator (splitmix64); the same seed gives the same numbers
    on every machine. */
class SeededRandom
{
public:
    explicit SeededRandom (std::uint64_t seed) noexcept
        : state (seed)
    {
    }

    std::uint64_t nextU64() noexcept;

    /** Uniform integer in [lo, hi] (inclusive). */
    std::uint32_t nextInRange (std::uint32_t lo, std::uint32_t hi) noexcept;

    /** Uniform float in [-1, 1). */
    float nextBipolar() noexcept;

private:
    std::uint64_t state;
};

/**
    The sizes of the blocks the host hands to run().

    Fixed: every block has the given size (the final one of a stream may be shorter).
    Varying: the sequence cycles through a fixed table of `cycleLength` sizes drawn
    from the seed, between 1 and the maximum; the table always holds 1 and the maximum
    itself, and about a quarter of its entries are small (up to 16) so that odd short
    blocks are exercised.
*/
class BlockSequence
{
public:
    static constexpr std::size_t cycleLength = 37;

    static BlockSequence fixed (std::uint32_t size);
    static BlockSequence varying (std::uint32_t maxSize, std::uint64_t seed);

    /** The next block size of the cycle (before any truncation by the caller). */
    std::uint32_t next() noexcept;

    /** Starts the cycle again from its first entry. */
    void rewind() noexcept { position = 0; }

    const std::vector<std::uint32_t>& cycle() const noexcept { return sizes; }

    bool isVarying() const noexcept { return varyingSizes; }

    /**
        The block length the host declares as its maximum for a stream of `totalFrames`
        frames: the fixed size for a fixed sequence, and for a varying one the largest
        block that covering the stream from the start of the cycle actually produces,
        the final block being cut to what remains. At least 1.
    */
    std::uint32_t declaredMaximum (std::uint64_t totalFrames) const noexcept;

private:
    BlockSequence (std::vector<std::uint32_t> table, bool isVarying);

    std::vector<std::uint32_t> sizes;
    std::size_t position = 0;
    bool varyingSizes = false;
};

} // namespace calderwyn::render
