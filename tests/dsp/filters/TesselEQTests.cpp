// The stepped seven-band equaliser against closed-form maths: the matched peaking design and
// the proportional-Q rule are written out here from the formulas (not taken from the filter
// blocks), the banks' two-chain blend as complex products and sums of the bands' responses,
// and the DC blocker as (1 - z^-1) / (1 - R z^-1). Then the banks' shortcuts against a plain
// run of every filter, the output gain's ramp, the hand-over of a band's gain with its
// designs, and recovery from non-finite input.
#include "FilterTestSupport.h"

#include "dsp/TesselEQ.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace calderwyn::test::filters;
using ModellingDSP::ZentrivoDSP::TesselEQSample;

namespace
{
using Complex = std::complex<double>;
// Every closed-form helper below (Section::at, matchedPeak, dcBlocker, frequencies) is fixed to
// this rate, so tests run at other rates can only use the equaliser itself and no reference.
constexpr double rate = 48000.0;

// Holds one row per band: its centre frequency and the three numbers proportionalQ needs. A band
// reaches maximumQ once |gain| reaches gainForMaximumQ dB.
struct Band
{
    double f0, middleQ, maximumQ, gainForMaximumQ;
};

// In the parameters' order: 50, 130, 320, 800, 2000, 5000, 12500 Hz.
const Band bands[7] = {
    { 52.86, 0.47, 0.9, 7.52 },     { 135.27, 0.43, 0.87, 7.56 },  { 338.85, 0.45, 0.88, 7.95 },
    { 836.99, 0.43, 0.9, 8.05 },    { 2155.66, 0.45, 0.94, 8.21 }, { 5258.69, 0.46, 0.94, 8.21 },
    { 13245.43, 0.48, 0.94, 8.21 },
};
// These are indexes into `bands` and into a Gains array, so the blend formulas below can name
// bands by frequency instead of by position.
constexpr int b50 = 0, b130 = 1, b320 = 2, b800 = 3, b2000 = 4, b5000 = 5, b12500 = 6;

/** Q = min + (max - min) p^(1/skew), p = min (1, |g| / gain for maximum Q), with the skew that
    puts the middle Q at p = 1/2. */
double proportionalQ (const Band& b, double gainDb)
{
    constexpr double minimum = 0.1;
    // Setting minimum + (max - min) 0.5^(1/skew) equal to middleQ gives skew = ln 0.5 / ln
    // ((middle - min) / (max - min)). For the 800 Hz band: ln 0.5 / ln (0.33 / 0.8) ≈ 0.783.
    const double skew = std::log (0.5) / std::log ((b.middleQ - minimum) / (b.maximumQ - minimum));
    // Only |gain| counts, so a cut and a boost of the same size get the same Q. The clamp means
    // that, for the 50 Hz band, 8 dB (8 / 7.52 > 1) already gives p = 1 and Q = 0.9.
    const double p = std::min (1.0, std::abs (gainDb) / b.gainForMaximumQ);
    // At 0 dB, p = 0 and the power is 0, so Q is the minimum, 0.1.
    return std::max (0.1, minimum + (b.maximumQ - minimum) * std::pow (p, 1.0 / skew));
}

/** Matched-z poles of the analogue peak, numerator matched in magnitude at DC, Nyquist and f0. */
struct Section
{
    // The defaults are the identity section, flat at 0 dB, which matchedPeak returns for zero
    // gain.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    Complex at (double f) const
    {
        // z1 = e^-jw, so `at` returns H(e^jw) of the section at frequency f.
        const Complex z1 = std::polar (1.0, -2.0 * pi * f / rate), z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    }
};

Section matchedPeak (double f, double q, double db)
{
    // Zero gain returns the identity exactly, without going through the formulas.
    if (db == 0.0)
        return {};
    // A is 10^(dB/40), so A^2 is the linear gain at f0. w0 is the centre in radians per sample.
    const double A = std::pow (10.0, db / 40.0), w0 = 2.0 * pi * f / rate;
    // r is the pole radius. t decides whether the analogue poles are complex (t <= 1) or real (t >
    // 1).
    const double r = std::exp (-w0 / (2.0 * q * A)), t = 1.0 / (4.0 * A * A * q * q);
    // cos for complex poles and cosh for real ones make -2 r u the negated sum of the pole pair in
    // either case.
    const double u = t <= 1.0 ? std::cos (w0 * std::sqrt (1.0 - t)) : std::cosh (w0 * std::sqrt (t - 1.0));
    const double a1 = -2.0 * r * u, a2 = r * r;
    // A0 and A1 are the squared denominator magnitudes at DC (z = 1) and at Nyquist (z = -1).
    const double A0 = std::pow (1 + a1 + a2, 2), A1 = std::pow (1 - a1 + a2, 2), A2 = -4 * a2;
    // p1 = sin^2(w0/2) and p0 = cos^2(w0/2). G2 = A^4 is the squared linear gain the numerator has
    // to reach at f0.
    const double p1 = std::pow (std::sin (w0 / 2), 2), p0 = 1 - p1, p2 = 4 * p0 * p1, G2 = std::pow (A, 4);
    const double R1 = (A0 * p0 + A1 * p1 + A2 * p2) * G2, R2 = (-A0 + A1 + 4 * (p0 - p1) * A2) * G2;
    // B0 = A0 sets the squared numerator at DC equal to the squared denominator there, which is
    // why the DC check in the first test expects exactly 0 dB.
    const double B0 = A0, B2 = (R1 - R2 * p1 - B0) / (4 * p1 * p1), B1 = R2 + B0 + 4 * (p1 - p0) * B2;
    // b1, then b0 and b2, are recovered from the squared-magnitude terms B1 and B2 by square
    // roots. The checks at the centre and at DC confirm the result.
    const double b1 = 0.5 * ((1 + a1 + a2) - std::sqrt (B1)), W = (1 + a1 + a2) - b1;
    const double b0 = 0.5 * (W + std::sqrt (W * W + B2)), b2 = -B2 / (4 * b0);
    return { b0, b1, b2, a1, a2 };
}

// Uses the same proportional Q that DesignedQFollowsTheProportionalRule requires of the
// equaliser's own designs.
Section bandSection (int band, double db)
{
    return matchedPeak (bands[band].f0, proportionalQ (bands[band], db), db);
}

/** The DC blocker at time 9: R = 1 - 1 / (9 x 4.535147 x fs / 1000). */
Complex dcBlocker (double f)
{
    // At 48 kHz this gives R ≈ 1 - 1/1959.2 ≈ 0.99949.
    const double R = 1.0 - 1.0 / (9.0 * 4.535147 * rate / 1000.0);
    const Complex z1 = std::polar (1.0, -2.0 * pi * f / rate);
    // The zero at z = 1 removes DC. The pole at R keeps the gain near 1 everywhere but the lowest
    // frequencies.
    return (1.0 - z1) / (1.0 - R * z1);
}

using Gains = std::array<double, 7>;

// Returns 55 frequencies: 48 log-spaced points from exactly 20 Hz to exactly 0.45 x rate = 21600
// Hz (because of i / 47), then each band's centre, so every peak is checked at its top.
std::vector<double> frequencies()
{
    std::vector<double> f;
    const double top = 0.45 * rate;
    for (int i = 0; i < 48; ++i)
        f.push_back (20.0 * std::pow (top / 20.0, i / 47.0));
    for (const auto& b : bands)
        f.push_back (b.f0);
    return f;
}

// 65536 samples is about 33 DC-blocker time constants of 1959 samples, so cutting the response off
// here barely moves measuredMagnitude.
std::vector<double> equaliserImpulseResponse (const Gains& gains, int length = 1 << 16)
{
    TesselEQSample eq;
    eq.reset (rate);
    for (int b = 0; b < 7; ++b)
        eq.setBandGain (b, (float) gains[(size_t) b]);
    // The gains are set first and beginBlock follows before any sample, the order every test here
    // keeps.
    eq.beginBlock();
    return impulseResponse ([&] (float x) { return eq.process (x); }, length);
}
} // namespace

