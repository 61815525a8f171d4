// The passive equaliser against references: its designed settings against the measured
// tables, its response against the product of the textbook cookbook and matched-z formulas
// (written out here from the maths, not taken from the filter blocks), its switch texts,
// and the hand-over of one whole set of designs to the audio thread.
#include "ModuleTestSupport.h"

#include "modules/eq/VeldorProcessor.h"

#include <atomic>
#include <thread>

using namespace calderwyn::test::modules;
using ViduZuvodari2::VeldorLowBand;
using ViduZuvodari2::VeldorProcessor;

namespace
{
struct Knobs
{
    float lowboost = 0, lowcut = 0, bandwidth = 0, highboost = 0, highcut = 0;
    int cps = 2, kcs = 0, as = 1;
};

// Knob positions are divided by 10 to get the 0 to 1 values the band and the tables use, so
// lowboost 2.5 arrives as 0.25. calc() comes last so that one design sees every knob and switch
// set here.
void apply (VeldorLowBand& band, const Knobs& k)
{
    band.setKnob (VeldorLowBand::lowBoost, k.lowboost / 10.0f);
    band.setKnob (VeldorLowBand::lowCut, k.lowcut / 10.0f);
    band.setKnob (VeldorLowBand::bandwidth, k.bandwidth / 10.0f);
    band.setKnob (VeldorLowBand::highBoost, k.highboost / 10.0f);
    band.setKnob (VeldorLowBand::highCut, k.highcut / 10.0f);
    band.setSwitch (VeldorLowBand::lowFrequencyIndex, k.cps);
    band.setSwitch (VeldorLowBand::highFrequencyIndex, k.kcs);
    band.setSwitch (VeldorLowBand::attenuationIndex, k.as);
    band.calc();
}

//==============================================================================
// Reference designs.
using Complex = std::complex<double>;

struct Coefficients
{
    // The six terms are left unnormalised, with a0 not forced to 1, because at() divides numerator
    // by denominator.
    double b0, b1, b2, a0, a1, a2;

    // Evaluates the transfer function on the unit circle, with z^-1 = e^(-jw) and w in radians per
    // sample.
    Complex at (double w) const
    {
        const Complex z1 = std::polar (1.0, -w), z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
    }
};

/** Bandwidth-matched alpha (lower half-power edge where the analogue prototype has it). */
double matchedAlpha (double w0, double q)
{
    // c and e put the analogue prototype's lower half-power edge at (e - c) times the centre. t is
    // the ratio of the prewarped tangents of that edge and of the centre, and alpha is rebuilt
    // from it. For q = 0.5, c = 1, e = 1.414, so the edge sits at 0.414 of the centre.
    const double c = 1.0 / (2.0 * q), e = std::sqrt (1.0 + c * c);
    const double t = std::tan ((w0 / 2.0) * (e - c)) / std::tan (w0 / 2.0);
    return std::sin (w0) * (1.0 / (2.0 * t) - t / 2.0);
}

Coefficients lowShelf (double f, double fs, double q, double db)
{
    // A is 10^(db/40), so the shelf's full gain is A squared, which is 10^(db/20). For 16.56 dB, A
    // is about 2.60.
    const double A = std::pow (10.0, db / 40.0), w0 = 2.0 * pi * f / fs, c = std::cos (w0);
    // With alpha = sin(w0) / (2q), this is the 2 sqrt(A) alpha term of the shelf formulas. It is
    // written out so that q enters directly.
    const double s = std::sqrt (A) * std::sin (w0) / q; // 2 sqrt(A) alpha
    return { A * ((A + 1) - (A - 1) * c + s), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - s),
             (A + 1) + (A - 1) * c + s,       -2 * ((A - 1) + (A + 1) * c),    (A + 1) + (A - 1) * c - s };
}

Coefficients highShelfMatched (double f, double fs, double q, double db)
{
    const double A = std::pow (10.0, db / 40.0), w0 = 2.0 * pi * f / fs, c = std::cos (w0);
    // Uses the same shelf algebra as lowShelf, mirrored for a high shelf. The only change is that
    // alpha comes from matchedAlpha instead of sin(w0) / (2q).
    const double s = 2.0 * std::sqrt (A) * matchedAlpha (w0, q);
    return { A * ((A + 1) + (A - 1) * c + s), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - s),
             (A + 1) - (A - 1) * c + s,       2 * ((A - 1) - (A + 1) * c),      (A + 1) - (A - 1) * c - s };
}

