// The stepped seven-band equaliser through the real plug-in binary: calderwyn-render builds a
// rack holding it. Low sines (-40 dBFS, where the transformer after the equaliser is linear
// and scale-invariant) change level by the closed-form response of the banks, and at every
// oversampling factor the latency port equals the delay of an impulse.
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

/** The matched-z peak with its gain-proportional Q (minimum 0.1) at f. */
Complex peak (double f0, double middleQ, double maximumQ, double gainForMaximumQ, double db, double f)
{
    const double skew = std::log (0.5) / std::log ((middleQ - 0.1) / (maximumQ - 0.1));
    const double q = 0.1 + (maximumQ - 0.1) * std::pow (std::min (1.0, std::abs (db) / gainForMaximumQ), 1.0 / skew);
    const double A = std::pow (10.0, db / 40.0), w0 = 2.0 * pi * f0 / rate;
    const double r = std::exp (-w0 / (2.0 * q * A)), t = 1.0 / (4.0 * A * A * q * q);
    const double u = t <= 1.0 ? std::cos (w0 * std::sqrt (1.0 - t)) : std::cosh (w0 * std::sqrt (t - 1.0));
    const double a1 = -2.0 * r * u, a2 = r * r;
    const double A0 = std::pow (1 + a1 + a2, 2), A1 = std::pow (1 - a1 + a2, 2), A2 = -4 * a2;
    const double p1 = std::pow (std::sin (w0 / 2), 2), p0 = 1 - p1, p2 = 4 * p0 * p1, G2 = std::pow (A, 4);
    const double R1 = (A0 * p0 + A1 * p1 + A2 * p2) * G2, R2 = (-A0 + A1 + 4 * (p0 - p1) * A2) * G2;
    const double B0 = A0, B2 = (R1 - R2 * p1 - B0) / (4 * p1 * p1), B1 = R2 + B0 + 4 * (p1 - p0) * B2;
    const double b1 = 0.5 * ((1 + a1 + a2) - std::sqrt (B1)), W = (1 + a1 + a2) - b1;
    const double b0 = 0.5 * (W + std::sqrt (W * W + B2)), b2 = -B2 / (4 * b0);
    const Complex z1 = std::polar (1.0, -2.0 * pi * f / rate), z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}
} // namespace

TEST (TesselEQThroughBinary, LowSinesChangeLevelByTheClosedForm)
{
    // band800 (+8, bank A) and band2000 (-4, bank B) sit in different banks: in series.
    // Output gain -2 dB.
    for (const double f : { 836.99, 1300.0, 2155.66 })
    {
        TempFolder folder;
        const auto input = stereoSineDb (-40.0, f, 1.0);
        const auto flat = renderRack (folder, uri, "TesselEQ", input, preroll);
        const auto set = renderRack (folder, uri, "TesselEQ:band800=8:band2000=-4:gain=-2", input, preroll);
        ASSERT_EQ (set.audio.frames(), input.frames());

        const auto from = input.frames() / 2;
        const double expected = 20.0
                * std::log10 (std::abs (peak (836.99, 0.43, 0.9, 8.05, 8.0, f)
                                        * peak (2155.66, 0.45, 0.94, 8.21, -4.0, f)))
            - 2.0;
        for (int channel = 0; channel < 2; ++channel)
        {
            const double change =
                toneLevelDb (set.audio, channel, f, from) - toneLevelDb (flat.audio, channel, f, from);
            std::printf ("%.2f Hz channel %d: %+.3f dB (closed form %+.3f dB)\n", f, channel, change, expected);
            EXPECT_NEAR (change, expected, 0.1) << f << " Hz, channel " << channel;
        }
    }
}

TEST (TesselEQThroughBinary, LatencyPortEqualsTheMeasuredDelayOfAnImpulse)
{
    for (const int index : { 0, 1, 2, 3 })
    {
        TempFolder folder;
        Audio input { 2, rate, std::vector<float> ((std::size_t) rate / 2 * 2, 0.0f) };
        const std::size_t start = 4800;
        input.samples[2 * start] = input.samples[2 * start + 1] = 0.01f;

        const auto out = renderRack (folder, uri, "TesselEQ:qxoversampling=" + std::to_string (index), input, preroll);
        ASSERT_EQ (out.audio.frames(), input.frames());

        // At 0 dB the equaliser is the DC blocker alone: the correlation peak is the direct path.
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