//==============================================================================
TEST (TesselEQ, ReferenceBandsHaveTheirGainAtTheCentreAndNoneAtDC)
{
    // The written-out reference itself, before it judges anything.
    for (int b = 0; b < 7; ++b)
        for (const double db : { 8.0, -3.0, 1.0, -8.0 })
        {
            const auto s = bandSection (b, db);
            // The centre must land within 0.01 dB of the asked gain, for cuts and boosts at every
            // band.
            EXPECT_NEAR (toDb (std::abs (s.at (bands[b].f0))), db, 0.01) << bands[b].f0 << " Hz, " << db << " dB";
            // The DC gain is the coefficient sums' ratio (z = 1).
            EXPECT_NEAR (toDb (std::abs ((s.b0 + s.b1 + s.b2) / (1.0 + s.a1 + s.a2))), 0.0, 1e-9);
        }

    // The middle Q sits half-way up the gain for maximum Q; the top Q from there on.
    EXPECT_NEAR (proportionalQ (bands[b800], 8.05 / 2.0), 0.43, 1e-12);
    // 8 dB exceeds this band's 7.52, so p is clamped and Q is the maximum.
    EXPECT_NEAR (proportionalQ (bands[b50], 8.0), 0.9, 1e-12);
    EXPECT_NEAR (proportionalQ (bands[b50], 0.0), 0.1, 1e-12);
}