/** Matched-z poles, numerator matched in magnitude at DC, Nyquist and the centre. */
Coefficients matchedPeak (double f, double fs, double q, double db)
{
    const double A = std::pow (10.0, db / 40.0), w0 = 2.0 * pi * f / fs;
    // Poles come from the analogue peak's damping 1/(qA). r is the pole radius. t is the squared
    // damping term: at or below 1 the poles are a complex pair and use cos, above 1 they are real
    // and use cosh.
    const double r = std::exp (-w0 / (2.0 * q * A)), t = 1.0 / (4.0 * A * A * q * q);
    const double u = t <= 1.0 ? std::cos (w0 * std::sqrt (1.0 - t)) : std::cosh (w0 * std::sqrt (t - 1.0));
    const double a1 = -2.0 * r * u, a2 = r * r;
    // A0, A1 and A2 are terms of the denominator's squared magnitude, in the variables p0 = cos²
    // and p1 = sin² of half the centre angle. A0 is the value at DC and A1 the value at Nyquist.
    const double A0 = std::pow (1 + a1 + a2, 2), A1 = std::pow (1 - a1 + a2, 2), A2 = -4 * a2;
    const double p1 = std::pow (std::sin (w0 / 2), 2), p0 = 1 - p1, p2 = 4 * p0 * p1, G2 = std::pow (A, 4);
    // G2 = A^4 is the target squared gain at the centre. R1 and R2 set the numerator's squared
    // magnitude so that the centre and Nyquist carry the same ratio as the analogue peak.
    const double R1 = (A0 * p0 + A1 * p1 + A2 * p2) * G2, R2 = (-A0 + A1 + 4 * (p0 - p1) * A2) * G2;
    // B0 = A0 gives unity at DC. B1 and B2 are solved from R1 and R2. The next two lines factor
    // B0, B1 and B2 back into real b0, b1 and b2.
    const double B0 = A0, B2 = (R1 - R2 * p1 - B0) / (4 * p1 * p1), B1 = R2 + B0 + 4 * (p1 - p0) * B2;
    const double b1 = 0.5 * ((1 + a1 + a2) - std::sqrt (B1)), W = (1 + a1 + a2) - b1;
    const double b0 = 0.5 * (W + std::sqrt (W * W + B2)), b2 = -B2 / (4 * b0);
    return { b0, b1, b2, 1.0, a1, a2 };
}

double lerpTable (const std::vector<double>& t, double v)
{
    // v runs from 0 to 1 across the whole table. i is held at size - 2 so that v = 1 reads the
    // last segment with a fraction of 1. For an 11-entry table and v = 0.25, p = 2.5, which lands
    // halfway between entries 2 and 3.
    const double p = v * (double) (t.size() - 1);
    const auto i = std::min ((size_t) p, t.size() - 2);
    return t[i] + (p - (double) i) * (t[i + 1] - t[i]);
}

