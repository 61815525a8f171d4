// Kessik through the real plug-in binary: calderwyn-render builds a rack holding it. Settled
// levels of -10 dBFS 2 kHz sines against the same outside references as the module tests (at
// the knob's default and at 12 with 8x oversampling), and the latency port against the delay
// of an impulse measured by cross-correlation at every factor.
#ifdef CALDERWYN_RENDER_EXECUTABLE

#include "support/KessikReference.h"
#include "tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace calderwyn::test;

namespace
{
const std::string uri = "urn:zentrivo:calderwyn";
constexpr int rate = 48000;
// Silence rendered ahead of the input: 48000 * 3 / 10 = 14400 frames, or 0.3 s.
constexpr int preroll = rate * 3 / 10;

// Mean power of one channel from frame `from` to the end, in dB. It sums the squares and divides
// by the frames counted, so `from` must be below frames(). A full-scale sine gives about -3 dB.
double rmsDb (const Audio& a, int channel, std::size_t from)
{
    double sum = 0.0;
    for (std::size_t n = from; n < a.frames(); ++n)
        sum += (double) a.at (n, channel) * a.at (n, channel);
    return 10.0 * std::log10 (sum / (double) (a.frames() - from));
}
} // namespace

TEST (KessikThroughBinary, SettledLevelsFollowTheReferenceChain)
{
    // The rack string the binary renders, plus the settings the reference needs. The oversampling
    // index scales the reference rate by 1 << index, so index 3 means 8 times 48000 = 384000.
    struct Case
    {
        std::string rack;
        double thresholdDb, compression;
        int oversampling;
    };
    // The first rack sets only the threshold, so the reference gets compression 4.5 and index 0.
    // The second sets the compression to 12 and index 3.
    const Case cases[] = {
        { "Kessik:threshold=-30", -30.0, 4.5, 0 },
        { "Kessik:threshold=-30:compression=12:qxoversampling=3", -30.0, 12.0, 3 },
    };

    for (const auto& c : cases)
    {
        TempFolder folder;
        const auto input = stereoSineDb (-10.0, kessik::toneHz, 1.5);
        const auto out = renderRack (folder, uri, c.rack, input, preroll);
        ASSERT_EQ (out.audio.frames(), input.frames());

        // Of the 1.5 s input, frames 48000 to 72000 are measured, which is the last 0.5 s.
        const auto from = (std::size_t) rate; // one second to settle
        // Input amplitude 10^(-10/20) ≈ 0.316. For the second case the rate is 48000 * 8.
        const double expected = kessik::referenceLevelDb (std::pow (10.0, -10.0 / 20.0), c.thresholdDb, c.compression,
                                                          0.0, 1.0, (double) rate * (1 << c.oversampling));
        for (int channel = 0; channel < 2; ++channel)
        {
            // Output power minus input power over the same span is the module's settled gain in
            // dB.
            const double level = rmsDb (out.audio, channel, from) - rmsDb (input, channel, from);
            std::printf ("%s channel %d: %+.3f dB (reference %+.3f dB)\n", c.rack.c_str(), channel, level, expected);
            EXPECT_NEAR (level, expected, 0.3) << c.rack << ", channel " << channel;
        }
    }
}

TEST (KessikThroughBinary, LatencyPortEqualsTheMeasuredDelayOfAnImpulse)
{
    for (const int index : { 0, 1, 2, 3 })
    {
        TempFolder folder;
        // Two channels at 48 kHz with 48000 interleaved zero samples, so 24000 frames (0.5 s).
        Audio input { 2, rate, std::vector<float> ((std::size_t) rate / 2 * 2, 0.0f) };
        const std::size_t start = 4800;
        // The impulse sits at frame 4800 (0.1 s) on both channels; sample index is 2 * frame +
        // channel.
        input.samples[2 * start] = input.samples[2 * start + 1] = 0.01f;

        // Threshold 0: no gain change, so the emphasis pair cancels and the direct path remains.
        const auto out = renderRack (folder, uri, "Kessik:qxoversampling=" + std::to_string (index), input, preroll);
        ASSERT_EQ (out.audio.frames(), input.frames());

        // Delays from 0 to 399 frames are searched.
        constexpr int maxLag = 400;
        std::vector<double> xcorr (maxLag, 0.0);
        // The input is zero except at frame 4800, so xcorr[lag] reduces to 0.01 times the left
        // output at frame 4800 + lag.
        for (int lag = 0; lag < maxLag; ++lag)
            for (std::size_t n = 0; n + (std::size_t) lag < input.frames(); ++n)
                xcorr[(size_t) lag] += (double) input.at (n, 0) * out.audio.at (n + (std::size_t) lag, 0);

        // The lag with the largest magnitude wins; on a tie the earlier lag is kept.
        int best = 0;
        for (int lag = 1; lag < maxLag; ++lag)
            if (std::abs (xcorr[(size_t) lag]) > std::abs (xcorr[(size_t) best]))
                best = lag;

        double delay = best;
        // A parabola through the peak and its neighbours refines the delay by 0.5(a−c)/(a−2b+c).
        // For example, a=0, b=1, c=1 gives d=−1 and +0.5 frame. This is skipped at the ends of the
        // range and when the three points are collinear.
        if (best > 0 && best + 1 < maxLag)
        {
            const double a = xcorr[(size_t) best - 1], b = xcorr[(size_t) best], c = xcorr[(size_t) best + 1];
            const double d = a - 2.0 * b + c;
            if (d != 0.0)
                delay += 0.5 * (a - c) / d;
        }

        std::printf ("%dx: latency port %ld, measured delay %.2f\n", 1 << index, out.latency, delay);
        // The measured delay may exceed the reported latency by up to one frame, but may fall
        // short of it by only 0.05.
        EXPECT_GE (delay, (double) out.latency - 0.05) << "index " << index;
        EXPECT_LT (delay, (double) out.latency + 1.0) << "index " << index;
        // At 1x no delay is reported; every oversampled factor must report some.
        if (index == 0)
        {
            EXPECT_EQ (out.latency, 0);
        }
        else
        {
            EXPECT_GT (out.latency, 0);
        }
    }
}

#endif
