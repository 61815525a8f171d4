// The channel strip: its shelf designs at the points the tables give (a cookbook shelf's
// magnitude at its design frequency is half its gain in dB whatever its Q, and its full gain
// at the far end), the low section against sox's shelves, the whole equaliser against the
// closed form (the all-pass has unit magnitude), the module's level changes of low sines at
// 1x and 8x (the transformer is scale-invariant at -40 dBFS), the output level's ramp, the
// drive's wiring into the transformer, and amounts that are not numbers.
#include "ModuleTestSupport.h"

#include "modules/eq/QuonProcessor.h"

#include <array>
#include <limits>
#include <map>
#include <thread>

using namespace calderwyn::test::modules;
using ViduZuvodari2::QuonLowBand;
using ViduZuvodari2::QuonProcessor;

namespace
{
using Complex = std::complex<double>;
constexpr double rate = 48000.0;
// Every sine built by sine() has this peak: 0.01 is 20·log10 (0.01) = −40 dBFS.
constexpr double amplitude = 0.01; // -40 dBFS

// A biquad that keeps a0. Unlike the module's Biquad used in dbOf, it is not normalised, so at()
// divides by the full denominator.
struct Coefficients
{
    double b0, b1, b2, a0, a1, a2;

    // Evaluates H at z⁻¹ = e^(−j2πf/fs). At f = 0 this is (b0+b1+b2)/(a0+a1+a2).
    Complex at (double f, double fs) const
    {
        const Complex z1 = std::polar (1.0, -2.0 * pi * f / fs), z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
    }
};

/** The cookbook low shelf with Q. */
Coefficients lowShelf (double f0, double q, double db, double fs)
{
    // A is the square root of the linear gain. For example, +16.56 dB gives A = 10^0.414 ≈ 2.59.
    const double A = std::pow (10.0, db / 40.0), w0 = 2.0 * pi * f0 / fs, cs = std::cos (w0);
    // beta = 2√A·alpha, with the plain cookbook alpha = sin w0 / (2Q).
    const double beta = 2.0 * std::sqrt (A) * std::sin (w0) / (2.0 * q);
    // The order is b0, b1, b2, a0, a1, a2, matching the Coefficients fields.
    return { A * ((A + 1) - (A - 1) * cs + beta), 2 * A * ((A - 1) - (A + 1) * cs), A * ((A + 1) - (A - 1) * cs - beta),
             (A + 1) + (A - 1) * cs + beta,       -2 * ((A - 1) + (A + 1) * cs),    (A + 1) + (A - 1) * cs - beta };
}

/** The cookbook high shelf whose alpha puts the lower half-power edge of the band where the
    analogue prototype has it: f0 (sqrt (1 + 1/(4Q^2)) - 1/(2Q)). */
Coefficients matchedHighShelf (double f0, double q, double db, double fs)
{
    const double A = std::pow (10.0, db / 40.0), w0 = 2.0 * pi * f0 / fs, cs = std::cos (w0);
    // For Q = 0.45, c ≈ 1.111 and e ≈ 1.495, so the band edge lies at f0 × 0.384.
    const double c = 1.0 / (2.0 * q), e = std::sqrt (1.0 + c * c);
    // t compares the prewarped edge with f0 itself, as a ratio of bilinear-transform tangents.
    const double t = std::tan (w0 / 2.0 * (e - c)) / std::tan (w0 / 2.0);
    // alpha is derived from t here instead of from sin w0 / (2Q), so Q sets the band edge
    // described above.
    const double alpha = std::sin (w0) * (1.0 / (2.0 * t) - t / 2.0);
    const double beta = 2.0 * std::sqrt (A) * alpha;
    // Compared with lowShelf, the signs on the cosine terms are swapped, which turns the low shelf
    // into the high shelf.
    return { A * ((A + 1) + (A - 1) * cs + beta), -2 * A * ((A - 1) + (A + 1) * cs),
             A * ((A + 1) + (A - 1) * cs - beta), (A + 1) - (A - 1) * cs + beta,
             2 * ((A - 1) - (A + 1) * cs),        (A + 1) - (A - 1) * cs - beta };
}

// The module's designs are taken as normalised: the denominator's first term is 1.
double dbOf (const ModellingDSP::ZentrivoDSP::FilterDesign::Biquad& c, double f, double fs)
{
    const Complex z1 = std::polar (1.0, -2.0 * pi * f / fs), z2 = z1 * z1;
    return toDb (std::abs ((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2)));
}

struct Knobs
{
    // Knob values are in parameter units. The cases here use −10 to 10.
    float low = 0, lowcurve = 0, high = 0, highcurve = 0;
};

void apply (QuonLowBand& band, const Knobs& k)
{
    // Amounts are divided by 10, to the −1…1 range the band takes, while curves pass unscaled.
    // calc() comes last so the designs are rebuilt from all four values.
    band.setLowAmount (k.low / 10.0f);
    band.setLowCurve (k.lowcurve);
    band.setHighAmount (k.high / 10.0f);
    band.setHighCurve (k.highcurve);
    band.calc();
}

/** The whole equaliser's magnitude from the designs' settings, written out:
    |(H_LB + H_LC - 1) (1 + w (H_HB + H_HC - 2))|, the all-pass of unit magnitude. */
double equaliserDb (const QuonLowBand& band, float highWeight, double f, double fs)
{
    auto settings = [&] (int k) {
        // Each design's frequency, Q and gain in dB. The cookbook formulas here rebuild each shelf
        // from these.
        return std::array<double, 3> { band.getFilter (k).frequency, band.getFilter (k).Q, band.getFilter (k).gain };
    };
    const auto lb = settings (QuonLowBand::lowBoost), lc = settings (QuonLowBand::lowCut);
    const auto hb = settings (QuonLowBand::highBoost), hc = settings (QuonLowBand::highCut);
    // The low section: the two shelves in parallel, less one dry path. When both shelves are flat
    // this is 1 + 1 − 1 = 1.
    const Complex low =
        lowShelf (lb[0], lb[1], lb[2], fs).at (f, fs) + lowShelf (lc[0], lc[1], lc[2], fs).at (f, fs) - 1.0;
    // The high section: w scales how far the two high shelves together depart from unity. At w = 0
    // the section is exactly 1, whatever the designs are.
    const Complex high = 1.0
        + (double) highWeight
            * (matchedHighShelf (hb[0], hb[1], hb[2], fs).at (f, fs)
               + matchedHighShelf (hc[0], hc[1], hc[2], fs).at (f, fs) - 2.0);
    // The sections are multiplied as a series chain. The all-pass is left out because its
    // magnitude is 1.
    return toDb (std::abs (low * high));
}

std::vector<double> bandImpulseResponse (QuonLowBand& band, size_t length)
{
    std::vector<float> x (length, 0.0f);
    x[0] = 1.0f;
    // beginBlock comes first so the block runs the set that calc() last built; the high-weight
    // check after apply reads running() the same way.
    band.beginBlock();
    band.processBlock (x.data(), x.size());
    return { x.begin(), x.end() };
}

// Like magnitudeAt, but it keeps the complex sum so the phase can be read as well.
Complex spectrumAt (const std::vector<double>& ir, double f, double fs)
{
    Complex sum = 0.0;
    const double w = 2.0 * pi * f / fs;
    for (size_t n = 0; n < ir.size(); ++n)
        sum += ir[n] * std::polar (1.0, -w * (double) n);
    return sum;
}

/** Level (dB) of the tone at f in y from `from` on (least-squares fit of a sine and a cosine). */
double toneLevelDb (const std::vector<float>& y, double f, size_t from)
{
    // These are the sums of the 2×2 normal equations for y ≈ a·sin + b·cos.
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t n = from; n < y.size(); ++n)
    {
        // Uses the file's rate, not the caller's, so y must have been rendered at 48 kHz.
        const double s = std::sin (2.0 * pi * f * (double) n / rate), c = std::cos (2.0 * pi * f * (double) n / rate);
        ss += s * s, sc += s * c, cc += c * c, ys += (double) y[n] * s, yc += (double) y[n] * c;
    }
    const double det = ss * cc - sc * sc;
    // Cramer's rule gives a (the sine part) and b (the cosine part). The tone's amplitude is √(a²
    // + b²) whatever its phase.
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return toDb (std::sqrt (a * a + b * b));
}