/** The closed-form response of one channel, from the tables and formulas. */
struct Reference
{
    // Builds the five reference sections f0 to f4 for one knob set. The switch indices go straight
    // into factor, high and atten, so each case must keep them in range.
    Reference (const Knobs& k, double fs)
    {
        const std::vector<double> lbf { 8759.37, 8759.37, 5138.28, 2122.76, 962.69, 558.87,
                                        384.17,  308.47,  259.80,  248.32,  234.79 };
        const std::vector<double> lbq { 0.5, 0.5, 0.5, 0.5, 0.5, 0.49, 0.485, 0.48, 0.46, 0.45, 0.45 };
        const std::vector<double> lbg { 0, 0.19, 0.79, 2.07, 4.62, 7.79, 10.88, 13.27, 15.11, 16, 16.56 };
        const std::vector<double> lcf { 11061.51, 11061.51, 8190.07, 3922.36, 1962.59, 1154,
                                        818.15,   641.71,   522.29,  459.19,  432.23 };
        const std::vector<double> lcq { 0.5, 0.5, 0.5, 0.5, 0.5, 0.49, 0.47, 0.46, 0.44, 0.43, 0.43 };
        const std::vector<double> lcg { 0, -0.34, -1.1, -2.62, -5.41, -9.03, -12.22, -15.09, -17.67, -19.51, -20.32 };
        const double factor[] { 0.14, 0.33, 0.66, 1.0 };
        const double high[] { 2918.78, 4048.09, 5040.19, 7994.11, 9972.09, 11825.35, 15207 };
        const double atten[] { 1705.76, 3422, 6342.4 };

        // Both low shelves take frequency, Q and gain from their own tables at the knob position.
        // The frequency is then scaled by the factor that cps selects.
        const double lb = k.lowboost / 10.0, lc = k.lowcut / 10.0;
        f0 = lowShelf (lerpTable (lbf, lb) * factor[k.cps], fs, lerpTable (lbq, lb), lerpTable (lbg, lb));
        f1 = lowShelf (lerpTable (lcf, lc) * factor[k.cps], fs, lerpTable (lcq, lc), lerpTable (lcg, lc));
        // b = bandwidth^0.415 blends two endpoint designs for the peak. h runs from 0.5 to 1 with
        // highboost. Example: bandwidth 0, highboost 10, highcut 0 gives b = 0 and h = 1, so Q =
        // 0.81 and gain = 20 dB. Adding highcut 10 gives Q = 0.81 × 2.24 and gain = 30 dB, the two
        // values checked in DesignedSettingsFollowTheTables.
        const double b = std::pow (k.bandwidth / 10.0, 0.415), h = 0.5 + 0.5 * k.highboost / 10.0;
        const double hc = k.highcut / 10.0;
        f2 = matchedPeak (high[k.kcs], fs, (0.38 * b + 0.81 * (1 - b)) * h * (1.2 * b + (1 + 1.24 * hc) * (1 - b)),
                          h * (10.86 * b + (20 + 10 * hc) * (1 - b)));
        // The attenuation shelf's cut grows linearly with highcut, from 0 to -18.16 dB, at the
        // corner that "as" selects.
        f3 = highShelfMatched (atten[k.as], fs, 0.45, -18.16 * hc);
        // A fixed -0.6 dB shelf at 10 kHz that sits in every setting, even with all knobs at zero.
        f4 = highShelfMatched (10000, fs, 0.5, -0.6);
        highBoost = k.highboost / 10.0;
        rate = fs;
    }

    double db (double f) const
    {
        const double w = 2.0 * pi * f / rate;
        // The peak is cross-faded with unity by the highboost amount, so at highboost 0 it
        // contributes exactly 1. The two low shelves are combined by summing their departures from
        // unity, not by cascading them.
        const Complex h = f4.at (w) * f3.at (w) * (1.0 + highBoost * (f2.at (w) - 1.0)) * (f0.at (w) + f1.at (w) - 1.0);
        return toDb (std::abs (h));
    }

    Coefficients f0 {}, f1 {}, f2 {}, f3 {}, f4 {};
    double highBoost = 0, rate = 48000;
};

std::vector<double> logFrequencies (int count)
{
    // Spaces count points geometrically from 20 Hz to 20 kHz, so count must be at least 2. With 31
    // points each step is 10^0.1, about 1.259, a tenth of a decade.
    std::vector<double> f;
    for (int i = 0; i < count; ++i)
        f.push_back (20.0 * std::pow (1000.0, (double) i / (count - 1)));
    return f;
}

std::string describe (const Knobs& k)
{
    std::ostringstream s;
    s << "lowboost " << k.lowboost << " lowcut " << k.lowcut << " bandwidth " << k.bandwidth << " highboost "
      << k.highboost << " highcut " << k.highcut << " cps " << k.cps << " kcs " << k.kcs << " as " << k.as;
    return s.str();
}

// Brace initialisers fill Knobs in field order: lowboost, lowcut, bandwidth, highboost, highcut,
// cps, kcs, as. There are 5 hand-picked cases, 6 bandwidth-by-highcut peaks, 7 kcs centres and 3
// as corners, 21 in all.
std::vector<Knobs> responseCases()
{
    std::vector<Knobs> cases {
        {},                           // flat
        { 10, 0, 0, 0, 0, 3, 0, 1 },  // boost alone
        { 10, 10, 0, 0, 0, 3, 0, 1 }, // boost then dip
        { 10, 10, 0, 0, 0, 0, 0, 1 }, // the same at 20 CPS
        { 5, 3, 0, 0, 0, 1, 0, 1 },   // half-way knobs
    };
    for (const float bw : { 0.0f, 5.0f, 10.0f })
        for (const float hc : { 0.0f, 10.0f })
            cases.push_back ({ 0, 0, bw, 10, hc, 2, 0, 1 });
    for (int kcs = 0; kcs < 7; ++kcs)
        cases.push_back ({ 0, 0, 2, 7, 0, 2, kcs, 1 });
    for (int as = 0; as < 3; ++as)
        cases.push_back ({ 0, 0, 0, 0, 6, 2, 0, as });
    return cases;
}
} // namespace

