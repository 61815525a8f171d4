/*
 * Implements the seeded generator and the block-size sequences used by the render tool.
 * SeededRandom advances one 64-bit state per draw, so a given seed always yields the same numbers.
 * BlockSequence::varying uses it to fill a table of cycleLength sizes, next() walks that table in
 * a loop, and declaredMaximum() replays the table from its first entry to find the largest block a
 * stream really receives.
 */
#include "render/BlockSizes.h"

#include <algorithm>

namespace calderwyn::render
{

std::uint64_t SeededRandom::nextU64() noexcept
{
    state += 0x9e3779b97f4a7c15ull;
    auto z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Returns lo without a draw when hi <= lo. The span is computed in 64 bits, so the full range 0 to
// UINT32_MAX gives 2^32 without overflowing.
std::uint32_t SeededRandom::nextInRange (std::uint32_t lo, std::uint32_t hi) noexcept
{
    if (hi <= lo)
        return lo;

    const auto span = static_cast<std::uint64_t> (hi - lo) + 1;
    return lo + static_cast<std::uint32_t> (nextU64() % span);
}

// Example: bits 0 gives -1, and bits 2^24 - 1 gives 1 - 2^-23, the top of the grid.
float SeededRandom::nextBipolar() noexcept
{
    // 24 random bits give every float in the grid k / 2^23 - 1 the same chance.
    const auto bits = static_cast<std::uint32_t> (nextU64() >> 40);
    return static_cast<float> (bits) * (1.0f / 8388608.0f) - 1.0f;
}

BlockSequence::BlockSequence (std::vector<std::uint32_t> table, bool isVarying)
    : sizes (std::move (table)),
      varyingSizes (isVarying)
{
}

BlockSequence BlockSequence::fixed (std::uint32_t size)
{
    // A size of 0 becomes 1, so next() never returns an empty block.
    return BlockSequence ({ std::max<std::uint32_t> (size, 1) }, false);
}

BlockSequence BlockSequence::varying (std::uint32_t maxSize, std::uint64_t seed)
{
    maxSize = std::max<std::uint32_t> (maxSize, 1);

    SeededRandom random (seed);
    std::vector<std::uint32_t> table (cycleLength);

    for (auto& size : table)
    {
        // A draw of 0 out of 0..3 makes about one entry in four a small block of at most 16
        // frames.
        const bool small = random.nextInRange (0, 3) == 0;
        size = random.nextInRange (1, small ? std::min<std::uint32_t> (16, maxSize) : maxSize);
    }

    // The extremes appear in every cycle, at places chosen by the seed.
    const auto placeOfOne = random.nextInRange (0, cycleLength - 1);
    auto placeOfMax = random.nextInRange (0, cycleLength - 2);

    // placeOfMax is drawn from one fewer slot and shifted past placeOfOne, so the two never fall
    // on the same slot. Example: with placeOfOne 5, a draw of 5 becomes 6, while a draw of 4 stays
    // 4.
    if (placeOfMax >= placeOfOne)
        ++placeOfMax;

    // When maxSize is 1, both slots hold 1.
    table[placeOfOne] = 1;
    table[placeOfMax] = maxSize;

    return BlockSequence (std::move (table), true);
}

std::uint32_t BlockSequence::next() noexcept
{
    const auto size = sizes[position];
    position = (position + 1) % sizes.size();
    return size;
}

// Example: a table that starts with 3, 8 and has a maximum of 8, with totalFrames 5, gives blocks
// of 3 and then min(8, 2) = 2, so the result is 3. The replay always starts at index 0, whatever
// the current position, and stops early once the table's maximum appears. A totalFrames of 0 gives
// 1.
std::uint32_t BlockSequence::declaredMaximum (std::uint64_t totalFrames) const noexcept
{
    if (! varyingSizes)
        return sizes.front();

    const auto tableMax = *std::max_element (sizes.begin(), sizes.end());
    std::uint32_t largest = 1;
    std::uint64_t remaining = totalFrames;
    std::size_t index = 0;

    while (remaining > 0)
    {
        const auto size = static_cast<std::uint32_t> (std::min<std::uint64_t> (sizes[index], remaining));
        largest = std::max (largest, size);

        if (largest == tableMax)
            break;

        remaining -= size;
        index = (index + 1) % sizes.size();
    }

    return largest;
}

} // namespace calderwyn::render
