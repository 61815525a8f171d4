// ZOR Izar and RED Comp through the real plug-in binary: calderwyn-render builds a rack
// holding the compressor with settings of its own, renders a steady sine and reports the
// latency port. The settled level matches the textbook soft-knee curve at the sine's peak,
// the latency port follows the 8x oversampler (and an impulse arrives that late), and a
// loud input is heard from its first milliseconds.
#ifdef CALDERWYN_RENDER_EXECUTABLE

#include "support/TextbookCompressor.h"
#include "tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

using namespace calderwyn::test;

namespace
{
const std::string uri = "urn:zentrivo:calderwyn";
constexpr int rate = 48000;
constexpr double pi = 3.141592653589793238;

/** Silence before the input, so the restored rack has swapped its modules in and faded up. */
constexpr int preroll = rate * 3 / 10;

RackRender render (const TempFolder& folder, const std::string& rack, const Audio& input,
                   const std::vector<std::string>& extra = {})
{
    return renderRack (folder, uri, rack, input, preroll, extra);
}

double rmsDb (const Audio& a, int channel, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += (double) a.at (n, channel) * a.at (n, channel);
    return 10.0 * std::log10 (sum / (double) (to - from));
}

//==============================================================================
struct CompressionCase
{
    const char* id;
    double thresholdDb, ratio;
};

void PrintTo (const CompressionCase& c, std::ostream* os)
{
    *os << c.id << " threshold " << c.thresholdDb << " ratio " << c.ratio;
}

class RackCompressorThroughBinary : public ::testing::TestWithParam<CompressionCase>
{
};
} // namespace

TEST_P (RackCompressorThroughBinary, CompressesASineByTheCurveAtItsPeak)
{
    // A detector that holds the peak (0.2 ms attack, 1 s release) and the 1 dB knee the
    // module keeps: a -6 dBFS sine comes out lower by the curve's value at -6 dB.
    const auto& c = GetParam();
    TempFolder folder;
    const std::string rack = std::string (c.id) + ":threshold=" + std::to_string (c.thresholdDb)
        + ":ratio=" + std::to_string (c.ratio) + ":attack=0.2:release=1000";

    const auto input = stereoSineDb (-6.0, 1000.0, 1.0);
    const auto out = render (folder, rack, input);
    ASSERT_EQ (out.audio.channels, 2);
    ASSERT_EQ (out.audio.frames(), input.frames());

    const double expected = textbookGainChangeDb (-6.0, c.thresholdDb, c.ratio, 1.0);
    const auto from = input.frames() / 2;
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (rmsDb (out.audio, channel, from, input.frames()) - rmsDb (input, channel, from, input.frames()),
                     expected, 0.1)
            << "channel " << channel;
}

INSTANTIATE_TEST_SUITE_P (Cases, RackCompressorThroughBinary,
                          ::testing::Values (CompressionCase { "Compressor", -20.0, 4.0 },
                                             CompressionCase { "Compressor", -30.0, 10.0 },
                                             CompressionCase { "CompressorRed", -20.0, 4.0 }));

TEST (RackCompressorLatencyThroughBinary, EightTimesOversamplingReportsAndAppliesSeventyTwoSamples)
{
    TempFolder folder;
    Audio input { 2, rate, std::vector<float> ((std::size_t) rate / 2 * 2, 0.0f) };
    const std::size_t start = 4800;
    input.samples[2 * start] = input.samples[2 * start + 1] = 0.25f; // below the threshold

    const auto out = render (folder, "Compressor:qxoversampling=3", input);
    EXPECT_EQ (out.latency, 72);

    for (int channel = 0; channel < 2; ++channel)
    {
        std::size_t peak = 0;
        for (std::size_t n = 0; n < out.audio.frames(); ++n)
            if (std::abs (out.audio.at (n, channel)) > std::abs (out.audio.at (peak, channel)))
                peak = n;
        EXPECT_EQ ((long) (peak - start), out.latency) << "channel " << channel;
    }
}

TEST (RackCompressorStartThroughBinary, RedCompIsHeardFromTheFirstMilliseconds)
{
    // A full-scale sine after the silent pre-roll: the first 10 ms are about as loud as the
    // settled output (the gain starts at rest, not at full reduction).
    TempFolder folder;
    const auto input = stereoSineDb (0.0, 1000.0, 0.5);
    const auto out = render (folder, "CompressorRed:threshold=-20", input);
    ASSERT_EQ (out.audio.frames(), input.frames());

    const auto first = (std::size_t) (0.01 * rate);
    const double start = rmsDb (out.audio, 0, 0, first);
    const double settled = rmsDb (out.audio, 0, input.frames() / 2, input.frames());
    EXPECT_GT (start, -40.0);
    EXPECT_GT (start, settled - 1.0) << "start " << start << " dB, settled " << settled << " dB";
}

#endif