//==============================================================================
TEST (Veldor, ReferenceLowShelvesAgreeWithSox)
{
    // The cookbook low shelves the reference is built from, against sox's "bass" with a Q
    // width, on the shelves the tables reach (boost and cut, at the table's ends and middle).
    struct Shelf
    {
        double frequency, q, gain;
    };
    constexpr double rate = 48000.0;
    // The impulse is scaled down to stay below sox's clipping and is divided back out after
    // processing. The 2^16 samples give the low shelves room to decay.
    constexpr float height = 0.05f; // sox clips at full scale
    std::vector<float> impulse (1 << 16, 0.0f);
    impulse[0] = height;

    for (const auto& c :
         { Shelf { 234.79, 0.45, 16.56 }, Shelf { 234.79 * 0.14, 0.45, 16.56 }, Shelf { 432.23, 0.43, -20.32 },
           Shelf { 558.87 * 0.33, 0.49, 7.79 }, Shelf { 1154.0 * 0.66, 0.49, -9.03 } })
    {
        auto ir = runSox (impulse, rate,
                          "bass " + soxNumber (c.gain) + " " + soxNumber (c.frequency) + " " + soxNumber (c.q) + "q",
                          "veldor-shelf");
        for (auto& v : ir)
            v /= height;
        const auto reference = lowShelf (c.frequency, rate, c.q, c.gain);
        double worst = 0.0;
        // Each shelf must agree with sox to within 0.01 dB at every one of the 31 log-spaced
        // frequencies.
        for (const double f : logFrequencies (31))
            worst = std::max (
                worst,
                std::abs (toDb (magnitudeAt (ir, f, rate)) - toDb (std::abs (reference.at (2.0 * pi * f / rate)))));
        EXPECT_LT (worst, 0.01) << c.frequency << " Hz, Q " << c.q << ", " << c.gain << " dB";
    }
}

//==============================================================================
TEST (Veldor, DesignedSettingsFollowTheTables)
{
    struct Case
    {
        Knobs knobs;
        int filter;
        double frequency, q, gain;
    };

    // Lowboost 2.5 maps to table position 2.5, so frequency and gain are the plain midpoints of
    // entries 2 and 3.
    const double halfWayFrequency = 0.5 * (5138.28 + 2122.76); // lowboost 2.5: between entries 2 and 3

    // Each case names the getFilter index it checks. Fields left out of a Knobs take the struct
    // defaults.
    for (const auto& c : {
             Case { { 10, 0, 0, 0, 0, 3 }, 0, 234.79, 0.45, 16.56 },
             Case { { 10, 0, 0, 0, 0, 0 }, 0, 234.79 * 0.14, 0.45, 16.56 },
             Case { { 0, 10, 0, 0, 0, 3 }, 1, 432.23, 0.43, -20.32 },
             Case { { 0, 0, 0, 10, 0, 2, 0 }, 2, 2918.78, 0.81, 20.0 },
             Case { { 0, 0, 0, 10, 10, 2, 0 }, 2, 2918.78, 0.81 * 2.24, 30.0 },
             Case { { 0, 0, 0, 10, 10, 2, 0, 2 }, 3, 6342.4, 0.45, -18.16 },
             Case { { 2.5f, 0, 0, 0, 0, 3 }, 0, halfWayFrequency, 0.5, 0.5 * (0.79 + 2.07) },
             Case { { 0, 0, 10, 10, 0, 2, 6 }, 2, 15207.0, 0.38 * 1.2, 10.86 },
             Case { { 0, 0, 0, 0, 0, 2, 0 }, 4, 10000.0, 0.5, -0.6 },
         })
    {
        VeldorLowBand band;
        apply (band, c.knobs);
        const auto& f = band.getFilter (c.filter);
        const auto what = describe (c.knobs) + ", F" + std::to_string (c.filter);
        // Frequency is checked to 0.1 % of its value, Q and gain to fixed margins.
        EXPECT_NEAR (f.frequency, c.frequency, 1e-3 * c.frequency) << what;
        EXPECT_NEAR (f.Q, c.q, 1e-5) << what;
        EXPECT_NEAR (f.gain, c.gain, 1e-4) << what;
    }
}

TEST (Veldor, SwitchDefaultsApplyBeforeAnyParameterArrives)
{
    VeldorLowBand band;
    // No apply() call here, so the band must already show "as" 1 and cps 2 from its own defaults,
    // with lowboost 0 reading table entry 0.
    EXPECT_NEAR (band.getFilter (3).frequency, 3422.0, 1e-3);         // "as" 1
    EXPECT_NEAR (band.getFilter (0).frequency, 8759.37 * 0.66, 1e-2); // "cps" 2
}

