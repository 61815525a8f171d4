// The passive equaliser through the real plug-in binary: calderwyn-render builds a rack
// holding it. The high boost on white noise peaks at its switched frequency by its full gain
// (Welch estimate of output over input), the low boost lifts a low tone by the cookbook
// shelf's gain, and at every oversampling factor the latency port equals the delay of an
// impulse.
#ifdef CALDERWYN_RENDER_EXECUTABLE

#include "tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

using namespace calderwyn::test;

namespace
{
const std::string uri = "urn:zentrivo:calderwyn";
constexpr int rate = 48000;
constexpr double pi = 3.141592653589793238;
constexpr int preroll = rate * 3 / 10;

// This returns the mean square over [from, to) in dB, so to must exceed from.
double rmsDb (const Audio& a, int channel, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += (double) a.at (n, channel) * a.at (n, channel);
    return 10.0 * std::log10 (sum / (double) (to - from));
}

/** Welch power at f: Hann-windowed segments of `length`, half overlapping, averaged. */
double welchPower (const Audio& a, int channel, std::size_t from, double f, std::size_t length = 4096)
{
    // Segments step by length/2 for as long as a whole segment fits. With 96000 frames, from =
    // 4800 and length = 4096 there are 43 of them, and at least one must fit.
    double total = 0.0;
    int segments = 0;
    for (std::size_t start = from; start + length <= a.frames(); start += length / 2, ++segments)
    {
        std::complex<double> sum = 0.0;
        for (std::size_t n = 0; n < length; ++n)
        {
            // w is the Hann window, and f is evaluated directly rather than at a DFT bin, so any
            // frequency can be probed.
            const double w = 0.5 - 0.5 * std::cos (2.0 * pi * (double) n / (double) length);
            sum += w * (double) a.at (start + n, channel) * std::polar (1.0, -2.0 * pi * f * (double) n / rate);
        }
        total += std::norm (sum);
    }
    // The result is the mean of |sum|² over the segments; dividing output by input cancels the
    // window's scale.
    return total / segments;
}

/** The cookbook low shelf's gain in dB at f. */
double lowShelfDb (double f0, double q, double gainDb, double f)
{
    // This is the same cookbook low-shelf form with A = 10^(g/40); the ratio of the two quadratics
    // is evaluated at z = e^(−j2πf/rate).
    const double A = std::pow (10.0, gainDb / 40.0), w0 = 2.0 * pi * f0 / rate, c = std::cos (w0);
    const double s = std::sqrt (A) * std::sin (w0) / q;
    const double b0 = A * ((A + 1) - (A - 1) * c + s), b1 = 2 * A * ((A - 1) - (A + 1) * c),
                 b2 = A * ((A + 1) - (A - 1) * c - s), a0 = (A + 1) + (A - 1) * c + s,
                 a1 = -2 * ((A - 1) + (A + 1) * c), a2 = (A + 1) + (A - 1) * c - s;
    const auto z1 = std::polar (1.0, -2.0 * pi * f / rate), z2 = z1 * z1;
    return 20.0 * std::log10 (std::abs ((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2)));
}
} // namespace

TEST (VeldorThroughBinary, HighBoostOnWhiteNoisePeaksAtItsFrequencyByTwentyDecibels)
{
    TempFolder folder;
    const std::size_t frames = (std::size_t) rate * 2;
    Audio input { 2, rate, std::vector<float> (frames * 2) };
    // A fixed seed makes every run use the same noise.
    std::mt19937 random (24);
    std::normal_distribution<float> noise (0.0f, 0.01f); // -40 dBFS rms: the transformer stays linear
    for (auto& s : input.samples)
        s = noise (random);

    const auto out = renderRack (folder, uri, "Veldor:highboost=10:kcs=3", input, preroll);
    ASSERT_EQ (out.audio.frames(), input.frames());

    // Analysis starts 4800 frames (0.1 s) in.
    const std::size_t from = (std::size_t) rate / 10;
    double peakDb = -1000.0, peakAt = 0.0;
    // The sweep covers 6 to 10 kHz in 10 Hz steps, 401 probes in all, and keeps the frequency with
    // the largest output-over-input power ratio.
    for (double f = 6000.0; f <= 10000.0; f += 10.0)
    {
        const double db = 10.0 * std::log10 (welchPower (out.audio, 0, from, f) / welchPower (input, 0, from, f));
        if (db > peakDb)
            peakDb = db, peakAt = f;
    }

    const double at7994 =
        10.0 * std::log10 (welchPower (out.audio, 0, from, 7994.11) / welchPower (input, 0, from, 7994.11));
    std::printf ("peak %.2f dB at %.0f Hz; %.2f dB at 7994.11 Hz\n", peakDb, peakAt, at7994);
    EXPECT_NEAR (peakAt, 7994.11, 150.0);
    // At 7994.11 Hz itself the ratio must come within 0.5 dB of 20 dB, and the swept peak must
    // fall within 150 Hz of that frequency.
    EXPECT_NEAR (at7994, 20.0, 0.5);
}

TEST (VeldorThroughBinary, LowBoostLiftsFortyHertzByTheShelfGain)
{
    TempFolder folder;
    const auto input = stereoSineDb (-30.0, 40.0, 1.5);
    const auto flat = renderRack (folder, uri, "Veldor", input, preroll);
    const auto boosted = renderRack (folder, uri, "Veldor:lowboost=10:cps=3", input, preroll);
    ASSERT_EQ (boosted.audio.frames(), input.frames());

    const auto from = input.frames() / 2;
    // Both levels are taken on channel 0 over the second half, so the difference is the shelf's
    // lift alone.
    const double lift = rmsDb (boosted.audio, 0, from, input.frames()) - rmsDb (flat.audio, 0, from, input.frames());
    // The closed form here uses corner 234.79 Hz, q 0.45 and 16.56 dB, evaluated at 40 Hz.
    EXPECT_NEAR (lift, lowShelfDb (234.79, 0.45, 16.56, 40.0), 0.5);
}

TEST (VeldorThroughBinary, LatencyPortEqualsTheMeasuredDelayOfAnImpulseAtEveryFactor)
{
    for (int index = 0; index <= 3; ++index)
    {
        TempFolder folder;
        Audio input { 2, rate, std::vector<float> ((std::size_t) rate / 2 * 2, 0.0f) };
        const std::size_t start = 4800;
        // This impulse is 0.1, ten times the one in the equaliser latency tests.
        input.samples[2 * start] = input.samples[2 * start + 1] = 0.1f;

        const auto out = renderRack (folder, uri, "Veldor:qxoversampling=" + std::to_string (index), input, preroll);
        ASSERT_EQ (out.audio.frames(), input.frames());

        // The equaliser is minimum phase, so the correlation peak sits on the direct path.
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
        // Parabolic interpolation is skipped when the peak lies on either edge of the lag range.
        if (best > 0 && best + 1 < maxLag)
        {
            const double a = xcorr[(size_t) best - 1], b = xcorr[(size_t) best], c = xcorr[(size_t) best + 1];
            const double d = a - 2.0 * b + c;
            if (d != 0.0)
                delay += 0.5 * (a - c) / d;
        }

        EXPECT_GE (delay, (double) out.latency - 0.05) << "index " << index;
        EXPECT_LT (delay, (double) out.latency + 1.0) << "index " << index;
        // Index 0 must report no latency; every higher index must report some.
        if (index == 0)
            EXPECT_EQ (out.latency, 0);
        else
            EXPECT_GT (out.latency, 0) << "index " << index;
    }
}

#endif