std::vector<std::vector<float>> sine (double f, size_t length)
{
    // Both channels get the same sine.
    std::vector<std::vector<float>> channels (2, std::vector<float> (length));
    for (size_t n = 0; n < length; ++n)
        channels[0][n] = channels[1][n] = (float) (amplitude * std::sin (2.0 * pi * f * (double) n / rate));
    return channels;
}
} // namespace

TEST (QuonEqualiser, ShelvesReachHalfTheirGainAtTheirFrequencyAndAllOfItAtTheFarEnd)
{
    struct Case
    {
        Knobs knobs;
        int filter;
        double frequency, q, gainDb;
    };
    // Short names for the four design indices of QuonLowBand, used in the case table.
    constexpr int LB = QuonLowBand::lowBoost, LC = QuonLowBand::lowCut, HB = QuonLowBand::highBoost,
                  HC = QuonLowBand::highCut;
    // Each row gives the knobs and one filter, with that filter's expected frequency, Q and gain.
    // The two high-cut rows with highcurve ±10 and "high" −10 write their frequency as the
    // expression it comes from.
    const Case cases[] {
        { { 10, 0, 0, 0 }, LB, 154.96, 0.45, 16.56 },
        { { 10, 0, 0, 0 }, LC, 285.27, 0.43, -20.32 },
        { { -10, 0, 0, 0 }, LB, 154.96, 0.45, 3.312 },
        { { -10, 0, 0, 0 }, LC, 285.27, 0.43, -16.256 },
        { { 10, 10, 0, 0 }, LB, 61.98, 0.45, 16.56 },
        { { 10, 10, 0, 0 }, LC, 387.97, 0.43, -20.32 },
        { { 10, -10, 0, 0 }, LB, 247.94, 0.45, 16.56 },
        { { 10, -10, 0, 0 }, LC, 182.57, 0.43, -20.32 },
        { { 0, 0, 10, 0 }, HB, 655.35, 0.45, 9.936 },
        { { 0, 0, 10, 0 }, HC, 651.44, 0.43, -12.192 },
        { { 0, 0, -10, 0 }, HB, 652.39, 0.485, 2.176 },
        { { 0, 0, -10, 0 }, HC, 643.80, 0.47, -9.776 },
        { { 0, 0, 10, 10 }, HC, 330.51, 0.43, -12.192 },
        { { 0, 0, 10, -10 }, HC, 1721.21, 0.43, -12.192 },
        { { 0, 0, -10, 10 }, HC, 643.80 - 0.03 * 539.979 * 27.5, 0.47, -9.776 }, // m = 1 + 2.5 * 10 * 1.1
        { { 0, 0, -10, -10 }, HC, (22000.0 + 539.979 * 124.0) * 0.03, 0.47, -9.776 },
        // "high" 0: designed for s = -0.8 (table position 8), weighted by 0.
        { { 0, 0, 0, 0 }, HB, (22000.0 - 259.80 * 0.66) * 0.03, 0.46, 15.11 * 0.2 },
        { { 0, 0, 0, 0 }, HC, (22000.0 - 522.29 * 0.66) * 0.03, 0.44, -17.67 * 0.8 },
    };

    // Frequency, Q and gain must be the same at all three rates. Only the coefficients depend on
    // fs.
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            QuonLowBand band;
            band.reset (fs);
            apply (band, c.knobs);
            const auto& filter = band.getFilter (c.filter);
            const auto what = ::testing::Message()
                << "low " << c.knobs.low << " lowcurve " << c.knobs.lowcurve << " high " << c.knobs.high
                << " highcurve " << c.knobs.highcurve << " filter " << c.filter << " at " << fs;
            EXPECT_NEAR (filter.frequency, c.frequency, 0.01) << what;
            EXPECT_NEAR (filter.Q, c.q, 1e-6) << what;
            EXPECT_NEAR (filter.gain, c.gainDb, 1e-4) << what;

            const auto& design = filter.getCoefficients();
            // A cookbook shelf has half its dB gain at its design frequency, so this checks the
            // coefficients against the stated settings.
            EXPECT_NEAR (dbOf (design, filter.frequency, fs), c.gainDb / 2.0, 0.01) << what;
            const bool low = c.filter == LB || c.filter == LC;
            // Low shelves reach full gain at DC and high shelves at Nyquist.
            EXPECT_NEAR (dbOf (design, low ? 0.0 : fs / 2.0, fs), c.gainDb, 0.01) << what;
        }

    // The running set carries the high weight of the same design.
    QuonLowBand band;
    // For "high" −7 the weight is |−7 / 10| = 0.7. beginBlock must carry it into the running set
    // together with the designs.
    apply (band, { 0, 0, -7, 0 });
    band.beginBlock();
    EXPECT_FLOAT_EQ (band.running().highWeight, 0.7f);
}