TEST (TesselEQ, DesignedQFollowsTheProportionalRule)
{
    TesselEQSample eq;
    eq.reset (rate);
    for (int b = 0; b < 7; ++b)
        for (const float db : { 8.0f, -3.0f, 1.0f, -8.0f, 0.0f })
        {
            eq.setBandGain (b, db);
            // The parallel and the series copy of a band must both carry the same frequency and
            // proportional Q.
            for (const auto* f : { &eq.getBand (b).getParallelFilter(), &eq.getBand (b).getSeriesFilter() })
            {
                EXPECT_NEAR (f->getDesignQ(), proportionalQ (bands[b], db), 1e-9) << bands[b].f0 << " Hz " << db;
                EXPECT_DOUBLE_EQ (f->frequency, bands[b].f0);
            }
            // The stored band gain must come back as exactly the float that was set.
            EXPECT_EQ (eq.getBand (b).getBandGain(), db);
        }
}

TEST (TesselEQ, ImpulseResponsesMatchTheClosedForm)
{
    struct Case
    {
        std::string what;
        Gains gains;
        // The expected response from each band's own section H[b] (at its gain in `gains`).
        std::function<Complex (const std::array<Complex, 7>& H)> expected;
    };

    std::vector<Case> cases;
    // Fourteen single-band cases, each band alone at +8 and at -3 dB, where the whole equaliser
    // should be that band's section times the DC blocker.
    for (int b = 0; b < 7; ++b)
        for (const double db : { 8.0, -3.0 })
        {
            Gains g {};
            g[(size_t) b] = db;
            cases.push_back ({ "band at " + std::to_string (bands[b].f0) + " Hz alone at " + std::to_string (db), g,
                               [b] (const std::array<Complex, 7>& H) { return H[(size_t) b]; } });
        }

    cases.push_back ({ "two boosts in bank B (50 +8, 320 +5): 2 (H1 + H2 - 1) - H1 H2",
                       { 8, 0, 5, 0, 0, 0, 0 },
                       [] (const std::array<Complex, 7>& H)
                       { return 2.0 * (H[b50] + H[b320] - 1.0) - H[b50] * H[b320]; } });
    cases.push_back (
        { "two boosts in bank A (800 +8, 5000 +8)", { 0, 0, 0, 8, 0, 8, 0 }, [] (const std::array<Complex, 7>& H) {
             return 2.0 * (H[b800] + H[b5000] - 1.0) - H[b800] * H[b5000];
         } });
    // Each chain here holds one band. The boost chain gives 2(1 + H - 1) - H = H and the cut chain
    // -0.82 H + 1.82 H = H, so the bank gives H1 + H2 - 1.
    cases.push_back ({ "a boost and a cut in bank B (2000 +6, 12500 -4): H1 + H2 - 1",
                       { 0, 0, 0, 0, 6, 0, -4 },
                       [] (const std::array<Complex, 7>& H) { return H[b2000] + H[b12500] - 1.0; } });
    cases.push_back ({ "two cuts in bank B (50 -8, 320 -8): -0.82 (H1 + H2 - 1) + 1.82 H1 H2",
                       { -8, 0, -8, 0, 0, 0, 0 },
                       [] (const std::array<Complex, 7>& H)
                       { return -0.82 * (H[b50] + H[b320] - 1.0) + 1.82 * H[b50] * H[b320]; } });
    // The two banks run one after the other, so bands in different banks multiply.
    cases.push_back ({ "different banks (50 +8, 130 -3): H1 H2",
                       { 8, -3, 0, 0, 0, 0, 0 },
                       [] (const std::array<Complex, 7>& H) { return H[b50] * H[b130]; } });
    cases.push_back ({ "all at 0 dB: the DC blocker alone", {}, [] (const std::array<Complex, 7>&) { return 1.0; } });
    cases.push_back ({ "all seven at +8",
                       { 8, 8, 8, 8, 8, 8, 8 },
                       [] (const std::array<Complex, 7>& H)
                       {
                           // With four boosts, in + sum is the sum of the H values minus 3, and
                           // with three it is the sum minus 2.
                           const Complex sumB = H[b50] + H[b320] + H[b2000] + H[b12500] - 3.0;
                           const Complex sumA = H[b130] + H[b800] + H[b5000] - 2.0;
                           return (2.0 * sumB - H[b50] * H[b320] * H[b2000] * H[b12500])
                               * (2.0 * sumA - H[b130] * H[b800] * H[b5000]);
                       } });
    cases.push_back ({ "mixed: bank B +3 -5 +8 -2, bank A -6 +4 +1",
                       { 3, -6, -5, 4, 8, 1, -2 },
                       [] (const std::array<Complex, 7>& H)
                       {
                           // Bank B: boosts 50 and 2000, cuts 320 and 12500; bank A: boosts 800 and 5000, cut 130.
                           const Complex boostB = 2.0 * (H[b50] + H[b2000] - 1.0) - H[b50] * H[b2000];
                           const Complex cutB = -0.82 * (H[b320] + H[b12500] - 1.0) + 1.82 * H[b320] * H[b12500];
                           const Complex boostA = 2.0 * (H[b800] + H[b5000] - 1.0) - H[b800] * H[b5000];
                           // Each bank's output is up + down - in. Bank A's single cut reduces to
                           // H130, as in the boost-and-cut case.
                           return (boostB + cutB - 1.0) * (boostA + H[b130] - 1.0);
                       } });

    for (const auto& c : cases)
    {
        std::array<Complex, 7> H;
        std::array<Section, 7> sections;
        for (int b = 0; b < 7; ++b)
            sections[(size_t) b] = bandSection (b, c.gains[(size_t) b]);

        const auto ir = equaliserImpulseResponse (c.gains);
        double worst = 0.0, worstAt = 0.0;
        for (const double f : frequencies())
        {
            for (int b = 0; b < 7; ++b)
                H[(size_t) b] = sections[(size_t) b].at (f);
            // The expected value includes the DC blocker, since the equaliser's output passes
            // through it in every case.
            const double expected = toDb (std::abs (c.expected (H) * dcBlocker (f)));
            const double error = std::abs (toDb (measuredMagnitude (ir, f, rate)) - expected);
            if (error > worst)
                worst = error, worstAt = f;
        }
        EXPECT_LT (worst, 0.01) << c.what << ": " << worst << " dB at " << worstAt << " Hz";
    }
}