TEST (Veldor, SwitchIndicesOutsideTheirTablesAreClamped)
{
    VeldorLowBand band;
    // Indices past the ends must land on the last entries: kcs gives 15207, as gives 6342.4, and
    // cps gives factor 1.0. The negative indices that follow must land on the first entries.
    apply (band, { 0, 0, 0, 10, 0, 9, 7, 3 });
    EXPECT_NEAR (band.getFilter (2).frequency, 15207.0, 1e-2);
    EXPECT_NEAR (band.getFilter (3).frequency, 6342.4, 1e-2);
    EXPECT_NEAR (band.getFilter (0).frequency, 8759.37, 1e-2);
    apply (band, { 0, 0, 0, 10, 0, -1, -5, -2 });
    EXPECT_NEAR (band.getFilter (2).frequency, 2918.78, 1e-2);
    EXPECT_NEAR (band.getFilter (3).frequency, 1705.76, 1e-2);

    // With clamped indices, the running filters must still give a finite impulse response.
    band.beginBlock();
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE (std::isfinite (band.process (i == 0 ? 1.0f : 0.0f)));
}

TEST (Veldor, EqualiserResponseMatchesTheClosedForm)
{
    for (const double rate : { 48000.0, 44100.0 })
        for (const auto& k : responseCases())
        {
            VeldorLowBand band;
            band.reset (rate);
            apply (band, k);
            band.beginBlock();

            // Takes a 2^15-sample impulse response at each rate and compares it with the closed
            // form at 61 points, to within 0.01 dB.
            std::vector<double> ir (1 << 15);
            for (size_t n = 0; n < ir.size(); ++n)
                ir[n] = band.process (n == 0 ? 1.0f : 0.0f);

            const Reference reference (k, rate);
            double worst = 0.0;
            for (const double f : logFrequencies (61))
                worst = std::max (worst, std::abs (toDb (magnitudeAt (ir, f, rate)) - reference.db (f)));

            EXPECT_LT (worst, 0.01) << describe (k) << " at " << rate << " Hz";
            RecordProperty ("maxErrorDb", std::to_string (worst));
        }
}

TEST (Veldor, SwitchTexts)
{
    struct Case
    {
        const char* id;
        int index;
        const char* text;
    };
    // An index outside a switch's table yields the unit suffix with no number, as in " KCS".
    for (const auto& c : { Case { "kcs", 6, "16 KCS" }, Case { "kcs", 0, "3 KCS" }, Case { "cps", 0, "20 CPS" },
                           Case { "cps", 3, "100 CPS" }, Case { "as", 2, "20 KCS" }, Case { "as", 3, " KCS" },
                           Case { "kcs", 7, " KCS" }, Case { "cps", -1, " CPS" } })
        EXPECT_EQ (VeldorProcessor::switchText (VeldorProcessor::switchFor (c.id), c.index), juce::String (c.text))
            << c.id << " " << c.index;

    struct Typed
    {
        const char* id;
        const char* text;
        int index;
    };
    // Typed text maps back to an index. In these cases text that cannot be matched, such as "abc"
    // or "", gives 0.
    for (const auto& c :
         { Typed { "kcs", "8", 3 }, Typed { "kcs", "7", 0 }, Typed { "kcs", "16 KCS", 6 }, Typed { "cps", "100", 3 },
           Typed { "cps", "abc", 0 }, Typed { "as", "10kcs", 1 }, Typed { "as", "", 0 } })
        EXPECT_EQ (VeldorProcessor::switchIndexFromText (VeldorProcessor::switchFor (c.id), c.text), c.index)
            << c.id << " '" << c.text << "'";
}