TEST (QuonEqualiser, LowSectionMatchesSoxShelvesAndTheWholeEqualiserTheClosedForm)
{
    const Knobs settings[] { { 10, 0, 0, 0 },  { -10, 0, 0, 0 },     { 10, 10, 0, 0 }, { -6, -10, 0, 0 },
                             { 10, 0, 10, 0 }, { -10, 5, -10, -10 }, { 6, -3, -4, 7 }, { 3, 0, 10, 10 } };
    // Two seconds at 48 kHz, long enough for the responses to decay before the DTFT is taken.
    const size_t length = 96000;

    // sox holds samples as 32-bit integers and clips them at full scale: an impulse of 0.1
    // leaves room for the boost's +16.56 dB.
    constexpr float height = 0.1f;
    std::vector<float> impulse (length, 0.0f);
    impulse[0] = height;

    std::vector<double> checkFrequencies;
    // The check frequencies go from 20 Hz in ×1.25 steps, up to at most 0.45 × 48000 = 21600 Hz.
    for (double f = 20.0; f <= 0.45 * rate; f *= 1.25)
        checkFrequencies.push_back (f);

    // Counts sox runs so that each one gets its own scratch file names.
    int soxCase = 0;
    for (const auto& k : settings)
    {
        QuonLowBand band;
        band.reset (rate);
        apply (band, k);
        const auto ir = bandImpulseResponse (band, length);

        std::vector<double> sum;
        // Only with "high" at 0 is the high section's weight 0, leaving just the low shelves that
        // sox can reproduce.
        if (k.high == 0)
        {
            // The low section alone: sox's two cookbook shelves summed, less the input.
            auto bass = [&] (int f)
            {
                const auto& filter = band.getFilter (f);
                // The band's own gain, frequency and Q are printed in full, so sox designs from
                // the same float values.
                return runSox (impulse, rate,
                               "bass " + soxNumber (filter.gain) + " " + soxNumber (filter.frequency) + " "
                                   + soxNumber (filter.Q) + "q",
                               "quon" + std::to_string (soxCase++));
            };
            const auto lb = bass (QuonLowBand::lowBoost), lc = bass (QuonLowBand::lowCut);
            ASSERT_EQ (lb.size(), length);
            ASSERT_EQ (lc.size(), length);
            sum.resize (length);
            // Dividing by height undoes the impulse scale. Subtracting 1 at n = 0 removes one dry
            // path, which gives H_LB + H_LC − 1 in the time domain.
            for (size_t n = 0; n < length; ++n)
                sum[n] = (lb[n] + lc[n]) / (double) height - (n == 0 ? 1.0 : 0.0);
        }

        for (const double f : checkFrequencies)
        {
            // The band's response includes the all-pass, which changes phase but not magnitude, so
            // it matches both references in dB.
            const double measured = toDb (std::abs (spectrumAt (ir, f, rate)));
            const auto what = ::testing::Message() << "low " << k.low << " lowcurve " << k.lowcurve << " high "
                                                   << k.high << " highcurve " << k.highcurve << " at " << f << " Hz";
            // The weight is |high / 10|, the same weight the band is expected to use.
            EXPECT_NEAR (measured, equaliserDb (band, std::abs (k.high / 10.0f), f, rate), 0.01) << what;
            if (! sum.empty())
            {
                EXPECT_NEAR (measured, toDb (std::abs (spectrumAt (sum, f, rate))), 0.01) << what << " (sox)";
            }
        }
    }

    // Flat: the 80 Hz all-pass alone, unit magnitude and half a turn at 80 Hz.
    QuonLowBand flat;
    flat.reset (rate);
    // This band is only reset, with no apply or calc, so only the all-pass is active.
    const auto ir = bandImpulseResponse (flat, length);
    for (const double f : checkFrequencies)
        EXPECT_NEAR (std::abs (spectrumAt (ir, f, rate)), 1.0, 1e-6) << f;
    // A half turn may come out as +π or −π, so the absolute value of the phase is compared.
    EXPECT_NEAR (std::abs (std::arg (spectrumAt (ir, 80.0, rate))), pi, 1e-4);
}