TEST (TesselEQ, ShortcutsGiveWhatRunningEveryFilterGives)
{
    // A plain run of the two-chain process with every band's two filters, on noise, while the
    // settings change between blocks (bands appearing, leaving, changing chains).
    struct Plain
    {
        // A direct-form-I state. Each band has separate states for its parallel and its series
        // role, so the same section runs twice per sample.
        struct State
        {
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            double tick (const Section& c, double x)
            {
                const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
                x2 = x1, x1 = x, y2 = y1, y1 = y;
                return y;
            }
        };
        std::array<State, 7> parallel, series;

        // Mirrors one bank: boosts go to chain 0, and cuts and 0 dB bands to chain 1. Parallel
        // differences (H - 1) x are summed in float, while series bands are applied one after
        // another.
        float bank (const std::vector<int>& members, const Gains& g, const std::array<Section, 7>& s, float in)
        {
            const double x = in;
            float sum[2] = { 0, 0 };
            double chain[2] = { x, x };
            for (const int b : members)
            {
                // A 0 dB band has the identity section: it adds 0 to the sum and passes the series
                // chain unchanged, whichever chain it joins.
                const int c = g[(size_t) b] > 0 ? 0 : 1;
                sum[c] += (float) (parallel[(size_t) b].tick (s[(size_t) b], x) - x);
                chain[c] = series[(size_t) b].tick (s[(size_t) b], chain[c]);
            }
            const float up = 2.0f * (in + sum[0]) - (float) chain[0];
            const float down = (1.0f - 1.82f) * (in + sum[1]) + 1.82f * (float) chain[1];
            return up + down - in;
        }
    };

    // The empty setting makes every band leave. The others move bands between chains, and each is
    // held for 8 blocks of 512 samples.
    const std::vector<Gains> settings {
        { 4, 4, 4, 4, 4, 4, 4 },   { 4, 0, -3, 4, 0, -8, 1 }, { 0, 2, 5, -1, -2, 0, 0 }, { -8, -8, 8, 8, -1, 1, 3 }, {},
        { 6, -6, 0, 0, 2, 7, -4 },
    };

    TesselEQSample eq;
    eq.reset (rate);
    Plain plain;
    // 512 x 6 x 8 = 24576 samples: 48 blocks, so each of the six settings is used once.
    const auto noise = whiteNoise (512 * 6 * 8, 99);
    // Here 4.535147 goes through float before R is formed, unlike the double in dcBlocker.
    const double R = 1.0 - 1.0 / (double) (9.0 * (double) 4.535147f * rate / 1000.0);
    double dcX1 = 0.0, dcY1 = 0.0;
    double worst = 0.0;

    for (size_t block = 0; block < noise.size() / 512; ++block)
    {
        const auto& g = settings[(block / 8) % settings.size()];
        std::array<Section, 7> s;
        for (int b = 0; b < 7; ++b)
        {
            // Gains are set and beginBlock is called on every block, even while the setting is
            // unchanged.
            eq.setBandGain (b, (float) g[(size_t) b]);
            s[(size_t) b] = bandSection (b, g[(size_t) b]);
        }
        eq.beginBlock();

        for (size_t i = block * 512; i < (block + 1) * 512; ++i)
        {
            const float x = 0.25f * noise[i];
            const float y = eq.process (x);
            const float bankB = plain.bank ({ b50, b320, b2000, b12500 }, g, s, x);
            // Bank B runs first and bank A runs on its output. The next line applies y = x - x1 +
            // R y1.
            const double dc = (double) plain.bank ({ b130, b800, b5000 }, g, s, bankB);
            const double expected = dc - dcX1 + R * dcY1;
            dcX1 = dc, dcY1 = expected;
            worst = std::max (worst, std::abs ((double) y - expected));
        }
    }
    EXPECT_LT (worst, 2e-6);
    // Adds the worst difference to Google Test's recorded output.
    RecordProperty ("worstDifference", std::to_string (worst));
}

