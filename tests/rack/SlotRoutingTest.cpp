// Slot routing: which codes route where, and the mid/side pair against its closed form.
#include "rack/SlotRouting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using ViduZuvodari2::SlotRouting;

// Codes 0 to 4 map to stereo, left, right, mid and side. Every other value falls back to stereo,
// including 5, negatives, a value far outside any int range, NaN and both infinities.
TEST (SlotRouting, CodesMapToTheirRoutingAndAnythingElseIsStereo)
{
    // Each row pairs an input value with its expected routing. The failure message streams the
    // value, so a failing row can be identified.
    const struct
    {
        float value;
        SlotRouting expected;
    } cases[] = {
        { 0.0f, SlotRouting::stereo },
        { 1.0f, SlotRouting::left },
        { 2.0f, SlotRouting::right },
        { 3.0f, SlotRouting::mid },
        { 4.0f, SlotRouting::side },
        { 5.0f, SlotRouting::stereo },
        { -1.0f, SlotRouting::stereo },
        { 1.0e30f, SlotRouting::stereo },
        { std::numeric_limits<float>::quiet_NaN(), SlotRouting::stereo },
        { std::numeric_limits<float>::infinity(), SlotRouting::stereo },
        { -std::numeric_limits<float>::infinity(), SlotRouting::stereo },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ViduZuvodari2::slotRoutingFrom (c.value), c.expected) << c.value;

    // isMidSide is called unqualified and found through argument-dependent lookup, because
    // SlotRouting belongs to ViduZuvodari2.
    EXPECT_TRUE (isMidSide (SlotRouting::mid));
    EXPECT_TRUE (isMidSide (SlotRouting::side));
    EXPECT_FALSE (isMidSide (SlotRouting::left));
}

TEST (SlotRouting, MidSideFollowsTheClosedFormAndComesBack)
{
    // Values on a 1/1024 grid: sums, halves and differences are exact, so the round trip is too.
    std::mt19937 random (5);
    // Inputs are k/1024 with |k| ≤ 1024. For example, l = 3/1024 and r = -5/1024 give mid =
    // -1/1024 and side = -4/1024. Then mid − side = 3/1024 and mid + side = -5/1024, with no
    // rounding anywhere.
    std::uniform_int_distribution<int> grid (-1024, 1024);
    const size_t n = 4096;
    std::vector<float> l (n), r (n), mid (n), side (n), l2 (n), r2 (n);
    for (size_t i = 0; i < n; ++i)
    {
        l[i] = (float) grid (random) / 1024.0f;
        r[i] = (float) grid (random) / 1024.0f;
    }

    ViduZuvodari2::encodeMidSide (l.data(), r.data(), mid.data(), side.data(), n);
    for (size_t i = 0; i < n; ++i)
    {
        // The float results are compared exactly against the formula computed in double. This only
        // holds because grid values make every step exact in float.
        EXPECT_EQ (mid[i], ((double) l[i] + (double) r[i]) / 2.0);
        EXPECT_EQ (side[i], ((double) r[i] - (double) l[i]) / 2.0);
    }

    ViduZuvodari2::decodeMidSide (mid.data(), side.data(), l2.data(), r2.data(), n);
    // Whole vectors are compared element by element, so every sample must come back bit-exact.
    EXPECT_EQ (l2, l);
    EXPECT_EQ (r2, r);

    // Arbitrary audio comes back within a rounding step of the original.
    std::uniform_real_distribution<float> audio (-1.0f, 1.0f);
    for (size_t i = 0; i < n; ++i)
    {
        l[i] = audio (random);
        r[i] = audio (random);
    }
    ViduZuvodari2::encodeMidSide (l.data(), r.data(), mid.data(), side.data(), n);
    ViduZuvodari2::decodeMidSide (mid.data(), side.data(), l2.data(), r2.data(), n);
    for (size_t i = 0; i < n; ++i)
    {
        // 1.2e-7 is about one float step at magnitude 1 (2^-23 ≈ 1.19e-7), and the inputs stay
        // within [-1, 1].
        EXPECT_NEAR (l2[i], l[i], 1.2e-7f);
        EXPECT_NEAR (r2[i], r[i], 1.2e-7f);
    }
}
