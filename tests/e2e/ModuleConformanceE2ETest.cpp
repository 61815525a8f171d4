// Every built module of the registry through the real plug-in binary: calderwyn-render builds
// a rack holding only that module, restores it through the plug-in's state interface and
// renders noise. The output is finite, and an impulse comes out delayed by exactly the
// latency the plug-in reports on its latency port. Then a rack of G-EQ, VidedazirI and
// HPLP with settings of their own gives the response its modules give one by one, and the
// gains their designs promise at their centre and corner frequencies.
#ifdef CALDERWYN_RENDER_EXECUTABLE

#include "rack/GearRegistry.h"
#include "tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

using namespace calderwyn::test;

namespace
{
const std::string uri = "urn:zentrivo:calderwyn";
constexpr int rate = 48000;

/** Silence before the input, so the restored rack has swapped its modules in and faded up. */
constexpr int preroll = rate * 3 / 10;

std::vector<std::string> builtModuleIds()
{
    std::vector<std::string> ids;
    for (const auto* row : ViduZuvodari2::GearRegistry::builtEntries())
        ids.emplace_back (row->id);
    return ids;
}

std::string idToTestName (const ::testing::TestParamInfo<std::string>& info)
{
    std::string name;
    for (const char c : info.param)
        name += std::isalnum ((unsigned char) c) ? c : '_';
    return name;
}

RackRender render (const TempFolder& folder, const std::string& rack, const Audio& input,
                   const std::vector<std::string>& extra = {})
{
    return renderRack (folder, uri, rack, input, preroll, extra);
}

class ModuleThroughBinary : public ::testing::TestWithParam<std::string>
{
};
} // namespace

TEST_P (ModuleThroughBinary, RendersFiniteAudioDelayedByItsReportedLatency)
{
    TempFolder folder;

    // Noise in blocks of changing size.
    const auto input = noise (2, rate, (std::size_t) rate / 2, 41);
    const auto out = render (folder, GetParam(), input, { "--block", "vary", "--block-max", "2048", "--seed", "3" });
    ASSERT_EQ (out.audio.channels, 2);
    ASSERT_EQ (out.audio.frames(), input.frames());
    for (std::size_t i = 0; i < out.audio.samples.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.audio.samples[i])) << "sample " << i / 2 << ", channel " << i % 2;
    ASSERT_GE (out.latency, 0) << "no latency printed";

    // The module sits in the slot and the slot mixes it: its slot volume at -6 dB scales the
    // same render by exactly that much (the volume ramp has run during the pre-roll).
    if (GetParam() != "Snapline")
    {
        const auto quieter = render (folder, GetParam() + ":qxvolume=-6", input,
                                     { "--block", "vary", "--block-max", "2048", "--seed", "3" });
        ASSERT_EQ (quieter.audio.samples.size(), out.audio.samples.size());
        const double gain = std::pow (10.0, -6.0 / 20.0);
        for (std::size_t i = 0; i < out.audio.samples.size(); ++i)
            ASSERT_NEAR (quieter.audio.samples[i], gain * out.audio.samples[i],
                         1.0e-6 + 1.0e-6 * std::abs (out.audio.samples[i]))
                << "sample " << i / 2 << ", channel " << i % 2;
    }

    // An impulse on each channel: its peak comes out `latency` frames later.
    Audio impulse { 2, rate, std::vector<float> ((std::size_t) rate * 2, 0.0f) };
    const std::size_t at = 4800;
    impulse.samples[at * 2] = 0.5f;
    impulse.samples[(at + 9600) * 2 + 1] = 0.5f;
    // A gate at its defaults opens over a millisecond and would pass only a few per cent of a
    // lone impulse: it is measured fully open.
    const auto measuring = GetParam() == "Gate" ? GetParam() + ":attack=0.1:threshold=-100" : GetParam();
    const auto response = render (folder, measuring, impulse);
    ASSERT_EQ (response.audio.frames(), impulse.frames());

    for (const int channel : { 0, 1 })
    {
        const std::size_t start = channel == 0 ? at : at + 9600;
        std::size_t peak = start;
        for (std::size_t i = start; i < start + 9000; ++i)
            if (std::abs (response.audio.at (i, channel)) > std::abs (response.audio.at (peak, channel)))
                peak = i;
        EXPECT_GT (std::abs (response.audio.at (peak, channel)), 0.05f) << "channel " << channel;
        EXPECT_EQ ((long) (peak - start), response.latency) << "channel " << channel;
    }
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (ModuleThroughBinary);
INSTANTIATE_TEST_SUITE_P (Registry, ModuleThroughBinary, ::testing::ValuesIn (builtModuleIds()), idToTestName);