TEST (QuonModule, LevelChangesOfALowSineFollowTheClosedForm)
{
    const std::vector<Knobs> settings { { 10, 0, -10, 0 }, { -10, 10, 10, -10 }, { 6, -5, -4, 5 } };
    const double frequencies[] { 60.3, 155.1, 285.7, 650.9, 1301.7, 5003.1, 12011.3 };
    // Samples before 9600 (0.2 s) are skipped so that transients settle. The fit uses the
    // remaining 14400.
    const size_t length = 24000, from = 9600;

    auto render = [&] (const Knobs& k, int oversampling, double f)
    {
        // A new module for each render, so no filter or transformer state carries over between
        // frequencies.
        Module m ("ChannelQuon", rate);
        m.set ("low", k.low);
        m.set ("lowcurve", k.lowcurve);
        m.set ("high", k.high);
        m.set ("highcurve", k.highcurve);
        // The values 0 and 3 select 1x and 8x, printed as 1 << oversampling.
        m.set ("qxoversampling", (float) oversampling);
        // Prepared again after the oversampling choice, so processing starts from a preparation
        // made with it.
        m.module->prepareToPlay (juce::dsp::ProcessSpec { rate, 512, 2 });
        auto channels = sine (f, length);
        m.process (channels);
        return toneLevelDb (channels[0], f, from);
    };

    for (const int oversampling : { 0, 3 })
    {
        std::vector<double> flat;
        // The reference with all knobs at 0, per frequency and per oversampling setting.
        // Subtracting it leaves only the change the knobs cause.
        for (const double f : frequencies)
            flat.push_back (render ({}, oversampling, f));

        for (const auto& k : settings)
        {
            QuonLowBand band;
            band.reset (rate);
            apply (band, k);
            for (size_t i = 0; i < std::size (frequencies); ++i)
            {
                const double f = frequencies[i];
                const double change = render (k, oversampling, f) - flat[i];
                const double expected = equaliserDb (band, std::abs (k.high / 10.0f), f, rate);
                // Allows 0.05 dB, wider than the 0.01 dB the band-only tests use.
                EXPECT_NEAR (change, expected, 0.05)
                    << "low " << k.low << " high " << k.high << " at " << f << " Hz, " << (1 << oversampling) << "x";
                std::printf ("%dx low %+5.1f lowcurve %+5.1f high %+5.1f highcurve %+5.1f %9.1f Hz: measured %+8.3f "
                             "dB, closed form %+8.3f dB\n",
                             1 << oversampling, k.low, k.lowcurve, k.high, k.highcurve, f, change, expected);
            }
        }
    }
}