TEST (TesselEQ, OutputGainRampsLinearlyOverTwentyMilliseconds)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        TesselEQSample eq;
        eq.reset (fs);
        // floor (0.02 fs) gives 882, 960 and 1920 steps at the three rates.
        EXPECT_EQ (eq.getOutputGain().stepsPerRamp, (int) std::floor (0.02 * fs));

        eq.setOutputGainDecibels (-8.0f);
        const int steps = (int) std::floor (0.02 * fs);
        const double target = std::pow (10.0, -8.0 / 20.0);
        // The loop runs ten samples past the ramp to check that the gain holds at the target.
        for (int n = 1; n <= steps + 10; ++n)
        {
            eq.process (0.0f);
            // The ramp starts at 1 (0 dB) and rises or falls linearly, reaching the target exactly
            // at n = steps.
            const double expected = n >= steps ? target : 1.0 + (target - 1.0) * n / steps;
            ASSERT_NEAR (eq.getOutputGain().current, expected, 1e-4) << "step " << n << " at " << fs;
        }

        // A new rate jumps to the target.
        eq.setOutputGainDecibels (6.0f);
        // Resetting with a pending target jumps to it without ramping.
        eq.reset (fs);
        EXPECT_NEAR (eq.getOutputGain().current, std::pow (10.0, 6.0 / 20.0), 1e-6);
    }
}

