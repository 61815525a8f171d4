// The dynamics modules that listen to a key, through the real plug-in binary: Gate keyed by the
// host's side-chain gates in time with it, follows its own input when the host connects no
// side-chain (instead of muting the track), and stays shut for a connected silent one; the
// Deessor lowers a sibilant band and leaves what is below it alone.
#ifdef CALDERWYN_RENDER_EXECUTABLE

#include "tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace calderwyn::test;

namespace
{
const std::string uri = "urn:zentrivo:calderwyn";
constexpr int rate = 48000;
constexpr int preroll = rate / 10;
constexpr double pi = 3.141592653589793238;

Audio silence (int channels, std::size_t frames)
{
    Audio a;
    a.channels = channels;
    a.rate = rate;
    a.samples.assign (frames * (std::size_t) channels, 0.0f);
    return a;
}

/** RMS of one channel over [from, to). */
double rms (const Audio& a, int channel, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += (double) a.at (n, channel) * a.at (n, channel);
    return std::sqrt (sum / (double) (to - from));
}

/** Level of one frequency in one channel over [from, to) (a single-bin DFT). */
double toneLevel (const Audio& a, int channel, double f, std::size_t from, std::size_t to)
{
    double re = 0.0, im = 0.0;
    for (std::size_t n = from; n < to; ++n)
    {
        const double w = 2.0 * pi * f * (double) n / rate;
        re += a.at (n, channel) * std::cos (w);
        im -= a.at (n, channel) * std::sin (w);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (double) (to - from);
}
} // namespace

TEST (GateThroughBinary, ExternalKeyFollowsTheHostSideChain)
{
    TempFolder folder;
    const std::size_t frames = rate, quarter = frames / 4;
    const auto input = noise (2, rate, frames, 5, 0.25f);

    // Bursts in the second and fourth quarter.
    auto bursts = silence (2, frames);
    for (const std::size_t q : { std::size_t (1), std::size_t (3) })
        for (std::size_t n = q * quarter; n < (q + 1) * quarter; ++n)
            bursts.samples[2 * n] = bursts.samples[2 * n + 1] = 0.5f * (float) std::sin (2.0 * pi * 300.0 * n / rate);
    ASSERT_TRUE (writeWav (folder / "bursts.wav", bursts));
    ASSERT_TRUE (writeWav (folder / "silent.wav", silence (2, frames)));

    const std::string rack = "Gate:qxsidechain=1:release=2";
    auto level = [&] (const Audio& out, std::size_t q)
    {
        const auto from = q * quarter + 2400, to = (q + 1) * quarter - 100;
        return rms (out, 0, from, to) / rms (input, 0, from, to);
    };

    const auto keyed = renderRack (folder, uri, rack, input, preroll, { "--sidechain", folder / "bursts.wav" });
    ASSERT_EQ (keyed.audio.frames(), input.frames());
    EXPECT_LT (level (keyed.audio, 0), 1.0e-4);
    EXPECT_NEAR (level (keyed.audio, 1), 1.0, 0.02);
    EXPECT_LT (level (keyed.audio, 2), 1.0e-4);
    EXPECT_NEAR (level (keyed.audio, 3), 1.0, 0.02);

    // No side-chain connected: the gate keys from its own input (it chatters a little on
    // noise with so short a release), the track is not muted.
    const auto own = renderRack (folder, uri, rack, input, preroll, { "--no-sidechain" });
    for (std::size_t q = 0; q < 4; ++q)
        EXPECT_GT (level (own.audio, q), 0.8) << "quarter " << q;

    // A connected side-chain that is silent keeps it shut.
    const auto shut = renderRack (folder, uri, rack, input, preroll, { "--sidechain", folder / "silent.wav" });
    EXPECT_EQ (rms (shut.audio, 0, 0, frames), 0.0);
    EXPECT_EQ (rms (shut.audio, 1, 0, frames), 0.0);

    // Internal keying ignores the side-chain, and is what the external key without a
    // side-chain does, sample for sample.
    const auto internal = renderRack (folder, uri, "Gate:qxsidechain=0:release=2", input, preroll,
                                      { "--sidechain", folder / "silent.wav" });
    EXPECT_EQ (internal.audio.samples, own.audio.samples);
}

TEST (DeessorThroughBinary, LowersTheSibilantBandAndLeavesTheBandBelow)
{
    // A 500 Hz tone throughout, a 6 kHz tone in the second half. The 500 Hz tone alone keys the
    // compressor below the threshold (the band-pass takes 17 dB off it); the 6 kHz tone keys it
    // well above.
    TempFolder folder;
    const std::size_t frames = rate, half = frames / 2;
    auto input = silence (2, frames);
    for (std::size_t n = 0; n < frames; ++n)
    {
        float x = 0.1f * (float) std::sin (2.0 * pi * 500.0 * n / rate);
        if (n >= half)
            x += 0.1f * (float) std::sin (2.0 * pi * 6000.0 * n / rate);
        input.samples[2 * n] = input.samples[2 * n + 1] = x;
    }

    const auto out = renderRack (folder, uri, "Deessor:threshold=-30", input, preroll);
    ASSERT_EQ (out.audio.frames(), input.frames());
    const auto settled = half / 2;
    const double before = 20.0 * std::log10 (toneLevel (out.audio, 0, 500.0, settled, half) / 0.1);
    const double sibilant = 20.0 * std::log10 (toneLevel (out.audio, 0, 6000.0, half + settled, frames) / 0.1);
    EXPECT_GT (before, -0.5) << "the band below is left alone";
    EXPECT_LT (sibilant, -6.0) << "the sibilant band is lowered";
}

#endif
