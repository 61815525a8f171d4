// Snapline through the real plug-in binary: calderwyn-render restores a rack holding it and
// renders a generated 2 kHz burst. The onset gain follows the closed-form ratio of the two
// envelopes, power off gives the input back bit for bit, and the latency is 0.
#ifdef CALDERWYN_RENDER_EXECUTABLE

#include "tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>

using namespace calderwyn::test;

namespace
{
const std::string uri = "urn:zentrivo:calderwyn";
constexpr int rate = 48000;
constexpr int preroll = rate * 3 / 10;
constexpr std::size_t onset = 4800;
constexpr double pi = 3.141592653589793238;

/** Silence, then a 2 kHz tone at -12 dBFS on both channels. */
Audio burst()
{
    Audio a;
    a.channels = 2;
    a.rate = rate;
    const std::size_t frames = onset + (std::size_t) rate / 5;
    a.samples.assign (frames * 2, 0.0f);
    for (std::size_t n = onset; n < frames; ++n)
        a.samples[2 * n] = a.samples[2 * n + 1] =
            0.25f * (float) std::sin (2.0 * pi * 2000.0 * (double) (n - onset) / rate);
    return a;
}

double coefficient (double ms)
{
    return std::exp (-1.0 / (ms * rate / 1000.0));
}
} // namespace

TEST (SnaplineThroughBinary, OnsetGainFollowsTheClosedFormRatioOfTheEnvelopes)
{
    TempFolder folder;
    const auto input = burst();
    const auto out = renderRack (folder, uri, "Snapline:attack=10:attacktime=10", input, preroll);
    ASSERT_EQ (out.audio.frames(), input.frames());
    EXPECT_EQ (out.latency, 0);

    // Amount 1, shape 1, 2x off: g = r = sqrt ((1 - bB^n) / (1 - bA^n)), 8 ms against 33.3 ms.
    const double bA = coefficient (33.3), bB = coefficient (8.0);
    auto ratio = [&] (std::size_t n)
    { return std::sqrt ((1.0 - std::pow (bB, (double) n)) / (1.0 - std::pow (bA, (double) n))); };

    // Per 1 ms window: the gain measured on the input (the band passes 2 kHz at unity) against
    // the closed form weighted the same way.
    for (const double ms : { 1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0 })
    {
        const auto from = onset + (std::size_t) ((ms - 1.0) * rate / 1000.0);
        double dx = 0.0, xx = 0.0, gxx = 0.0;
        for (std::size_t n = from; n < from + rate / 1000; ++n)
        {
            const double x = input.at (n, 0), y = out.audio.at (n, 0);
            dx += (y - x) * x;
            xx += x * x;
            gxx += ratio (n - onset + 1) * x * x;
        }
        const double measured = 1.0 + dx / xx, expected = gxx / xx;
        EXPECT_NEAR (measured, expected, 0.05 * expected) << ms << " ms after the onset";
        std::cout << "[binary onset] " << ms << " ms: closed form " << expected << ", measured " << measured << "\n";
    }
}

TEST (SnaplineThroughBinary, PowerOffReturnsTheInputBitForBitWithNoLatency)
{
    TempFolder folder;
    const auto input = noise (2, rate, (std::size_t) rate / 2, 27, 0.9f);
    const auto out = renderRack (folder, uri, "Snapline:power=0:attack=10:sustain=-10", input, preroll);
    EXPECT_EQ (out.latency, 0);
    ASSERT_EQ (out.audio.samples.size(), input.samples.size());
    for (std::size_t i = 0; i < input.samples.size(); ++i)
        ASSERT_EQ (out.audio.samples[i], input.samples[i]) << "sample " << i / 2 << ", channel " << i % 2;
}

#endif