TEST (TesselEQ, ABandsChainAlwaysMatchesTheDesignsItRuns)
{
    // A designer thread flips one band between +1 and -1 dB; every set the audio thread takes
    // must carry the gain its designs were made for.
    TesselEQSample eq;
    eq.reset (rate);
    const auto plus = bandSection (b320, 1.0), minus = bandSection (b320, -1.0);
    // Starting at -1 dB and taking it with beginBlock gives the audio side a set before the
    // designer thread starts.
    eq.setBandGain (b320, -1.0f);
    eq.beginBlock();

    std::atomic<bool> done { false };
    std::thread designer (
        [&]
        {
            // The last of the 20000 flips (i = 19999) sets -1 dB.
            for (int i = 0; i < 20000; ++i)
                eq.setBandGain (b320, i % 2 == 0 ? 1.0f : -1.0f);
            done = true;
        });

    int mismatches = 0, blocks = 0;
    while (! done.load())
    {
        eq.beginBlock();
        // Only the set taken by the latest beginBlock is checked, against the reference picked by
        // that set's own bandGain.
        const auto& set = eq.getBand (b320).running();
        const auto& expected = set.bandGain > 0 ? plus : minus;
        for (const auto* c : { &set.parallel, &set.series })
            if (std::abs (c->b1 - expected.b1) > 1e-9 || std::abs (c->a1 - expected.a1) > 1e-9)
                ++mismatches;
        // Sixteen samples between block starts let the designer run while the audio side
        // processes.
        for (int i = 0; i < 16; ++i)
            eq.process (0.0f);
        ++blocks;
    }
    designer.join();
    EXPECT_EQ (mismatches, 0) << "of " << blocks << " blocks";
}

TEST (TesselEQ, NonFiniteInputLeavesNoTrace)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const float bad : { nan, inf, -inf })
    {
        // The clean twin gets the same setup and the same noise, but never the bad input.
        TesselEQSample eq, clean;
        for (auto* e : { &eq, &clean })
        {
            e->reset (rate);
            for (int b = 0; b < 7; ++b)
                e->setBandGain (b, b % 2 == 0 ? 8.0f : -8.0f);
            e->setOutputGainDecibels (-3.0f);
            e->beginBlock();
        }

        // One hundred bad samples go in before the noise.
        for (int i = 0; i < 100; ++i)
            eq.process (bad);

        // Finite again at once, and within a few DC-blocker time constants as quiet as a clean run.
        const auto noise = whiteNoise (48000, 5);
        double worstLate = 0.0;
        for (size_t i = 0; i < noise.size(); ++i)
        {
            const float y = eq.process (noise[i] * 0.1f);
            const float c = clean.process (noise[i] * 0.1f);
            ASSERT_TRUE (std::isfinite (y)) << "sample " << i;
            // Only samples after 40000 count, about 20 DC-blocker time constants of 1959 samples
            // at 48 kHz.
            if (i > 40000)
                worstLate = std::max (worstLate, (double) std::abs (y - c));
        }
        EXPECT_LT (worstLate, 1e-4) << bad;
    }
}

