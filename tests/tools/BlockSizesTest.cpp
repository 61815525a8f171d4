/*
 * Tests BlockSequence, which hands out render block sizes either fixed or cycled from a seeded
 * table, and SeededRandom's bipolar noise. The helper largestUsed replays a sequence as the render
 * loop uses it, cutting the last block to what remains, and is the reference against which
 * declaredMaximum is checked. Varying tables are checked for length, for holding both 1 and the
 * maximum, for matching per seed and for repeating after one cycle.
 */
#include "render/BlockSizes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using calderwyn::render::BlockSequence;
using calderwyn::render::SeededRandom;

namespace
{
/** The largest block a render of `total` frames runs, cutting the last block to
    what remains, as the render loop does. */
std::uint32_t largestUsed (BlockSequence sequence, std::uint64_t total)
{
    // The sequence is a copy, rewound so the replay starts at the first size whatever the caller
    // drew. For a total of 0 the loop never runs and 0 is returned.
    sequence.rewind();
    std::uint32_t largest = 0;

    for (std::uint64_t done = 0; done < total;)
    {
        // Example: a next size of 4096 with 5 frames left gives a block of 5.
        const auto n = (std::uint32_t) std::min<std::uint64_t> (sequence.next(), total - done);
        largest = std::max (largest, n);
        done += n;
    }

    return largest;
}
} // namespace

TEST (BlockSizes, FixedSequenceRepeatsItsSizeAndDeclaresIt)
{
    for (const std::uint32_t size : { 1u, 64u, 512u, 4096u })
    {
        auto sequence = BlockSequence::fixed (size);

        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (sequence.next(), size);

        EXPECT_EQ (sequence.declaredMaximum (10), size);
        EXPECT_EQ (sequence.declaredMaximum (1000000), size);
    }
}

TEST (BlockSizes, VaryingSequenceStaysInRangeAndHoldsBothExtremes)
{
    struct Case
    {
        std::uint32_t max;
        std::uint64_t seed;
    };

    // The cases include a maximum of 1, where every size must be 1, and a maximum of 1 << 20.
    const Case cases[] = { { 1, 1 }, { 2, 7 }, { 16, 3 }, { 17, 3 }, { 4096, 1 }, { 4096, 99 }, { 1u << 20, 5 } };

    for (const auto& c : cases)
    {
        const auto sequence = BlockSequence::varying (c.max, c.seed);
        const auto& cycle = sequence.cycle();

        ASSERT_EQ (cycle.size(), BlockSequence::cycleLength);
        EXPECT_EQ (*std::min_element (cycle.begin(), cycle.end()), 1u) << "max " << c.max;
        EXPECT_EQ (*std::max_element (cycle.begin(), cycle.end()), c.max) << "max " << c.max;
    }
}

TEST (BlockSizes, VaryingSequenceIsReproducibleAndCycles)
{
    auto a = BlockSequence::varying (4096, 42);
    auto b = BlockSequence::varying (4096, 42);
    const auto other = BlockSequence::varying (4096, 43);

    EXPECT_EQ (a.cycle(), b.cycle());
    EXPECT_NE (a.cycle(), other.cycle());

    std::vector<std::uint32_t> firstPass, secondPass;

    for (std::size_t i = 0; i < BlockSequence::cycleLength; ++i)
        firstPass.push_back (a.next());

    for (std::size_t i = 0; i < BlockSequence::cycleLength; ++i)
        secondPass.push_back (a.next());

    // Two walks of cycleLength calls agree, so next() repeats after one cycle. Matching b.cycle()
    // shows that next() hands out the table in order from its start.
    EXPECT_EQ (firstPass, secondPass);
    EXPECT_EQ (firstPass, b.cycle());

    // The table mixes short and long blocks rather than one repeated size.
    const std::set<std::uint32_t> distinct (firstPass.begin(), firstPass.end());
    EXPECT_GT (distinct.size(), 10u);
}

TEST (BlockSizes, DeclaredMaximumIsTheLargestBlockActuallyUsed)
{
    for (const std::uint64_t seed : { 1ull, 2ull, 3ull })
    {
        const auto sequence = BlockSequence::varying (4096, seed);

        // Totals run from 1 frame, where the single block is cut to 1, to 960000 frames. For short
        // totals the declared maximum can be below 4096 because the blocks actually used are cut.
        for (const std::uint64_t total : { 1ull, 5ull, 100ull, 1000ull, 4096ull, 20000ull, 48000ull * 20 })
            EXPECT_EQ (sequence.declaredMaximum (total), largestUsed (sequence, total))
                << "seed " << seed << ", " << total << " frames";
    }

    // Long enough to pass through the whole cycle: the maximum itself is used.
    EXPECT_EQ (BlockSequence::varying (4096, 9).declaredMaximum (48000ull * 60), 4096u);

    // An empty stream still declares a usable maximum.
    EXPECT_EQ (BlockSequence::varying (4096, 9).declaredMaximum (0), 1u);
}

TEST (BlockSizes, NoiseIsBipolarUniformAndSeeded)
{
    // Two generators with the same seed must give the same stream, checked draw by draw.
    SeededRandom random (123), same (123);
    double sum = 0.0, sumSquares = 0.0;
    float lo = 1.0f, hi = -1.0f;
    constexpr int n = 200000;

    for (int i = 0; i < n; ++i)
    {
        const auto v = random.nextBipolar();
        ASSERT_EQ (v, same.nextBipolar());
        lo = std::min (lo, v);
        hi = std::max (hi, v);
        sum += v;
        sumSquares += (double) v * v;
    }

    // The range is half open: no draw falls below -1 or reaches 1, yet both ends are approached to
    // within 0.001.
    EXPECT_GE (lo, -1.0f);
    EXPECT_LT (hi, 1.0f);
    EXPECT_LT (lo, -0.999f);
    EXPECT_GT (hi, 0.999f);
    // Uniform on [-1, 1): mean 0, variance 1/3; 200000 draws put both well within these.
    EXPECT_NEAR (sum / n, 0.0, 0.01);
    // With a mean near 0, the mean of the squares is the variance.
    EXPECT_NEAR (sumSquares / n, 1.0 / 3.0, 0.01);
}
