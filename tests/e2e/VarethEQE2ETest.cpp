// The four-band passive-style equaliser through the real plug-in binary: calderwyn-render
// builds a rack holding it. Low sines (-20 dBFS; the transformer after the equaliser is
// linear there) change level by the closed form of the band sums, and at 8x the latency port
// equals the delay of an impulse.
#ifdef CALDERWYN_RENDER_EXECUTABLE

#include "tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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

struct Row
{
    int type;
    double f, q, g;
};

/** Cookbook low shelf (7), high shelf with the matched alpha (8), matched-z peak (6) at f. */
Complex biquad (const Row& r, double at)
{
    // A is the square root of the linear gain, 10^(g/40); for example, g = 15.086552 gives A ≈
    // 2.383, so that section's full shelf gain is A² ≈ 5.68.
    const double w0 = 2.0 * pi * r.f / rate, A = std::pow (10.0, r.g / 40.0);
    const double cs = std::cos (w0), sn = std::sin (w0);
    double b0, b1, b2, a0, a1, a2;
    if (r.type == 7)
    {
        // Low shelf, type 7: beta = √A·sin(w0)/q, with the b and a terms in cookbook low-shelf
        // form; a0 is kept and divided out at the end rather than normalised here.
        const double beta = std::sqrt (A) * sn / r.q;
        b0 = A * ((A + 1) - (A - 1) * cs + beta);
        b1 = 2 * A * ((A - 1) - (A + 1) * cs);
        b2 = A * ((A + 1) - (A - 1) * cs - beta);
        a0 = (A + 1) + (A - 1) * cs + beta;
        a1 = -2 * ((A - 1) + (A + 1) * cs);
        a2 = (A + 1) + (A - 1) * cs - beta;
    }
    else if (r.type == 8)
    {
        // High shelf, type 8: beta is built from q through t, a ratio of tangents of w0/2 scaled
        // by (e − c), where the low shelf uses sn/q directly.
        const double c = 1.0 / (2.0 * r.q), e = std::sqrt (1.0 + c * c);
        const double t = std::tan (w0 / 2.0 * (e - c)) / std::tan (w0 / 2.0);
        const double beta = 2.0 * std::sqrt (A) * sn * (1.0 / (2.0 * t) - t / 2.0);
        b0 = A * ((A + 1) + (A - 1) * cs + beta);
        b1 = -2 * A * ((A - 1) + (A + 1) * cs);
        b2 = A * ((A + 1) + (A - 1) * cs - beta);
        a0 = (A + 1) - (A - 1) * cs + beta;
        a1 = 2 * ((A - 1) - (A + 1) * cs);
        a2 = (A + 1) - (A - 1) * cs - beta;
    }
    else
    {
        // Any type other than 7 or 8 is the matched-z peak: the poles sit at radius r0, and u uses
        // cos when t ≤ 1 and cosh when t > 1, which keeps the square root real in both cases.
        const double r0 = std::exp (-w0 / (2.0 * r.q * A)), t = 1.0 / (4.0 * A * A * r.q * r.q);
        const double u = t <= 1.0 ? std::cos (w0 * std::sqrt (1.0 - t)) : std::cosh (w0 * std::sqrt (t - 1.0));
        a0 = 1.0;
        a1 = -2.0 * r0 * u;
        a2 = r0 * r0;
        // A0 and A1 are the squared denominator at z = 1 and z = −1, and G2 = A⁴. The numerator
        // b0, b1 and b2 is solved back from R1, R2 and B0 to B2. Division by p1 = sin²(w0/2) needs
        // f > 0, which the 3 Hz clamp in cascade gives.
        const double A0 = std::pow (1 + a1 + a2, 2), A1 = std::pow (1 - a1 + a2, 2), A2 = -4 * a2;
        const double p1 = std::pow (std::sin (w0 / 2), 2), p0 = 1 - p1, p2 = 4 * p0 * p1, G2 = std::pow (A, 4);
        const double R1 = (A0 * p0 + A1 * p1 + A2 * p2) * G2, R2 = (-A0 + A1 + 4 * (p0 - p1) * A2) * G2;
        const double B0 = A0, B2 = (R1 - R2 * p1 - B0) / (4 * p1 * p1), B1 = R2 + B0 + 4 * (p1 - p0) * B2;
        b1 = 0.5 * ((1 + a1 + a2) - std::sqrt (B1));
        const double W = (1 + a1 + a2) - b1;
        b0 = 0.5 * (W + std::sqrt (W * W + B2));
        b2 = -B2 / (4 * b0);
    }
    // H is evaluated on the unit circle at the test frequency; for example, at = 12000 gives z1 =
    // −j.
    const Complex z1 = std::polar (1.0, -2.0 * pi * at / rate), z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
}

// rows is taken by value, so scaling each copy's frequency and gain leaves the caller's table
// unchanged. The result is the product of all sections.
Complex cascade (std::vector<Row> rows, float factor, double sign, double at)
{
    Complex h = 1.0;
    for (auto r : rows)
    {
        // factor moves every row's frequency and the clamp keeps it in 3 to 12000 Hz. For example,
        // 802.036 × f3 ≈ 7752 Hz, well inside that range.
        r.f = (double) std::clamp ((float) r.f * factor, 3.0f, 12000.0f);
        // A sign of −1 flips every section's gain, which mirrors the boost table into a cut.
        r.g *= sign;
        h *= biquad (r, at);
    }
    return h;
}
} // namespace

