// Ferrow Tape through the real plug-in binary: calderwyn-render builds a rack holding it. The
// level of a -30 dBFS sine at a head-bump frequency, at one speed over the level at 3.75 ips
// (the all-pass alone), equals the same sine through the same cookbook chain in sox over the
// all-pass in sox; the latency port equals the delay of an impulse; a session saved with a
// speed restores into a fresh instance that plays that speed from its first samples.
#ifdef CALDERWYN_RENDER_EXECUTABLE

#include "tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

using namespace calderwyn::test;

namespace
{
const std::string uri = "urn:zentrivo:calderwyn";
constexpr int rate = 48000;
constexpr double pi = 3.141592653589793238;
constexpr int preroll = rate * 3 / 10;

const char* const allPassOnly = "allpass 50 0.8q";
const char* const fifteenIps = "allpass 50 0.8q equalizer 16 0.66723q 3.871502 highpass -2 4 0.7q "
                               "equalizer 82.386 0.711603q -0.672423 equalizer 2248.18 0.7q -0.259358 "
                               "lowpass -2 14718.762 0.7q equalizer 7692.482 0.7q 0.7";
const char* const thirtyIps = "allpass 50 0.8q equalizer 55.401 0.66723q 2.9 highpass -2 16.834 0.7q "
                              "equalizer 228.941 0.514995q -0.65035 equalizer 2312.248 0.614842q -0.341329 "
                              "lowpass -2 21132.862 0.5q equalizer 831.556 1q 0.155113";

/** The level of the component at f over [from, from + length) (whole periods: bin-exact). */
double fundamentalDb (const Audio& a, int channel, std::size_t from, std::size_t length, double f)
{
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < length; ++n)
        sum += (double) a.at (from + n, channel) * std::polar (1.0, -2.0 * pi * f * (double) n / rate);
    return 20.0 * std::log10 (2.0 * std::abs (sum) / (double) length);
}

/** The input through a chain of sox's cookbook filters. */
Audio throughSox (const TempFolder& folder, const Audio& input, const std::string& chain)
{
    EXPECT_TRUE (writeWav (folder / "sox-in.wav", input));
    std::vector<std::string> args { "-D", "-V1", folder / "sox-in.wav", folder / "sox-out.wav" };
    std::string effect;
    for (const char c : chain + " ")
    {
        if (c != ' ')
            effect += c;
        else if (! effect.empty())
            args.push_back (effect), effect.clear();
    }
    const auto r = runProgram ("/usr/bin/sox", args, folder);
    EXPECT_EQ (r.exitCode, 0) << "sox (apt-get install sox): " << r.err;
    return readWav (folder / "sox-out.wav");
}

struct LevelCase
{
    std::string settings; // the slot's settings after the id, the same at both speeds
    const char* ips;
    const char* chain;
    double frequency;
};
} // namespace

TEST (FerrowThroughBinary, HeadBumpLevelsMatchTheSameChainsInSox)
{
    // 3 s sines: the last second (whole periods of every frequency) is measured once the
    // 4 Hz high-pass and the tubes' slow poles have settled.
    const LevelCase cases[] = {
        { "", "1", fifteenIps, 16.0 },
        { "", "1", fifteenIps, 82.0 },
        { ":qxoversampling=3", "3", thirtyIps, 55.0 },
        { ":qxoversampling=3", "3", thirtyIps, 230.0 },
    };

    for (const auto& c : cases)
    {
        TempFolder folder;
        const auto input = stereoSineDb (-30.0, c.frequency, 3.0);
        const auto at = renderRack (folder, uri, std::string ("FerrowTape:ips=") + c.ips + c.settings, input, preroll);
        const auto reference = renderRack (folder, uri, "FerrowTape:ips=0" + c.settings, input, preroll);
        ASSERT_EQ (at.audio.frames(), input.frames());
        ASSERT_EQ (reference.audio.frames(), input.frames());

        const auto soxAt = throughSox (folder, input, c.chain);
        const auto soxReference = throughSox (folder, input, allPassOnly);
        ASSERT_EQ (soxAt.frames(), input.frames());

        const std::size_t from = 2 * rate, length = rate;
        const double expected = fundamentalDb (soxAt, 0, from, length, c.frequency)
            - fundamentalDb (soxReference, 0, from, length, c.frequency);
        for (int channel = 0; channel < 2; ++channel)
        {
            const double measured = fundamentalDb (at.audio, channel, from, length, c.frequency)
                - fundamentalDb (reference.audio, channel, from, length, c.frequency);
            std::printf ("ips %s%s at %.0f Hz, channel %d: %+.3f dB (sox %+.3f dB)\n", c.ips, c.settings.c_str(),
                         c.frequency, channel, measured, expected);
            EXPECT_NEAR (measured, expected, 0.1) << "ips " << c.ips << c.settings << " at " << c.frequency << " Hz";
        }
    }
}

