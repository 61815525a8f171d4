// Densica through the real plug-in binary: calderwyn-render builds a rack holding it. A fresh
// module passes sound, "Clip 1" holds a hot sine to 0.4, and at 32x the latency port equals
// the delay of an impulse measured by cross-correlation.
#ifdef CALDERWYN_RENDER_EXECUTABLE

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
// 0.3 s at 48 kHz, so 14400 frames of preroll are handed to every render.
constexpr int preroll = rate * 3 / 10;
constexpr double densicaPi = 3.141592653589793238;

Audio stereoSine (double amplitude, double frequency, double seconds)
{
    // The frame count is truncated, and samples are interleaved left then right. For example, 1.0
    // s gives 48000 frames in a 96000-float buffer with both channels equal.
    const auto frames = (std::size_t) (seconds * rate);
    Audio a { 2, rate, std::vector<float> (frames * 2) };
    for (std::size_t n = 0; n < frames; ++n)
        a.samples[2 * n] = a.samples[2 * n + 1] =
            (float) (amplitude * std::sin (2.0 * densicaPi * frequency * (double) n / rate));
    return a;
}

double rmsDb (const Audio& a, int channel, std::size_t from)
{
    double sum = 0.0;
    for (std::size_t n = from; n < a.frames(); ++n)
        sum += (double) a.at (n, channel) * a.at (n, channel);
    // This is the mean power from `from` to the end, so `from` must be below frames(). The 1e-30
    // keeps log10 finite on silent output, which then reads about -300 dB.
    return 10.0 * std::log10 (sum / (double) (a.frames() - from) + 1e-30);
}
} // namespace

TEST (DensicaThroughBinary, AFreshModuleIsNotSilent)
{
    TempFolder folder;
    const auto input = stereoSine (0.1, 1000.0, 1.0);
    const auto out = renderRack (folder, uri, "Densica", input, preroll);
    ASSERT_EQ (out.audio.frames(), input.frames());
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_GT (rmsDb (out.audio, channel, (std::size_t) rate / 2), -40.0) << "channel " << channel;
}

// 1:1 keeps the compressor from taming the sine before the clip stage.
TEST (DensicaThroughBinary, Clip1HoldsAHotSineToPointFour)
{
    TempFolder folder;
    const auto input = stereoSine (0.9, 220.0, 1.0);
    const auto out = renderRack (folder, uri, "Densica:clip=0:input=10:output=10:is1to1=1", input, preroll);
    ASSERT_EQ (out.audio.frames(), input.frames());
    for (int channel = 0; channel < 2; ++channel)
    {
        double peak = 0.0;
        for (std::size_t n = (std::size_t) rate / 2; n < out.audio.frames(); ++n)
            peak = std::max (peak, (double) std::abs (out.audio.at (n, channel)));
        // Only samples after the first 0.5 s are checked, and their peak must sit within 1e-6 of
        // 0.4 on each channel.
        EXPECT_NEAR (peak, 0.4, 1e-6) << "channel " << channel;
    }
}

TEST (DensicaThroughBinary, LatencyPortAt32xEqualsTheMeasuredDelayOfAnImpulse)
{
    TempFolder folder;
    Audio input { 2, rate, std::vector<float> ((std::size_t) rate / 2 * 2, 0.0f) };
    const std::size_t start = 4800;
    // The single 0.01 impulse at frame 4800 (0.1 s) is set on both channels. Because the rest of
    // the input is zero, each xcorr[lag] reduces to 0.01 times the left output at frame 4800 +
    // lag.
    input.samples[2 * start] = input.samples[2 * start + 1] = 0.01f;

    // 1:1 and no tone filter: the direct path is what remains.
    const auto out = renderRack (folder, uri, "Densica:qxoversampling=5:is1to1=1:filter=0", input, preroll);
    ASSERT_EQ (out.audio.frames(), input.frames());

    constexpr int maxLag = 400;
    std::vector<double> xcorr (maxLag, 0.0);
    for (int lag = 0; lag < maxLag; ++lag)
        for (std::size_t n = 0; n + (std::size_t) lag < input.frames(); ++n)
            xcorr[(size_t) lag] += (double) input.at (n, 0) * out.audio.at (n + (std::size_t) lag, 0);

    int best = 0;
    // The strict comparison keeps the earliest lag when magnitudes tie.
    for (int lag = 1; lag < maxLag; ++lag)
        if (std::abs (xcorr[(size_t) lag]) > std::abs (xcorr[(size_t) best]))
            best = lag;

    double delay = best;
    // A parabola through the peak and its two neighbours refines the delay to a fraction of a
    // sample. For example, a=0, b=1, c=1 gives d=-1 and an offset of 0.5, so delay = best + 0.5.
    // It is skipped at either end of the lag range and when d is zero.
    if (best > 0 && best + 1 < maxLag)
    {
        const double a = xcorr[(size_t) best - 1], b = xcorr[(size_t) best], c = xcorr[(size_t) best + 1];
        const double d = a - 2.0 * b + c;
        if (d != 0.0)
            delay += 0.5 * (a - c) / d;
    }

    std::printf ("32x: latency port %ld, measured delay %.2f\n", out.latency, delay);
    EXPECT_GT (out.latency, 0);
    // The measured delay must lie in [latency - 0.05, latency + 1).
    EXPECT_GE (delay, (double) out.latency - 0.05);
    EXPECT_LT (delay, (double) out.latency + 1.0);
}

#endif