TEST (VarethEQThroughBinary, SinesChangeLevelByTheClosedForm)
{
    // db1 +1 at bandwidth 100: band 1's low shelf, setting 2 step 4 alone. db3 -0.5 with the
    // shelf switch on: band 3's high shelf, setting 1, step 2 mirrored. Default frequencies. The
    // rows as modules/eq/VarethEQData.cpp holds them (setting 2 step 4 of the low shelf is fitted).
    const float f1 = (150.0f - 22.0f) * 6.76f / 978.0f + 0.12f;
    // With the default 1500 Hz, f3 ≈ 9.665; with 150 Hz, f1 above comes to ≈ 1.0047.
    const float f3 = (1500.0f - 220.0f) * 62.92f / 9780.0f + 1.43f;
    const std::vector<Row> low24 = { { 7, 2322.679f, 0.539843f, 2.619549f },
                                     { 7, 95.190f, 0.551206f, 15.086552f },
                                     { 6, 854.290f, 0.871239f, -0.628546f },
                                     { 6, 182.169f, 0.384858f, -12.460329f } };
    const std::vector<Row> high12 = { { 8, 41.429f, 0.575539f, 1.771157f }, { 8, 802.036f, 0.558692f, 5.935627f } };

    for (const double f : { 60.0, 250.0, 1000.0, 4000.0, 12000.0 })
    {
        TempFolder folder;
        const auto input = stereoSineDb (-20.0, f, 1.0);
        const auto flat = renderRack (folder, uri, "VarethEQ", input, preroll);
        const auto set = renderRack (folder, uri, "VarethEQ:db1=1:bandwidth1=100:db3=-0.5:shelf3=1", input, preroll);
        ASSERT_EQ (set.audio.frames(), input.frames());

        // The bands add in parallel: each contributes its deviation from unity, so H = 1 + (H1 −
        // 1) + (H3 − 1), not a product.
        const Complex h = 1.0 + (cascade (low24, f1, 1.0, f) - 1.0) + (cascade (high12, f3, -1.0, f) - 1.0);
        const double expected = 20.0 * std::log10 (std::abs (h));
        const auto from = input.frames() / 2;
        for (int channel = 0; channel < 2; ++channel)
        {
            // Subtracting the flat render's level leaves only what the band settings add, measured
            // on the second half of the tone.
            const double change =
                toneLevelDb (set.audio, channel, f, from) - toneLevelDb (flat.audio, channel, f, from);
            std::printf ("%.0f Hz channel %d: %+.3f dB (closed form %+.3f dB)\n", f, channel, change, expected);
            EXPECT_NEAR (change, expected, 0.1) << f << " Hz, channel " << channel;
        }
    }
}

TEST (VarethEQThroughBinary, LatencyPortEqualsTheMeasuredDelayOfAnImpulseAt8x)
{
    TempFolder folder;
    // The input is 24000 stereo frames of silence with a single 0.01 impulse at frame 4800 on both
    // channels.
    Audio input { 2, rate, std::vector<float> ((std::size_t) rate / 2 * 2, 0.0f) };
    const std::size_t start = 4800;
    input.samples[2 * start] = input.samples[2 * start + 1] = 0.01f;

    const auto out = renderRack (folder, uri, "VarethEQ:qxoversampling=3", input, preroll);
    ASSERT_EQ (out.audio.frames(), input.frames());

    constexpr int maxLag = 400;
    std::vector<double> xcorr (maxLag, 0.0);
    // Because the input is one impulse, xcorr[lag] is just 0.01 × out[4800 + lag]; 400 lags bound
    // the delay that can be found.
    for (int lag = 0; lag < maxLag; ++lag)
        for (std::size_t n = 0; n + (std::size_t) lag < input.frames(); ++n)
            xcorr[(size_t) lag] += (double) input.at (n, 0) * out.audio.at (n + (std::size_t) lag, 0);

    int best = 0;
    for (int lag = 1; lag < maxLag; ++lag)
        if (std::abs (xcorr[(size_t) lag]) > std::abs (xcorr[(size_t) best]))
            best = lag;

    double delay = best;
    // A parabola through the peak and its two neighbours gives the fractional delay. For example,
    // a = 0.2, b = 1 and c = 0.6 give d = −1.2 and add 0.167.
    if (best > 0 && best + 1 < maxLag)
    {
        const double a = xcorr[(size_t) best - 1], b = xcorr[(size_t) best], c = xcorr[(size_t) best + 1];
        const double d = a - 2.0 * b + c;
        if (d != 0.0)
            delay += 0.5 * (a - c) / d;
    }

    std::printf ("8x: latency port %ld, measured delay %.2f\n", out.latency, delay);
    EXPECT_GT (out.latency, 0);
    // The measured delay may sit up to 0.05 below the reported latency and anything under one
    // sample above it.
    EXPECT_GE (delay, (double) out.latency - 0.05);
    EXPECT_LT (delay, (double) out.latency + 1.0);
}

#endif
