// The channel strip through the real plug-in binary: calderwyn-render builds a rack holding
// it. Low sines (-40 dBFS, where the transformer after the equaliser is linear and
// scale-invariant) change level by the closed-form response of the shelf pairs and the output
// level, and at every oversampling factor the latency port equals the delay of an impulse.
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
using Complex = std::complex<double>;

Complex response (const double (&c)[6], double f)
{
    const Complex z1 = std::polar (1.0, -2.0 * pi * f / rate), z2 = z1 * z1;
    return (c[0] + c[1] * z1 + c[2] * z2) / (c[3] + c[4] * z1 + c[5] * z2);
}

/** The cookbook low shelf with Q at f. */
Complex lowShelf (double f0, double q, double db, double f)
{
    const double A = std::pow (10.0, db / 40.0), w0 = 2.0 * pi * f0 / rate, cs = std::cos (w0);
    const double beta = std::sqrt (A) * std::sin (w0) / q;
    const double c[6] { A * ((A + 1) - (A - 1) * cs + beta), 2 * A * ((A - 1) - (A + 1) * cs),
                        A * ((A + 1) - (A - 1) * cs - beta), (A + 1) + (A - 1) * cs + beta,
                        -2 * ((A - 1) + (A + 1) * cs),       (A + 1) + (A - 1) * cs - beta };
    return response (c, f);
}

/** The cookbook high shelf with the bandwidth-matched alpha (the band's lower half-power edge
    where the analogue prototype puts it) at f. */
Complex matchedHighShelf (double f0, double q, double db, double f)
{
    const double A = std::pow (10.0, db / 40.0), w0 = 2.0 * pi * f0 / rate, cs = std::cos (w0);
    const double k = 1.0 / (2.0 * q), e = std::sqrt (1.0 + k * k);
    const double t = std::tan (w0 / 2.0 * (e - k)) / std::tan (w0 / 2.0);
    const double beta = 2.0 * std::sqrt (A) * std::sin (w0) * (1.0 / (2.0 * t) - t / 2.0);
    const double c[6] { A * ((A + 1) + (A - 1) * cs + beta), -2 * A * ((A - 1) + (A + 1) * cs),
                        A * ((A + 1) + (A - 1) * cs - beta), (A + 1) - (A - 1) * cs + beta,
                        2 * ((A - 1) - (A + 1) * cs),        (A + 1) - (A - 1) * cs - beta };
    return response (c, f);
}
} // namespace

TEST (QuonThroughBinary, LowSinesChangeLevelByTheClosedForm)
{
    // "low" 10: boost shelf +16.56 dB at 234.79 x 0.66 Hz (Q 0.45) and cut shelf -20.32 dB at
    // 432.23 x 0.66 Hz (Q 0.43). "high" -10: shape -0.6, the tables at 0.6: boost 10.88 x 0.2 dB
    // at (22000 - 384.17 x 0.66) x 0.03 Hz (Q 0.485), cut -12.22 x 0.8 dB at
    // (22000 - 818.15 x 0.66) x 0.03 Hz (Q 0.47), weight 1. "level" -6.
    for (const double f : { 60.0, 155.0, 285.0, 650.0, 5000.0 })
    {
        TempFolder folder;
        const auto input = stereoSineDb (-40.0, f, 1.0);
        const auto flat = renderRack (folder, uri, "ChannelQuon", input, preroll);
        const auto set = renderRack (folder, uri, "ChannelQuon:low=10:high=-10:level=-6", input, preroll);
        ASSERT_EQ (set.audio.frames(), input.frames());

        const Complex low = lowShelf (234.79 * 0.66, 0.45, 16.56, f) + lowShelf (432.23 * 0.66, 0.43, -20.32, f) - 1.0;
        const Complex high = matchedHighShelf ((22000.0 - 384.17 * 0.66) * 0.03, 0.485, 10.88 * 0.2, f)
            + matchedHighShelf ((22000.0 - 818.15 * 0.66) * 0.03, 0.47, -12.22 * 0.8, f) - 1.0;
        const double expected = 20.0 * std::log10 (std::abs (low * high)) - 6.0;

        const auto from = input.frames() / 2;
        for (int channel = 0; channel < 2; ++channel)
        {
            const double change =
                toneLevelDb (set.audio, channel, f, from) - toneLevelDb (flat.audio, channel, f, from);
            std::printf ("%.0f Hz channel %d: %+.3f dB (closed form %+.3f dB)\n", f, channel, change, expected);
            EXPECT_NEAR (change, expected, 0.1) << f << " Hz, channel " << channel;
        }
    }
}

TEST (QuonThroughBinary, LatencyPortEqualsTheMeasuredDelayOfAnImpulse)
{
    for (const int index : { 0, 1, 2, 3 })
    {
        TempFolder folder;
        Audio input { 2, rate, std::vector<float> ((std::size_t) rate / 2 * 2, 0.0f) };
        const std::size_t start = 4800;
        input.samples[2 * start] = input.samples[2 * start + 1] = 0.01f;

        const auto out =
            renderRack (folder, uri, "ChannelQuon:qxoversampling=" + std::to_string (index), input, preroll);
        ASSERT_EQ (out.audio.frames(), input.frames());

        // Flat, the 80 Hz all-pass's first sample (1 - alpha) / (1 + alpha) dominates its response.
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

        std::printf ("%dx: latency port %ld, measured delay %.2f\n", 1 << index, out.latency, delay);
        EXPECT_GE (delay, (double) out.latency - 0.05) << "index " << index;
        EXPECT_LT (delay, (double) out.latency + 1.0) << "index " << index;
        if (index == 0)
            EXPECT_EQ (out.latency, 0);
        else
            EXPECT_GT (out.latency, 0);
    }
}

#endif