TEST (QuonModule, LevelReachesItsTargetAfterTwentyMilliseconds)
{
    // The level is applied last, so the ratio to the same run at 0 dB is the level itself.
    const double f = 1001.3;
    const size_t length = 9600;
    // 0.02 × 48000 = 960 samples, the point by which the level must have arrived.
    const size_t steps = (size_t) std::floor (0.02 * rate);

    auto run = [&] (float levelDb)
    {
        Module m ("ChannelQuon", rate);
        m.set ("low", 4.0f);
        m.set ("gain", 5.0f);
        // A 512-sample warm-up with "low" and "gain" set, run before the level changes. Its output
        // is discarded.
        m.process (*std::make_unique<std::vector<std::vector<float>>> (sine (f, 512)));
        m.set ("level", levelDb);
        auto channels = sine (f, length);
        m.process (channels);
        return channels;
    };

    // The two runs differ only in the level, so the ratio of changed to plain is the level alone.
    const auto plain = run (0.0f), changed = run (-16.0f);
    const double target = std::pow (10.0, -16.0 / 20.0);
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t n = steps; n < length; ++n)
            if (std::abs (plain[ch][n]) > 0.1 * amplitude)
            {
                ASSERT_NEAR (toDb (std::abs ((double) changed[ch][n] / (double) plain[ch][n])), -16.0, 0.01)
                    << "sample " << n;
            }
    // Still ramping before that.
    EXPECT_GT (std::abs ((double) changed[0][steps / 2] / (double) plain[0][steps / 2]), target * 1.5);
}