TEST (Veldor, AudioThreadNeverRunsHighBoostWithAnotherSettingsPeak)
{
    // Two settings far apart; every set the audio thread takes must be one of them whole.
    VeldorLowBand band;
    band.reset (48000.0);
    // Highboost 2 and 10 give amounts of 0.2 and 1.0. Because the peak's Q and gain scale with h,
    // the two settings also have distinct peak designs ra.f2 and rb.f2.
    const Knobs a { 0, 0, 0, 2, 0, 2, 0, 1 }, b { 0, 0, 0, 10, 0, 2, 0, 1 };
    const Reference ra (a, 48000.0), rb (b, 48000.0);
    apply (band, a);

    std::atomic<bool> done { false };
    std::thread designer (
        [&]
        {
            for (int i = 0; i < 20000; ++i)
            {
                // Alternates the two settings as fast as calc() allows, so that a torn hand-over
                // would show up as a running set mixing one setting's amount with the other's
                // peak.
                band.setKnob (VeldorLowBand::highBoost, (i % 2 == 0 ? b : a).highboost / 10.0f);
                band.calc();
            }
            done = true;
        });

    int mismatches = 0, blocks = 0;
    while (! done.load())
    {
        // Each block takes whatever set is running. Its highBoost must be exactly 0.2 or 1.0, and
        // its peak's b1 and a1 must match the reference design for that same amount.
        band.beginBlock();
        const auto& set = band.running();
        const auto& expected = set.highBoost > 0.5 ? rb.f2 : ra.f2;
        const bool knownAmount = std::abs (set.highBoost - 0.2) < 1e-6 || std::abs (set.highBoost - 1.0) < 1e-6;
        if (! knownAmount || std::abs (set.designs[2].b1 - expected.b1) > 1e-5
            || std::abs (set.designs[2].a1 - expected.a1) > 1e-5)
            ++mismatches;
        for (int i = 0; i < 32; ++i)
            band.process (0.0f);
        ++blocks;
    }
    designer.join();
    EXPECT_EQ (mismatches, 0) << "of " << blocks << " blocks";
}

TEST (Veldor, ModuleResponseMatchesTheClosedFormUpToTheTransformersGain)
{
    // Stepped sines at -30 dBFS through the module (1x, 48 kHz); each tone settles before its
    // level is read with a single-bin DFT over whole periods' worth of samples.
    constexpr double rate = 48000.0, amplitude = 0.0316227766;
    const auto frequencies = logFrequencies (31);

    auto measure = [&] (const Knobs& k)
    {
        Module m ("Veldor", rate);
        m.set ("lowboost", k.lowboost);
        m.set ("lowcut", k.lowcut);
        m.set ("bandwidth", k.bandwidth);
        m.set ("highboost", k.highboost);
        m.set ("highcut", k.highcut);
        m.set ("cps", (float) k.cps);
        m.set ("kcs", (float) k.kcs);
        m.set ("as", (float) k.as);

        std::vector<double> db;
        for (const double f : frequencies)
        {
            // At 48 kHz, 12000 settling samples are 0.25 s and the 9600 measured samples are 0.2
            // s.
            const size_t settle = 12000, length = 9600;
            std::vector<std::vector<float>> channels (2, std::vector<float> (settle + length));
            for (size_t n = 0; n < channels[0].size(); ++n)
                channels[0][n] = channels[1][n] = (float) (amplitude * std::sin (2.0 * pi * f * (double) n / rate));
            m.process (channels);

            Complex sum = 0.0;
            for (size_t n = settle; n < settle + length; ++n)
                sum += (double) channels[0][n] * std::polar (1.0, -2.0 * pi * f * (double) n / rate);
            // 2|sum|/N is the tone's amplitude at that frequency. Dividing by the input amplitude
            // gives the module's gain.
            db.push_back (toDb (2.0 * std::abs (sum) / (double) length / amplitude));
        }
        return db;
    };

    // The transformer's small-signal gain, from the flat setting.
    const auto flat = measure ({});
    const Reference flatReference ({}, rate);
    // The mean gap between the flat measurement and the flat reference is taken as a constant
    // gain. It is subtracted from every later case, so only the shape of each response is tested,
    // within 0.2 dB.
    double offset = 0.0;
    for (size_t i = 0; i < frequencies.size(); ++i)
        offset += (flat[i] - flatReference.db (frequencies[i])) / (double) frequencies.size();

    for (const auto& k : responseCases())
    {
        const auto measured = measure (k);
        const Reference reference (k, rate);
        double worst = 0.0, worstAt = 0.0;
        for (size_t i = 0; i < frequencies.size(); ++i)
        {
            const double error = std::abs (measured[i] - offset - reference.db (frequencies[i]));
            if (error > worst)
                worst = error, worstAt = frequencies[i];
        }
        EXPECT_LT (worst, 0.2) << describe (k) << ": " << worst << " dB at " << worstAt << " Hz";
        std::printf ("%-90s max error %.3f dB at %.0f Hz\n", describe (k).c_str(), worst, worstAt);
    }
    std::printf ("transformer small-signal gain %.3f dB\n", offset);
}