//==============================================================================
namespace
{
// Tones of 0.5 s each; gains are measured over 0.3 s (a whole number of periods of every
// tone) after 0.15 s of settling.
const double tones[] = { 200.0, 1000.0, 4000.0, 8000.0 };
constexpr std::size_t toneLength = rate / 2, settle = rate * 15 / 100, window = rate * 3 / 10;

Audio toneSequence()
{
    Audio a { 2, rate, {} };
    for (const double f : tones)
        for (std::size_t i = 0; i < toneLength; ++i)
        {
            const auto v = (float) (0.25 * std::sin (2.0 * 3.141592653589793 * f * (double) i / rate));
            a.samples.push_back (v);
            a.samples.push_back (v);
        }
    return a;
}

/** Gain in dB of each tone, per channel, output over input. */
std::vector<std::vector<double>> toneGains (const Audio& out, const Audio& in)
{
    std::vector<std::vector<double>> gains (2);
    for (int ch = 0; ch < 2; ++ch)
        for (std::size_t t = 0; t < std::size (tones); ++t)
        {
            double o = 0.0, x = 0.0;
            for (std::size_t i = t * toneLength + settle; i < t * toneLength + settle + window; ++i)
            {
                o += (double) out.at (i, ch) * out.at (i, ch);
                x += (double) in.at (i, ch) * in.at (i, ch);
            }
            gains[(size_t) ch].push_back (10.0 * std::log10 (o / x));
        }
    return gains;
}
} // namespace

TEST (ModuleRackThroughBinary, SettingsGiveTheResponseTheirDesignsPromise)
{
    TempFolder folder;
    const auto input = toneSequence();

    const std::string geq = "G-EQ:1k=6";
    const std::string videdazir = "VidedazirI:b1freq=4000:b1gain=-9:b1q=2";
    const std::string hplp = "HPLP:hphz=200:hpq=0.71:lphz=8000:lpq=0.71";

    const auto a = toneGains (render (folder, geq, input).audio, input);
    const auto b = toneGains (render (folder, videdazir, input).audio, input);
    const auto c = toneGains (render (folder, hplp, input).audio, input);
    const auto rack = render (folder, geq + "," + videdazir + "," + hplp, input, { "--block", "vary", "--seed", "5" });
    EXPECT_EQ (rack.latency, 0);
    const auto r = toneGains (rack.audio, input);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& A = a[(size_t) ch];
        const auto& B = b[(size_t) ch];
        const auto& C = c[(size_t) ch];

        // A matched peaking band has its gain at its centre.
        EXPECT_NEAR (A[1], 6.0, 0.02) << "G-EQ 1k band at 1 kHz";
        EXPECT_NEAR (B[2], -9.0, 0.02) << "VidedazirI band 1 at 4 kHz";

        // A cookbook high-pass or low-pass has magnitude Q at its corner (the other filter,
        // five octaves away, takes less than 0.001 dB).
        const double atCorner = 20.0 * std::log10 (0.71);
        EXPECT_NEAR (C[0], atCorner, 0.01) << "HPLP at its 200 Hz high-pass corner";
        EXPECT_NEAR (C[3], atCorner, 0.01) << "HPLP at its 8 kHz low-pass corner";

        // In a rack the modules follow one another: their gains in dB add up.
        for (std::size_t t = 0; t < std::size (tones); ++t)
            EXPECT_NEAR (r[(size_t) ch][t], A[t] + B[t] + C[t], 0.03) << tones[t] << " Hz, channel " << ch;
    }
}

#endif