TEST (QuonModule, DriveIsTheTransformersGainFedTheEqualisersOutput)
{
    for (const float gain : { 0.0f, 5.0f, 10.0f })
    {
        Module m ("ChannelQuon", rate);
        m.set ("low", 6.0f);
        m.set ("high", -4.0f);
        m.set ("gain", gain);

        ViduZuvodari2::QuonEQStereo equaliser;
        equaliser.reset (rate);
        // Values are read back through get, so the reference uses exactly what the parameters
        // store.
        equaliser.setLowAmount (m.get ("low") / 10.0f);
        equaliser.setHighAmount (m.get ("high") / 10.0f);
        equaliser.calc();
        ModellingDSP::ZentrivoDSP::StereoTransformer transformer;
        for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
                 { "attack", 90.38f },
                 { "release", 24.4f },
                 { "gain", 0.3122f },
                 { "bias", 0.1959f },
                 { "mixShape", 1.0f },
                 { "isTransient", 0.0f },
                 { "isTransientMultiply", 0.0f },
                 { "feedbackGain", 0.11f },
                 { "feedbackBias", 0.65f },
                 { "feedbackBiasEnabled", 1.0f },
             })
            transformer.parameterChanged (id, value);
        transformer.prepare ({ rate, 512, 2 });
        const double v = (double) m.get ("gain");
        // Drive is 3v/10 + 0.3122. At v = 10 this gives 3.3122 and at 0 it gives 0.3122, matching
        // driveFor.
        transformer.parameterChanged ("gain", (float) (3.0 * v / 10.0 + 0.3122));

        const size_t length = 512 * 40;
        std::vector<std::vector<float>> channels (2, std::vector<float> (length));
        juce::Random random (7);
        for (size_t n = 0; n < length; ++n)
        {
            // The left channel is seeded noise within ±0.4, and the right channel is a 97 Hz sine
            // at 0.3, so the two channels differ.
            channels[0][n] = 0.8f * (random.nextFloat() - 0.5f);
            channels[1][n] = (float) (0.3 * std::sin (2.0 * pi * 97.0 * (double) n / rate));
        }
        auto expected = channels;
        m.process (channels);

        // The reference runs in 512-sample pieces, the module's prepared size, with the equaliser
        // first and then the transformer.
        for (size_t start = 0; start < length; start += 512)
        {
            float* pointers[] { expected[0].data() + start, expected[1].data() + start };
            juce::dsp::AudioBlock<float> block (pointers, 2, 512);
            juce::dsp::ProcessContextReplacing<float> context (block);
            equaliser.process (context);
            transformer.process (context);
        }

        // Bit-exact equality: the module must be nothing but this chain.
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t n = 0; n < length; ++n)
                ASSERT_EQ (channels[ch][n], expected[ch][n]) << "gain " << gain << " channel " << ch << " sample " << n;
    }
}