TEST (TesselEQ, EveryBandDesignsStableAtEveryRate)
{
    for (const double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        TesselEQSample eq;
        eq.reset (fs);
        // Every integer gain from -8 to 8, 0 included, is tested at each rate. Only the parallel
        // filter's coefficients are checked.
        for (int b = 0; b < 7; ++b)
            for (int db = -8; db <= 8; ++db)
            {
                eq.setBandGain (b, (float) db);
                const auto& c = eq.getBand (b).getParallelFilter().getCoefficients();
                EXPECT_TRUE (isStableSection (c)) << b << " " << db << " at " << fs;
            }
    }
}

TEST (TesselEQ, StereoBlocksGiveEachChannelWhatOneChannelGivesSampleBySample)
{
    // The stereo wrapper runs both channels stage by stage in one loop; each channel must come
    // out bit for bit as one channel run sample by sample, through changes between blocks, and
    // a one-channel block runs the left channel alone.
    using ModellingDSP::ZentrivoDSP::TesselEQStereo;
    TesselEQStereo stereo;
    std::array<TesselEQSample, 2> single;
    stereo.reset (rate);
    for (auto& s : single)
        s.reset (rate);

    // Each setting is held for 4 blocks, and the empty one makes every band leave.
    const std::vector<Gains> settings {
        { 4, 4, 4, 4, 4, 4, 4 }, { 4, 0, -3, 4, 0, -8, 1 }, {}, { -8, 8, -8, 8, -8, 8, -8 }
    };
    const auto left = whiteNoise (512 * 16, 7), right = whiteNoise (512 * 16, 8);
    // l and r are processed in place by the stereo wrapper, while the untouched left and right
    // feed the single-channel runs.
    std::vector<float> l (left), r (right);
    int mismatches = 0;

    for (size_t block = 0; block < 16; ++block)
    {
        const auto& g = settings[(block / 4) % settings.size()];
        for (int b = 0; b < 7; ++b)
        {
            stereo.setBandGain (b, (float) g[(size_t) b]);
            for (auto& s : single)
                s.setBandGain (b, (float) g[(size_t) b]);
        }
        // The output gain changes on most blocks, so its ramp runs across block boundaries in both
        // paths.
        const float gainDb = block % 3 == 0 ? -6.0f : 2.0f;
        stereo.setOutputGainDecibels (gainDb);
        for (auto& s : single)
        {
            s.setOutputGainDecibels (gainDb);
            s.beginBlock();
        }

        const size_t start = block * 512;
        // In block 9 the audio block has one channel. The right samples must stay as they were,
        // and single[1] is not advanced in that block.
        const bool mono = block == 9;
        float* channels[] = { l.data() + start, r.data() + start };
        juce::dsp::AudioBlock<float> audio (channels, mono ? 1 : 2, 512);
        stereo.process (juce::dsp::ProcessContextReplacing<float> (audio));

        for (size_t i = start; i < start + 512; ++i)
        {
            // Samples are compared with != because the requirement is bit-for-bit equality.
            mismatches += l[i] != single[0].process (left[i]) ? 1 : 0;
            if (! mono)
                mismatches += r[i] != single[1].process (right[i]) ? 1 : 0;
            else
                mismatches += r[i] != right[i] ? 1 : 0;
        }
    }
    EXPECT_EQ (mismatches, 0);
}