TEST (FerrowThroughBinary, LatencyPortEqualsTheMeasuredDelayOfAnImpulse)
{
    for (const std::string settings : { "ips=1", "ips=3:qxoversampling=3", "ips=2:qxoversampling=1" })
    {
        TempFolder folder;
        Audio input { 2, rate, std::vector<float> ((std::size_t) rate / 2 * 2, 0.0f) };
        const std::size_t start = 4800;
        input.samples[2 * start] = input.samples[2 * start + 1] = 0.1f;

        const auto out = renderRack (folder, uri, "FerrowTape:" + settings, input, preroll);
        ASSERT_EQ (out.audio.frames(), input.frames());

        // The networks' direct path carries the impulse almost whole: the correlation peaks there.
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

        std::printf ("%s: latency port %ld, impulse delay %.2f\n", settings.c_str(), out.latency, delay);
        EXPECT_GE (delay, (double) out.latency - 0.05) << settings;
        EXPECT_LT (delay, (double) out.latency + 1.0) << settings;
        if (settings.find ("qxoversampling") == std::string::npos)
        {
            EXPECT_EQ (out.latency, 0);
        }
        else
        {
            EXPECT_GT (out.latency, 0) << settings;
        }
    }
}

TEST (FerrowThroughBinary, SavedSpeedRestoresAndPlaysFromTheStart)
{
    // A short preroll: the module is in its slot for well under the 240 ms a fade down and up
    // would take, so a restored speed that arrived as a change would show as a dip here.
    constexpr int shortPreroll = rate / 50;
    TempFolder folder;
    const auto input = stereoSineDb (-30.0, 55.0, 1.6);

    const auto saved =
        renderRack (folder, uri, "FerrowTape:ips=3", input, shortPreroll, { "--state-out", folder / "session" });
    ASSERT_EQ (saved.audio.frames(), input.frames());

    ASSERT_TRUE (writeWav (folder / "in.wav", input));
    const auto r = runTool ({ "--state-in", folder / "session", "--preroll", std::to_string (shortPreroll), uri,
                              folder / "in.wav", folder / "restored.wav" },
                            folder);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto restored = readWav (folder / "restored.wav");
    ASSERT_EQ (restored.frames(), input.frames());

    EXPECT_EQ (restored.samples, saved.audio.samples) << "the restored session plays as the saved one";

    // From 50 ms on the level is already the steady level of 30 ips (11 periods of 55 Hz each).
    const std::size_t window = rate / 5;
    const double steady = fundamentalDb (restored, 0, (std::size_t) rate, window, 55.0);
    const double early = fundamentalDb (restored, 0, rate / 20, window, 55.0);
    EXPECT_NEAR (early, steady, 0.25) << "early " << early << " dB, steady " << steady << " dB";

    // And it is the 30 ips curve: against 3.75 ips, the same lift as in sox.
    const auto reference = renderRack (folder, uri, "FerrowTape:ips=0", input, shortPreroll);
    const auto soxAt = throughSox (folder, input, thirtyIps);
    const auto soxReference = throughSox (folder, input, allPassOnly);
    const double expected = fundamentalDb (soxAt, 0, (std::size_t) rate, window, 55.0)
        - fundamentalDb (soxReference, 0, (std::size_t) rate, window, 55.0);
    EXPECT_NEAR (steady - fundamentalDb (reference.audio, 0, (std::size_t) rate, window, 55.0), expected, 0.1);
}

#endif