TEST (QuonModule, AmountsThatAreNotNumbersCountAsFlat)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto run = [&] (float low, float high, float curve, float level = 0.0f)
    {
        QuonProcessor module;
        module.prepareToPlay ({ rate, 512, 2 });
        // Values go straight to parameterChanged, not through set(), so NaN and infinity reach the
        // module without first being mapped into the parameter's range.
        module.parameterChanged ("low", low);
        module.parameterChanged ("high", high);
        module.parameterChanged ("lowcurve", curve);
        module.parameterChanged ("highcurve", curve);
        module.parameterChanged ("level", level);
        // "gain" gets the same value as "low", so it is tested with NaN and infinity as well.
        module.parameterChanged ("gain", low);
        auto channels = sine (440.0, 4096);
        float* pointers[] { channels[0].data(), channels[1].data() };
        for (size_t start = 0; start < 4096; start += 512)
        {
            // Each block starts at its offset into the two channels.
            juce::dsp::AudioBlock<float> block (pointers, 2, start, 512);
            module.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
        return channels;
    };

    const auto flat = run (0.0f, 0.0f, 0.0f);
    // Both signs of NaN, applied to every amount and the level, must give the flat output bit for
    // bit.
    for (const float bad : { nan, -nan })
        EXPECT_EQ (run (bad, bad, bad, bad), flat);

    // Beyond the ends: held at the ends.
    const auto ends = run (inf, -inf, inf);
    for (const auto& c : ends)
        for (const float x : c)
            ASSERT_TRUE (std::isfinite (x));
    // Infinities must act exactly like the ends of ±10.
    EXPECT_EQ (ends, run (10.0f, -10.0f, 10.0f));
}

TEST (QuonModule, NamesMenuLayoutAndLatency)
{
    QuonProcessor module;
    EXPECT_EQ (module.getName(), "Channel Quon");
    EXPECT_EQ (module.getProductName(), "CHANNEL QUON");
    EXPECT_FALSE (module.hasVU());
    EXPECT_TRUE (module.hasCalderwynMenu());

    juce::PopupMenu menu;
    module.makeCalderwynMenu (menu);
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_TRUE (it.getItem().isSectionHeader);
    EXPECT_EQ (it.getItem().text, "Channel Quon");
    ASSERT_TRUE (it.next());
    EXPECT_TRUE (it.getItem().isSeparator);

    // The GUI is XML. Each "knob" element carries an id and x, y attributes.
    const auto layout = juce::parseXML (module.getGUI());
    ASSERT_NE (layout, nullptr);
    std::map<juce::String, std::pair<double, double>> expected {
        { "gain", { 26, 116.5 } },      { "level", { 149, 116.5 } }, { "low", { 26, 261.5 } },
        { "lowcurve", { 149, 261.5 } }, { "high", { 26, 404 } },     { "highcurve", { 149, 404 } }
    };
    int knobs = 0;
    for (auto* e : layout->getChildWithTagNameIterator ("knob"))
    {
        ++knobs;
        const auto id = e->getStringAttribute ("id");
        // Each knob id must appear once in the expected map, so an unknown or renamed knob fails
        // here.
        ASSERT_EQ (expected.count (id), 1u) << id;
        EXPECT_EQ (e->getDoubleAttribute ("x"), expected[id].first) << id;
        EXPECT_EQ (e->getDoubleAttribute ("y"), expected[id].second) << id;
        // Every knob must be bound to an existing parameter.
        EXPECT_NE (module.getParameterManager()->state.getParameter (id), nullptr) << id;
    }
    EXPECT_EQ (knobs, 6);

    // qxvolume is not one of the six knobs, but it must still exist as a parameter.
    auto* qxvolume = module.getParameterManager()->state.getParameter ("qxvolume");
    ASSERT_NE (qxvolume, nullptr);
    // Exact float equality: driveFor (10) must give 3.3122, the same drive the transformer test
    // uses.
    EXPECT_EQ (QuonProcessor::driveFor (10.0f), 3.3122f);
    EXPECT_EQ (QuonProcessor::driveFor (0.0f), 0.3122f);
}

