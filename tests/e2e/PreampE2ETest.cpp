// The four preamps through the real plug-in binary: calderwyn-render builds a rack holding
// the preamp with settings of its own. "trim" -24 lowers a sine by exactly 24 dB against
// trim 0 once its ramp is over, and at every oversampling factor the latency port equals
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
constexpr double pi = 3.141592653589793238;
constexpr int preroll = rate * 3 / 10;

const std::vector<std::string> preamps { "Tolvane", "Corvel", "Trenna", "Norrick" };

double rmsDb (const Audio& a, int channel, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += (double) a.at (n, channel) * a.at (n, channel);
    return 10.0 * std::log10 (sum / (double) (to - from));
}

class PreampThroughBinary : public ::testing::TestWithParam<std::string>
{
};
} // namespace

TEST_P (PreampThroughBinary, TrimMinus24LowersASineByExactly24Decibels)
{
    TempFolder folder;
    const auto input = stereoSineDb (-12.0, 1000.0, 1.0);
    const auto base = renderRack (folder, uri, GetParam() + ":gain=8:trim=0", input, preroll);
    const auto trimmed = renderRack (folder, uri, GetParam() + ":gain=8:trim=-24", input, preroll);
    ASSERT_EQ (base.audio.frames(), input.frames());
    ASSERT_EQ (trimmed.audio.frames(), input.frames());

    const auto from = input.frames() / 2;
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (rmsDb (trimmed.audio, channel, from, input.frames())
                         - rmsDb (base.audio, channel, from, input.frames()),
                     -24.0, 0.01)
            << "channel " << channel;
}

TEST_P (PreampThroughBinary, LatencyPortEqualsTheMeasuredDelayOfAnImpulseAtEveryFactor)
{
    for (int index = 0; index <= 3; ++index)
    {
        TempFolder folder;
        Audio input { 2, rate, std::vector<float> ((std::size_t) rate / 2 * 2, 0.0f) };
        const std::size_t start = 4800;
        input.samples[2 * start] = input.samples[2 * start + 1] = 0.1f;

        const auto out =
            renderRack (folder, uri, GetParam() + ":qxoversampling=" + std::to_string (index), input, preroll);
        ASSERT_EQ (out.audio.frames(), input.frames());

        // Cross-correlation of input and output over the plausible lags; its peak, refined by a
        // parabola through the neighbours, is the delay.
        constexpr int maxLag = 400;
        std::vector<double> xcorr (maxLag, 0.0);
        for (int lag = 0; lag < maxLag; ++lag)
            for (std::size_t n = 0; n + (std::size_t) lag < input.frames(); ++n)
                xcorr[(size_t) lag] += (double) input.at (n, 0) * out.audio.at (n + (std::size_t) lag, 0);

        int best = 0;
        for (int lag = 1; lag < maxLag; ++lag)
            if (std::abs (xcorr[(size_t) lag]) > std::abs (xcorr[(size_t) best]))
                best = lag;

        double delay = best;
        if (best > 0 && best + 1 < maxLag)
        {
            const double a = xcorr[(size_t) best - 1], b = xcorr[(size_t) best], c = xcorr[(size_t) best + 1];
            const double d = a - 2.0 * b + c;
            if (d != 0.0)
                delay += 0.5 * (a - c) / d;
        }

        // The port reports whole samples (the oversampler's latency truncated).
        EXPECT_GE (delay, (double) out.latency - 0.05) << GetParam() << " at index " << index;
        EXPECT_LT (delay, (double) out.latency + 1.0) << GetParam() << " at index " << index;
        if (index == 0)
            EXPECT_EQ (out.latency, 0);
        else
            EXPECT_GT (out.latency, 0) << GetParam() << " at index " << index;
    }
}

INSTANTIATE_TEST_SUITE_P (Preamps, PreampThroughBinary, ::testing::ValuesIn (preamps));

#endif
