// The four-band passive-style equaliser. Its responses are checked against the closed forms
// of its filters written out here (the cookbook low shelf, the high shelf with the matched
// alpha, the matched peak) and its mixing rules, against sox for the low shelf, and the fitted
// shelf cascades against the targets they were fitted to. Then the clearing of histories that
// start running again, unsafe positions, and the whole module through the registry.
#include "ModuleTestSupport.h"

#include "dsp/VarethEQ.h"
#include "modules/eq/VarethEQData.h"
#include "modules/eq/VarethProcessor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <thread>

using namespace calderwyn::test::modules;
using ModellingDSP::ZentrivoDSP::VarethCascadeData;
using ModellingDSP::ZentrivoDSP::VarethEQMono;
using ModellingDSP::ZentrivoDSP::VarethSetData;
using ViduZuvodari2::VarethProcessor;
namespace Data = ViduZuvodari2::VarethEQData;

namespace
{
using Complex = std::complex<double>;

// One filter of a stored cascade, read from five consecutive values by rowsOf; the fifth value of
// each group is not read here.
struct Row
{
    // In biquad, 7 selects the low shelf and 8 the high shelf; every other code, 6 included, takes
    // the matched peak branch.
    int type;
    // Frequency in Hz, quality, and gain in dB.
    double f, q, g;
};

/** One biquad of the data, closed form, at frequency `at` (Hz) and rate fs. */
Complex biquad (const Row& r, double at, double fs)
{
    // A 0 dB row is taken as exactly flat whatever its type, without evaluating any coefficients.
    if (r.g == 0.0)
        return 1.0;
    // A is the square root of the linear gain, so g = 6 dB gives A = 10^0.15 ≈ 1.413 and A² ≈ 2 in
    // amplitude.
    const double w0 = 2.0 * pi * r.f / fs, A = std::pow (10.0, r.g / 40.0);
    const double cs = std::cos (w0), sn = std::sin (w0);
    double b0, b1, b2, a0, a1, a2;
    // Summing the coefficients (z = 1) reduces the ratio to 4A²(1 − cs) / 4(1 − cs) = A², so the
    // shelf reaches its full gain g at DC.
    if (r.type == 7) // cookbook low shelf
    {
        const double beta = std::sqrt (A) * sn / r.q;
        b0 = A * ((A + 1) - (A - 1) * cs + beta);
        b1 = 2 * A * ((A - 1) - (A + 1) * cs);
        b2 = A * ((A + 1) - (A - 1) * cs - beta);
        a0 = (A + 1) + (A - 1) * cs + beta;
        a1 = -2 * ((A - 1) + (A + 1) * cs);
        a2 = (A + 1) + (A - 1) * cs - beta;
    }
    else if (r.type == 8) // high shelf, alpha matched at the lower band edge
    {
        // e − c is the lower band edge over the centre for a band of quality q; for q = 0.5, c =
        // 1, e = √2 and the edge sits at about 0.414 × f. t compares its prewarped tangent with
        // the centre's, and beta is built from t instead of from q directly.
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
    else // matched-z peak, numerator matched at DC, Nyquist and the centre
    {
        // The poles come from the analogue pole pair: radius r0 and angle term u. When t ≤ 1 the
        // poles are complex and u is a cosine; otherwise they are real and u is a hyperbolic
        // cosine. For example, q = 0.7 and A = 1 give t ≈ 0.51, the cosine branch.
        const double r0 = std::exp (-w0 / (2.0 * r.q * A)), t = 1.0 / (4.0 * A * A * r.q * r.q);
        const double u = t <= 1.0 ? std::cos (w0 * std::sqrt (1.0 - t)) : std::cosh (w0 * std::sqrt (t - 1.0));
        a0 = 1.0;
        a1 = -2.0 * r0 * u;
        a2 = r0 * r0;
        // A0, A1 and A2 express the denominator's squared magnitude in the basis 1 − s, s and 4s(1
        // − s), where s is sin² of half the evaluation angle; G2 = A⁴ is the target power gain, so
        // 10 dB gives 10.
        const double A0 = std::pow (1 + a1 + a2, 2), A1 = std::pow (1 - a1 + a2, 2), A2 = -4 * a2;
        const double p1 = std::pow (std::sin (w0 / 2), 2), p0 = 1 - p1, p2 = 4 * p0 * p1, G2 = std::pow (A, 4);
        const double R1 = (A0 * p0 + A1 * p1 + A2 * p2) * G2, R2 = (-A0 + A1 + 4 * (p0 - p1) * A2) * G2;
        // B0 = A0 makes the numerator's squared magnitude equal the denominator's at DC, which
        // gives unit gain there; B1 and B2 follow from the conditions at the centre.
        const double B0 = A0, B2 = (R1 - R2 * p1 - B0) / (4 * p1 * p1), B1 = R2 + B0 + 4 * (p1 - p0) * B2;
        // Since b0 + b1 + b2 must equal 1 + a1 + a2 (unity at DC), W below is b0 + b2.
        b1 = 0.5 * ((1 + a1 + a2) - std::sqrt (B1));
        const double W = (1 + a1 + a2) - b1;
        // From b0 + b2 = W and b0·b2 = −B2/4, b0 is the larger root of b0² − W·b0 − B2/4 = 0, and
        // b2 follows from the next line.
        b0 = 0.5 * (W + std::sqrt (W * W + B2));
        b2 = -B2 / (4 * b0);
    }
    // z1 is e^(−jω) at the evaluation frequency, so both polynomials are in z⁻¹; at fs/4, z1 = −j
    // and z2 = −1.
    const Complex z1 = std::polar (1.0, -2.0 * pi * at / fs), z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
}

/** The rows of a stored cascade, frequencies times `factor` (kept within 3 Hz .. 12 kHz in
    single precision, as the band does) and gains times `sign`. */
std::vector<Row> rowsOf (const VarethCascadeData& d, float factor = 1.0f, double sign = 1.0)
{
    // Only whole groups of five are read, so a value count of 12 gives two rows and leaves the
    // last two values unread.
    std::vector<Row> rows;
    for (size_t i = 0; i + 5 <= d.numValues; i += 5)
    {
        // The product is formed and clamped in float, as the band does it: 14.199 Hz × 0.12 ≈ 1.70
        // Hz clamps to 3 Hz, which is what FrequencyFactorsAndTheirLimits expects of the sub
        // shelf.
        const float f = std::clamp (d.values[i + 1] * factor, 3.0f, 12000.0f);
        // sign multiplies every row's gain, so −1 turns each boost into a cut of the same size.
        rows.push_back ({ (int) d.values[i], (double) f, (double) d.values[i + 2], (double) d.values[i + 3] * sign });
    }
    return rows;
}

// The product of each row's response; an empty list gives 1.
Complex cascade (const std::vector<Row>& rows, double at, double fs)
{
    Complex h = 1.0;
    for (const auto& r : rows)
        h *= biquad (r, at, fs);
    return h;
}

/** A band's set at knob v (gain) and bandwidth position p, closed form: the step blend of
    each of the two selected settings, then the blend of the settings. */
Complex bandSet (const VarethSetData& set, double v, double p, float factor, double at, double fs)
{
    // A negative knob uses the same steps with every gain negated; only |v| chooses the steps.
    const double sign = v >= 0.0 ? 1.0 : -1.0;
    // Within one setting, c = 4|v| spreads the knob over steps 0 to 4, where step 0 is flat. For
    // example, v = 0.6 gives c = 2.4 and the result 0.6·step 2 + 0.4·step 3; v = 0.125 gives half
    // flat and half step 1.
    auto mixer = [&] (int setting)
    {
        const double c = 4.0 * std::abs (v);
        const int i = std::min (4, (int) c);
        auto step = [&] (int k)
        {
            return k == 0 ? Complex (1.0)
                          : cascade (rowsOf (set.steps[(size_t) setting][(size_t) k - 1], factor, sign), at, fs);
        };
        // When |v| ≥ 1 step 4 is used alone, so step 5 is never asked for.
        return i >= 4 ? step (4) : (1.0 - (c - i)) * step (i) + (c - i) * step (i + 1);
    };
    // The bandwidth works the same way over three settings: p = 0.25 gives c = 0.5, half setting 0
    // and half setting 1; p = 1 gives setting 2 alone. Both blends are of complex responses, not
    // of dB values.
    const double c = 2.0 * p;
    const int i = std::min (2, (int) c);
    return i >= 2 ? mixer (2) : (1.0 - (c - i)) * mixer (i) + (c - i) * mixer (i + 1);
}

/** The response of one channel of the equaliser to a unit impulse. */
std::vector<double> impulseOf (VarethEQMono& eq, int length)
{
    // The equaliser keeps its history between calls, so a clean impulse response needs a freshly
    // reset equaliser.
    std::vector<float> x ((size_t) length, 0.0f);
    x[0] = 1.0f;
    eq.processBlock (x.data(), x.size());
    return { x.begin(), x.end() };
}

// The points are geometric, perOctave to the octave. The small factor keeps hi itself in the list
// despite rounding. For 20 Hz to 20 kHz at 24 per octave this gives 240 points, the last at about
// 19.9 kHz.
std::vector<double> grid (double lo, double hi, int perOctave)
{
    std::vector<double> f;
    for (double v = lo; v <= hi * 1.0000001; v *= std::pow (2.0, 1.0 / perOctave))
        f.push_back (v);
    return f;
}

// The default frequency knobs, bandwidth 0.5 and mix 0. DefaultsPassTheEqualiserFlat requires this
// setup to pass audio bit for bit. Bands 1 and 2 are switched to their bell sets, and reset runs
// after every setting is in place.
VarethEQMono makeEqualiser (double fs)
{
    VarethEQMono eq (Data::lowShelf(), Data::bell(), Data::highShelf());
    const float defaults[4] = { 150.0f, 560.0f, 1500.0f, 3900.0f };
    for (int b = 0; b < 4; ++b)
    {
        eq.band (b).setFrequency (VarethProcessor::frequencyFactor (b, defaults[b]));
        eq.band (b).setBandwidth (0.5f);
        eq.band (b).setInternalMix (0.0f);
    }
    eq.band (1).setShelf (false);
    eq.band (2).setShelf (false);
    eq.reset (fs);
    return eq;
}
} // namespace

//==============================================================================
// The fitted shelf cascades against the targets built from their measured neighbours.

TEST (VarethEQData, FittedShelfCascadesMeetTheirTargetsAndBlendWithTheirNeighbours)
{
    // The shelves are fitted and checked at 44.1 kHz on a 24-per-octave grid.
    constexpr double fs = 44100.0;
    const auto f = grid (20.0, 20000.0, 24);
    using Response = std::vector<Complex>;
    auto response = [&] (const VarethCascadeData& d)
    {
        Response r;
        for (double v : f)
            r.push_back (cascade (rowsOf (d), v, fs));
        return r;
    };
    auto dB = [] (const Response& r, size_t i) { return toDb (std::abs (r[i])); };
    const Response flat (f.size(), 1.0);

    // setting and step address steps[setting][step − 1]; filters is the number of rows the stored
    // cascade must have.
    struct Fitted
    {
        const char* name;
        bool low;
        int setting, step;
        size_t filters;
    };
    const Fitted fitted[] = {
        { "low 1/1", true, 1, 1, 2 },   { "low 1/2", true, 1, 2, 2 },   { "low 1/3", true, 1, 3, 2 },
        { "low 2/2", true, 2, 2, 4 },   { "low 2/3", true, 2, 3, 4 },   { "low 2/4", true, 2, 4, 4 },
        { "high 2/1", false, 2, 1, 2 }, { "high 2/2", false, 2, 2, 3 }, { "high 2/3", false, 2, 3, 3 },
        { "high 2/4", false, 2, 4, 3 },
    };

    // T gives the response of setting s at step k of either shelf, with step 0 flat.
    auto T = [&] (bool low, int s, int k) -> Response
    {
        if (k == 0)
            return flat;
        return response ((low ? Data::lowShelf() : Data::highShelf()).steps[(size_t) s][(size_t) k - 1]);
    };

    for (const auto& c : fitted)
    {
        SCOPED_TRACE (c.name);
        const auto& set = c.low ? Data::lowShelf() : Data::highShelf();
        const auto& data = set.steps[(size_t) c.setting][(size_t) c.step - 1];
        const auto rows = rowsOf (data);
        ASSERT_EQ (rows.size(), c.filters);
        for (const auto& r : rows)
        {
            // A fitted row is either a type-6 cut (gain ≤ 0) or a boost of its own shelf type,
            // with q within 0.03 to 2 and frequency within 3 Hz to 12 kHz.
            EXPECT_TRUE (r.type == 6 || r.type == (c.low ? 7 : 8));
            EXPECT_TRUE (r.type == 6 ? r.g <= 0.0 : r.g >= 0.0);
            EXPECT_GE (r.q, 0.03);
            EXPECT_LE (r.q, 2.0);
            EXPECT_GE (r.f, 3.0);
            EXPECT_LE (r.f, 12000.0);
        }

        const auto fit = response (data);
        double worst = 0.0, sum = 0.0;
        for (size_t i = 0; i < f.size(); ++i)
        {
            double target;
            // For low setting 1, each step adds k/4 of the step-4 difference between settings 1
            // and 0 to setting 0's step, so step 2 adds half of it. Low setting 2 extrapolates
            // 2·T1 − T0 in dB and adds setting 2's step-1 offset from the same extrapolation at
            // step 1. The high shelf uses the plain extrapolation 2·T1 − T0.
            if (c.low && c.setting == 1)
                target = dB (T (true, 0, c.step), i) + c.step / 4.0 * (dB (T (true, 1, 4), i) - dB (T (true, 0, 4), i));
            else if (c.low)
                target = 2.0 * dB (T (true, 1, c.step), i) - dB (T (true, 0, c.step), i) + dB (T (true, 2, 1), i)
                    - (2.0 * dB (T (true, 1, 1), i) - dB (flat, i));
            else
                target = 2.0 * dB (T (false, 1, c.step), i) - dB (T (false, 0, c.step), i);
            // The error in dB at each grid point must stay within 0.5 dB everywhere and within
            // 0.25 dB as a root mean square.
            const double e = dB (fit, i) - target;
            worst = std::max (worst, std::abs (e));
            sum += e * e;
        }
        EXPECT_LE (worst, 0.5);
        EXPECT_LE (std::sqrt (sum / (double) f.size()), 0.25);

        // The 50/50 blend with each neighbour stays within 0.5 dB of the band between the two.
        std::vector<Response> neighbours { T (c.low, c.setting, c.step - 1) };
        if (c.step < 4)
            neighbours.push_back (T (c.low, c.setting, c.step + 1));
        neighbours.push_back (T (c.low, c.setting - 1, c.step));
        if (c.setting < 2)
            neighbours.push_back (T (c.low, c.setting + 1, c.step));
        for (const auto& n : neighbours)
            for (size_t i = 0; i < f.size(); ++i)
            {
                // Averaging the complex responses shows any cancellation between their phases that
                // the dB targets above cannot show.
                const double blend = toDb (std::abs (0.5 * fit[i] + 0.5 * n[i]));
                EXPECT_GE (blend, std::min (dB (fit, i), dB (n, i)) - 0.5) << f[i];
                EXPECT_LE (blend, std::max (dB (fit, i), dB (n, i)) + 0.5) << f[i];
            }

        // The far-end boost grows with the step.
        const size_t end = c.low ? 0 : f.size() - 1;
        EXPECT_GT (dB (fit, end), dB (T (c.low, c.setting, c.step - 1), end));
        if (c.step < 4)
        {
            EXPECT_LT (dB (fit, end), dB (T (c.low, c.setting, c.step + 1), end));
        }
    }
}

//==============================================================================
// The listed low shelf against sox's cookbook shelf.

TEST (VarethEQ, FullLowShelfAtTheNarrowestSettingMatchesSox)
{
    constexpr double fs = 44100.0;
    auto eq = makeEqualiser (fs);
    // Mix 1 with bandwidth 0 selects setting 0 at step 4 alone.
    eq.band (0).setInternalMix (1.0f);
    eq.band (0).setBandwidth (0.0f);
    const auto ir = impulseOf (eq, 1 << 16);

    const float factor = VarethProcessor::frequencyFactor (0, 150.0f);
    // sox runs on 32-bit integers: an impulse small enough that 20 dB of boost never clips.
    constexpr float height = 0.05f;
    std::vector<float> impulse (1 << 16, 0.0f);
    impulse[0] = height;
    // Two cookbook bass shelves in series, their corner frequencies scaled by the same float
    // factor the band uses, so both sides start from the same frequencies.
    const auto reference = runSox (impulse, fs,
                                   "bass 17.92412 " + soxNumber ((double) (242.104f * factor)) + " 0.45q bass 2.152518 "
                                       + soxNumber ((double) (14.199f * factor)) + " 0.449206q",
                                   "vareth-low");
    ASSERT_EQ (reference.size(), ir.size());
    // The reference is divided by the impulse height to undo the scaling; the comparison uses
    // third-octave points within 0.01 dB.
    for (double f : grid (20.0, 20000.0, 3))
        EXPECT_NEAR (toDb (magnitudeAt (ir, f, fs)), toDb (magnitudeAt (reference, f, fs) / height), 0.01) << f;
}

//==============================================================================
// The mixing rules, closed form.

TEST (VarethEQ, MixingFollowsTheClosedForm)
{
    constexpr double fs = 48000.0;
    const float f1 = VarethProcessor::frequencyFactor (0, 150.0f);
    const float f2 = VarethProcessor::frequencyFactor (1, 560.0f);

    struct Case
    {
        const char* name;
        std::function<void (VarethEQMono&)> set;
        std::function<Complex (double)> expected;
    };
    // Bands left at mix 0 contribute nothing, so each expected response involves only the bands a
    // case changes.
    const Case cases[] = {
        { "db1 +0.125: half input, half step 1", [] (VarethEQMono& eq) { eq.band (0).setInternalMix (0.125f); },
          [&] (double f) { return 0.5 + 0.5 * cascade (rowsOf (Data::lowShelf().steps[1][0], f1), f, fs); } },
        { "bandwidth1 25: settings 0 and 1 half and half",
          [] (VarethEQMono& eq)
          {
              eq.band (0).setInternalMix (1.0f);
              eq.band (0).setBandwidth (0.25f);
          },
          [&] (double f)
          {
              return 0.5 * cascade (rowsOf (Data::lowShelf().steps[0][3], f1), f, fs)
                  + 0.5 * cascade (rowsOf (Data::lowShelf().steps[1][3], f1), f, fs);
          } },
        { "db1 -1 mirrors every gain of step 4", [] (VarethEQMono& eq) { eq.band (0).setInternalMix (-1.0f); },
          [&] (double f) { return cascade (rowsOf (Data::lowShelf().steps[1][3], f1, -1.0), f, fs); } },
        { "two identical bands add their differences",
          [] (VarethEQMono& eq)
          {
              for (int b : { 0, 1 })
              {
                  eq.band (b).setShelf (false);
                  eq.band (b).setFrequency (2.0f);
                  eq.band (b).setInternalMix (0.7f);
                  eq.band (b).setBandwidth (0.6f);
              }
          },
          [&] (double f) { return 1.0 + 2.0 * (bandSet (Data::bell(), 0.7, 0.6, 2.0f, f, fs) - 1.0); } },
        { "all four bands at once",
          [] (VarethEQMono& eq)
          {
              // Band 2 is negative, so one band cuts while the others boost.
              const float v[4] = { 0.6f, 0.4f, -0.4f, 0.6f }, p[4] = { 0.3f, 0.8f, 0.55f, 0.9f };
              for (int b = 0; b < 4; ++b)
              {
                  eq.band (b).setInternalMix (v[b]);
                  eq.band (b).setBandwidth (p[b]);
              }
          },
          [&] (double f)
          {
              return 1.0 + (bandSet (Data::lowShelf(), 0.6, 0.3, f1, f, fs) - 1.0)
                  + (bandSet (Data::bell(), 0.4, 0.8, f2, f, fs) - 1.0)
                  + (bandSet (Data::bell(), -0.4, 0.55, VarethProcessor::frequencyFactor (2, 1500.0f), f, fs) - 1.0)
                  + (bandSet (Data::highShelf(), 0.6, 0.9, VarethProcessor::frequencyFactor (3, 3900.0f), f, fs) - 1.0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto eq = makeEqualiser (fs);
        c.set (eq);
        // 65536 samples, long enough for the lowest shelf to decay before the magnitude is
        // measured.
        const auto ir = impulseOf (eq, 1 << 16);
        for (double f : grid (20.0, 20000.0, 6))
            EXPECT_NEAR (toDb (magnitudeAt (ir, f, fs)), toDb (std::abs (c.expected (f))), 0.01) << f;
    }
}

TEST (VarethEQ, FullBellAtTheWidestSettingPeaksAtItsCentre)
{
    constexpr double fs = 48000.0;
    auto eq = makeEqualiser (fs);
    eq.band (1).setInternalMix (1.0f);
    eq.band (1).setBandwidth (1.0f);
    const auto ir = impulseOf (eq, 1 << 16);
    // Mix 1 and bandwidth 1 select setting 2 at step 4. The bell peaks at 20.6 dB at band 1's
    // default centre and, being a matched peak, is 0 dB at DC.
    EXPECT_NEAR (toDb (magnitudeAt (ir, 678.6, fs)), 20.6, 0.02);
    EXPECT_NEAR (toDb (magnitudeAt (ir, 0.0, fs)), 0.0, 0.01);
}

TEST (VarethEQ, FrequencyFactorsAndTheirLimits)
{
    // 179.177 times each default factor lands on that band's centre; band 1 at 560 gives 678.6 Hz.
    const std::pair<int, float> knobs[] = { { 0, 150.0f }, { 1, 560.0f }, { 2, 1500.0f }, { 3, 3900.0f } };
    const double centres[] = { 180.0, 678.6, 1731.7, 3096.4 };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR (179.177 * VarethProcessor::frequencyFactor (knobs[i].first, knobs[i].second), centres[i], 0.05);
    // Out-of-range knobs saturate: 27 kHz on band 3 gives 109 and 22 Hz on band 0 gives 0.12, and
    // NaN falls back to the factor for 150.
    EXPECT_FLOAT_EQ (VarethProcessor::frequencyFactor (3, 27000.0f), 109.0f);
    EXPECT_FLOAT_EQ (VarethProcessor::frequencyFactor (0, 22.0f), 0.12f);
    EXPECT_FLOAT_EQ (VarethProcessor::frequencyFactor (0, std::numeric_limits<float>::quiet_NaN()),
                     VarethProcessor::frequencyFactor (0, 150.0f));

    auto eq = makeEqualiser (48000.0);
    eq.band (3).setFrequency (VarethProcessor::frequencyFactor (3, 27000.0f));
    eq.band (0).setFrequency (VarethProcessor::frequencyFactor (0, 22.0f));
    // This covers all three settings and steps 1 to 4: band 3's first bell filter clamps to 12 kHz
    // and band 0's second shelf filter clamps to 3 Hz.
    for (size_t m = 0; m < 3; ++m)
        for (size_t c = 1; c < 5; ++c)
        {
            EXPECT_EQ (eq.band (3).bellSet[m][c].getFilter (0).frequency, 12000.0);
            const auto& low = eq.band (0).shelfSet[0][c];
            EXPECT_EQ (low.getFilter (1).frequency, 3.0); // the 14.199 Hz sub shelf
        }
}

//==============================================================================
// Histories: what starts running starts from silence; unsafe positions are safe.

TEST (VarethEQ, WhatStartsRunningAgainStartsFromClearedHistory)
{
    constexpr double fs = 48000.0;
    struct Case
    {
        const char* name;
        std::function<void (VarethEQMono&, bool)> toggle; // false: off, true: back on
    };
    const Case cases[] = {
        { "band switched off and on", [] (VarethEQMono& eq, bool on) { eq.setBandEnabled (0, on); } },
        { "shelf set switched away and back", [] (VarethEQMono& eq, bool on) { eq.band (0).setShelf (on); } },
        { "gain to 0 and back", [] (VarethEQMono& eq, bool on) { eq.band (0).setInternalMix (on ? 1.0f : 0.0f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto eq = makeEqualiser (fs);
        eq.band (0).setInternalMix (1.0f);
        // One second of a 40 Hz sine at full boost fills band 0's histories, then the case
        // switches it off for a second of silence.
        std::vector<float> x ((size_t) fs);
        for (size_t n = 0; n < x.size(); ++n)
            x[n] = (float) std::sin (2.0 * pi * 40.0 * (double) n / fs);
        eq.processBlock (x.data(), x.size());

        c.toggle (eq, false);
        std::vector<float> silence ((size_t) fs, 0.0f);
        eq.processBlock (silence.data(), silence.size());

        c.toggle (eq, true);
        std::vector<float> after ((size_t) fs / 2, 0.0f);
        // After switching back on, half a second of silence in 512-sample blocks; any history kept
        // from the sine would ring out above −120 dBFS.
        for (size_t start = 0; start < after.size(); start += 512)
            eq.processBlock (after.data() + start, std::min ((size_t) 512, after.size() - start));
        float peak = 0.0f;
        for (float v : after)
            peak = std::max (peak, std::abs (v));
        EXPECT_LT (peak, 1.0e-6f); // -120 dBFS
    }
}

TEST (VarethEQ, UnsafePositionsGiveADefinedResult)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // NaN, both infinities and values outside the knob ranges, passed to every setter of every
    // band.
    const float values[] = { nan, inf, -inf, -0.3f, -5.0f, 7.0f };
    for (float v : values)
    {
        auto eq = makeEqualiser (48000.0);
        for (int b = 0; b < 4; ++b)
        {
            eq.band (b).setBandwidth (v);
            eq.band (b).setInternalMix (v);
            eq.band (b).setFrequency (v);
        }
        std::vector<float> x (4096, 0.25f);
        eq.processBlock (x.data(), x.size());
        for (float y : x)
            ASSERT_TRUE (std::isfinite (y)) << v;
        // With a constant 0.25 in, the last sample is the settled DC output; it must stay below
        // 10.
        EXPECT_LT (std::abs (x.back()), 10.0f) << v;
    }
}

//==============================================================================
// The module: the transformer after the equaliser is linear at low level, so the response of
// the module with a setting over its response with every gain at 0 is the equaliser's.

TEST (VarethEQModule, ImpulseResponseOverTheFlatOneIsTheClosedForm)
{
    constexpr double fs = 48000.0;
    for (int oversampling : { 0, 3 })
    {
        SCOPED_TRACE (oversampling);
        // Each measurement uses a new module, so the flat and engaged runs start from the same
        // history. The oversampling choice is set before preparing, and the band settings after
        // it.
        auto measure = [&] (bool engaged)
        {
            Module m ("VarethEQ", fs);
            m.set ("qxoversampling", (float) oversampling);
            m.module->prepareToPlay (juce::dsp::ProcessSpec { fs, 512, 2 });
            if (engaged)
            {
                m.set ("db1", 1.0f);
                m.set ("bandwidth1", 100.0f);
                m.set ("db3", -0.5f);
                m.set ("shelf3", 1.0f);
                m.set ("db2", 0.3f);
            }
            return m.impulseResponse (1 << 15, 0.01f, 512);
        };
        const auto flat = measure (false), engaged = measure (true);
        const float f1 = VarethProcessor::frequencyFactor (0, 150.0f);
        const float f2 = VarethProcessor::frequencyFactor (1, 560.0f);
        const float f3 = VarethProcessor::frequencyFactor (2, 1500.0f);
        for (double f : grid (30.0, 0.4 * fs, 4))
        {
            // db1 at 1 with bandwidth 1 drives the low shelf's setting 2 at step 4. db2 at 0.3
            // uses the bell at bandwidth 0.5. db3 at −0.5 with shelf3 set uses the high shelf at
            // band 2's frequency.
            const Complex h = 1.0 + (bandSet (Data::lowShelf(), 1.0, 1.0, f1, f, fs) - 1.0)
                + (bandSet (Data::bell(), 0.3, 0.5, f2, f, fs) - 1.0)
                + (bandSet (Data::highShelf(), -0.5, 0.5, f3, f, fs) - 1.0);
            // Taking the difference in dB cancels whatever both runs share. The oversampling
            // filters are allowed 0.05 dB, compared with 0.02 dB without them.
            const double measured = toDb (magnitudeAt (engaged, f, fs)) - toDb (magnitudeAt (flat, f, fs));
            EXPECT_NEAR (measured, toDb (std::abs (h)), oversampling == 0 ? 0.02 : 0.05) << f;
        }
    }
}

TEST (VarethEQModule, DefaultsPassTheEqualiserFlat)
{
    auto eq = makeEqualiser (48000.0);
    std::vector<float> x (2048);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = (float) std::sin (0.01 * (double) n) * 0.5f;
    auto y = x;
    eq.processBlock (y.data(), y.size());
    for (size_t n = 0; n < x.size(); ++n)
        ASSERT_EQ (y[n], x[n]) << n;
}

TEST (VarethEQModule, ParameterMovesFromAnotherThreadWhileAudioRuns)
{
    // Every band value moves on another thread while blocks run: the audio thread takes them
    // at its block boundaries, so the output stays finite and bounded (and a ThreadSanitizer
    // build reports nothing).
    Module m ("VarethEQ", 48000.0, 256);
    // Lets the audio loop stop the mover if its 2000 moves are still running when the blocks end.
    std::atomic<bool> done { false };
    std::thread mover (
        [&]
        {
            const char* ids[] = { "db1", "bandwidth1", "frequency1", "shelf1", "in1",
                                  "db3", "bandwidth3", "frequency3", "shelf3", "in3" };
            for (int i = 0; i < 2000 && ! done.load(); ++i)
            {
                const juce::String id = ids[i % 10];
                auto* p = m.module->getParameterManager()->state.getParameter (id);
                // (i·7919 mod 1000)/999 spreads the values over 0 to 1; i = 1 gives 919/999 ≈
                // 0.92.
                p->setValueNotifyingHost ((float) ((i * 7919) % 1000) / 999.0f);
            }
        });

    float peak = 0.0f;
    bool finite = true;
    for (int block = 0; block < 400; ++block)
    {
        std::vector<std::vector<float>> channels (2, std::vector<float> (256));
        for (size_t n = 0; n < 256; ++n)
            channels[0][n] = channels[1][n] = 0.1f * (float) std::sin (0.05 * (double) (block * 256 + (int) n));
        m.process (channels);
        for (const auto& c : channels)
            for (float v : c)
            {
                finite = finite && std::isfinite (v);
                peak = std::max (peak, std::abs (v));
            }
    }
    done.store (true);
    mover.join();
    EXPECT_TRUE (finite);
    EXPECT_LT (peak, 4.0f); // 0.1 through at most about +24 dB of boost
}

TEST (VarethEQ, BothChannelsTogetherGiveWhatEachGivesAlone)
{
    // The stereo path runs the channels in one loop (or one after the other when their
    // settings differ); either way each channel gets the bits its own mono path gives.
    constexpr double fs = 48000.0;
    // Works on either a stereo channel or a mono equaliser. Only with different settings does the
    // right side lose band 2.
    auto setUp = [] (auto& eq, int channel)
    {
        const float v[4] = { 0.6f, 0.35f, -0.45f, 0.8f }, p[4] = { 0.3f, 0.75f, 0.5f, 1.0f };
        for (int b = 0; b < 4; ++b)
        {
            eq.band (b).setInternalMix (v[b]);
            eq.band (b).setBandwidth (p[b]);
        }
        if (channel == 1)
            eq.setBandEnabled (2, false); // only used by the case with different settings
    };

    for (bool sameSettings : { true, false })
    {
        SCOPED_TRACE (sameSettings);
        ModellingDSP::ZentrivoDSP::VarethEQStereo stereo (Data::lowShelf(), Data::bell(), Data::highShelf());
        auto left = makeEqualiser (fs), right = makeEqualiser (fs);
        // The same default knobs as makeEqualiser, set on both stereo channels through one call
        // per band.
        for (int b = 0; b < 4; ++b)
        {
            const float defaults[4] = { 150.0f, 560.0f, 1500.0f, 3900.0f };
            stereo.setFrequency (b, VarethProcessor::frequencyFactor (b, defaults[b]));
        }
        stereo.setShelf (1, false);
        stereo.setShelf (2, false);
        setUp (stereo[0], 0);
        setUp (stereo[1], sameSettings ? 0 : 1);
        setUp (left, 0);
        setUp (right, sameSettings ? 0 : 1);
        stereo.reset (fs);

        juce::Random random (17);
        std::vector<float> l (3000), r (3000);
        for (size_t n = 0; n < l.size(); ++n)
        {
            l[n] = random.nextFloat() - 0.5f;
            r[n] = random.nextFloat() - 0.5f;
        }
        auto monoL = l, monoR = r;
        // Blocks of 700 samples end in a short one of 200, so a block shorter than the rest is
        // covered too.
        for (size_t start = 0; start < l.size(); start += 700)
        {
            const auto n = std::min ((size_t) 700, l.size() - start);
            float* channels[] = { l.data() + start, r.data() + start };
            juce::dsp::AudioBlock<float> block (channels, 2, n);
            stereo.process (juce::dsp::ProcessContextReplacing<float> (block));
            left.processBlock (monoL.data() + start, n);
            right.processBlock (monoR.data() + start, n);
        }
        for (size_t n = 0; n < l.size(); ++n)
        {
            // Exact equality: both paths must produce identical floats, not merely close ones.
            ASSERT_EQ (l[n], monoL[n]) << n;
            ASSERT_EQ (r[n], monoR[n]) << n;
        }
    }
}