TEST (QuonModule, TheHighWeightTravelsWithTheDesignsOfTheSameSetting)
{
    // A parameter thread swings "high" between 0 and 10 while the audio thread runs blocks:
    // every set a block runs pairs weight 0 with the boost shelf designed for "high" 0 and
    // weight 1 with the one designed for "high" 10, never one with the other.
    QuonLowBand at0, at10;
    at0.reset (rate);
    at10.reset (rate);
    apply (at0, { 0, 0, 0, 0 });
    apply (at10, { 0, 0, 10, 0 });
    const auto design0 = at0.getFilter (QuonLowBand::highBoost).getCoefficients();
    const auto design10 = at10.getFilter (QuonLowBand::highBoost).getCoefficients();
    // The two designs must differ, or a mixed pairing could not be detected.
    ASSERT_NE (design0.b0, design10.b0);

    QuonProcessor module;
    module.prepareToPlay ({ rate, 64, 2 });
    std::atomic<bool> done { false };
    std::thread parameters (
        [&]
        {
            // Toggles "high" up to 20000 times and stops early once the audio loop sets done.
            for (int i = 0; i < 20000 && ! done.load(); ++i)
                module.parameterChanged ("high", i % 2 == 0 ? 10.0f : 0.0f);
            done.store (true);
        });

    std::vector<float> l (64, 0.001f), r (64, 0.001f);
    int blocks = 0, mixed = 0;
    // Runs at least 100 blocks and keeps going until the parameter thread finishes. The cap of
    // 200000 blocks ends the loop in any case.
    while (! done.load() || blocks < 100)
    {
        float* pointers[] { l.data(), r.data() };
        juce::dsp::AudioBlock<float> block (pointers, 2, 64);
        module.process (juce::dsp::ProcessContextReplacing<float> (block));
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto& set = module.getEqualiser()[ch].running();
            const auto& hb = set.designs[QuonLowBand::highBoost];
            // A set matches only if weight 0 comes with design0 or weight 1 comes with design10.
            // Any other weight also counts as mixed.
            const bool matches = set.highWeight == 0.0f
                ? hb.b0 == design0.b0 && hb.a1 == design0.a1
                : set.highWeight == 1.0f && hb.b0 == design10.b0 && hb.a1 == design10.a1;
            mixed += matches ? 0 : 1;
        }
        ++blocks;
        if (blocks > 200000)
            break;
    }
    // Stops the parameter thread if the cap ended the loop first, so join returns.
    done.store (true);
    parameters.join();
    EXPECT_EQ (mixed, 0) << "of " << blocks << " blocks";
}

TEST (QuonEqualiser, BothChannelsTogetherGiveWhatEachGivesAlone)
{
    // The stereo path runs both channels stage by stage over pieces; each channel must get,
    // bit for bit, what one band gives sample by sample, through a setting change and blocks
    // that are not whole pieces.
    ViduZuvodari2::QuonEQStereo stereo;
    QuonLowBand left, right;
    stereo.reset (rate);
    left.reset (rate);
    right.reset (rate);

    juce::Random random (11);
    // Lengths from 1 to 512, 912 samples in all, run with no reset between them.
    const size_t blocks[] { 1, 63, 64, 65, 200, 512, 7 };
    for (int pass = 0; pass < 2; ++pass)
    {
        // The second pass changes every knob mid-stream, so the filter state from the first pass
        // carries across the setting change.
        const Knobs k = pass == 0 ? Knobs { 6, -3, -4, 7 } : Knobs { -10, 10, 10, -10 };
        apply (stereo[0], k);
        apply (stereo[1], k);
        apply (left, k);
        apply (right, k);
        // The single bands take the new set once per pass, before their sample-by-sample
        // processing.
        left.beginBlock();
        right.beginBlock();
        for (const size_t n : blocks)
        {
            std::vector<float> l (n), r (n);
            for (size_t i = 0; i < n; ++i)
                l[i] = random.nextFloat() - 0.5f, r[i] = 0.3f * (random.nextFloat() - 0.5f);
            std::vector<float> el (l), er (r);
            // The expected output comes from each band alone, one sample at a time.
            for (size_t i = 0; i < n; ++i)
                el[i] = left.process (el[i]), er[i] = right.process (er[i]);

            float* pointers[] { l.data(), r.data() };
            juce::dsp::AudioBlock<float> block (pointers, 2, n);
            stereo.process (juce::dsp::ProcessContextReplacing<float> (block));
            // Bit-exact equality per channel: the stereo path must not reorder any floating-point
            // operations.
            ASSERT_EQ (l, el) << "block of " << n << ", pass " << pass;
            ASSERT_EQ (r, er) << "block of " << n << ", pass " << pass;
        }
    }
}
