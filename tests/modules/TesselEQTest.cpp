// The stepped seven-band equaliser as a whole module. The transformer after the equaliser is
// scale-invariant at low level (its shape follows a signal's rises, not its size, and
// tanh (k x) / tanh (k) is linear to 1e-4 at -40 dBFS), so the level of a -40 dBFS sine with a
// setting, minus its level with everything at 0, is the equaliser's own magnitude: checked
// against the closed form (the matched peaking design and the banks' blend written out here)
// at 1x and 8x. Then the output gain's 20 ms ramp, and the panel's stepped knobs against
// their parameters.
#include "ModuleTestSupport.h"

#include "modules/eq/TesselEQProcessor.h"

#include <array>
#include <functional>
#include <map>

using namespace calderwyn::test::modules;
using ViduZuvodari2::TesselEQProcessor;

namespace
{
using Complex = std::complex<double>;
constexpr double rate = 48000.0;
constexpr double amplitude = 0.01; // -40 dBFS

struct Band
{
    const char* id;
    int bank; // 0 B, 1 A
    double f0, middleQ, maximumQ, gainForMaximumQ;
};

const Band bands[7] = {
    { "band50", 0, 52.86, 0.47, 0.9, 7.52 },        { "band130", 1, 135.27, 0.43, 0.87, 7.56 },
    { "band320", 0, 338.85, 0.45, 0.88, 7.95 },     { "band800", 1, 836.99, 0.43, 0.9, 8.05 },
    { "band2000", 0, 2155.66, 0.45, 0.94, 8.21 },   { "band5000", 1, 5258.69, 0.46, 0.94, 8.21 },
    { "band12500", 0, 13245.43, 0.48, 0.94, 8.21 },
};

/** Matched-z peak with the proportional Q (minimum 0.1), as a complex response at f. */
Complex bandResponse (const Band& b, double db, double f)
{
    if (db == 0.0)
        return 1.0;
    const double skew = std::log (0.5) / std::log ((b.middleQ - 0.1) / (b.maximumQ - 0.1));
    const double q =
        0.1 + (b.maximumQ - 0.1) * std::pow (std::min (1.0, std::abs (db) / b.gainForMaximumQ), 1.0 / skew);
    const double A = std::pow (10.0, db / 40.0), w0 = 2.0 * pi * b.f0 / rate;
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

/** Each bank: boosts blend as 2 (parallel sum) - (series product), cuts as
    -0.82 (parallel sum) + 1.82 (series product); the bank is boosts + cuts - 1; banks in series. */
double equaliserDb (const std::array<double, 7>& gains, double outputGainDb, double f)
{
    Complex total = 1.0;
    for (int bank = 0; bank < 2; ++bank)
    {
        Complex sum[2] = { 1.0, 1.0 }, product[2] = { 1.0, 1.0 };
        for (int b = 0; b < 7; ++b)
            if (bands[b].bank == bank)
            {
                const Complex h = bandResponse (bands[b], gains[(size_t) b], f);
                const int chain = gains[(size_t) b] > 0 ? 0 : 1;
                sum[chain] += h - 1.0;
                product[chain] *= h;
            }
        const Complex up = 2.0 * sum[0] - product[0], down = -0.82 * sum[1] + 1.82 * product[1];
        total *= up + down - 1.0;
    }
    return toDb (std::abs (total)) + outputGainDb;
}

/** Level (dB) of the tone at f in y from `from` on: the amplitude of the least-squares fit of
    a sine and a cosine at f (no leakage from a window that holds no whole number of periods). */
double toneLevelDb (const std::vector<float>& y, double f, size_t from)
{
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t n = from; n < y.size(); ++n)
    {
        const double s = std::sin (2.0 * pi * f * (double) n / rate), c = std::cos (2.0 * pi * f * (double) n / rate);
        ss += s * s, sc += s * c, cc += c * c, ys += (double) y[n] * s, yc += (double) y[n] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return toDb (std::sqrt (a * a + b * b));
}

std::vector<float> render (const std::map<std::string, float>& settings, int oversampling, double f, size_t length)
{
    Module m ("TesselEQ", rate);
    for (const auto& [id, value] : settings)
        m.set (id, value);
    m.set ("qxoversampling", (float) oversampling);
    m.module->prepareToPlay (juce::dsp::ProcessSpec { rate, 512, 2 }); // the factor without a fade

    std::vector<std::vector<float>> channels (2, std::vector<float> (length));
    for (size_t n = 0; n < length; ++n)
        channels[0][n] = channels[1][n] = (float) (amplitude * std::sin (2.0 * pi * f * (double) n / rate));
    m.process (channels);
    return channels[0];
}
} // namespace

TEST (TesselEQModule, LevelChangesOfALowSineFollowTheClosedForm)
{
    struct Setting
    {
        std::string what;
        std::map<std::string, float> parameters;
    };
    const std::vector<Setting> settings {
        { "band800 +8, band2000 -4, gain -2", { { "band800", 8 }, { "band2000", -4 }, { "gain", -2 } } },
        { "all seven +4",
          { { "band50", 4 },
            { "band130", 4 },
            { "band320", 4 },
            { "band800", 4 },
            { "band2000", 4 },
            { "band5000", 4 },
            { "band12500", 4 } } },
        { "mixed, both chains in both banks",
          { { "band50", -8 },
            { "band130", 5 },
            { "band320", 6 },
            { "band800", -3 },
            { "band2000", 8 },
            { "band5000", -8 },
            { "band12500", -2 },
            { "gain", 3 } } },
    };
    // Band centres and frequencies between them, none a simple fraction of the rate (a tone
    // whose samples repeat a short pattern would meet the transformer's rise detector at the
    // same few phases, which the equaliser's phase shift would move).
    const double frequencies[] { 52.86, 135.27, 251.3, 836.99, 1301.7, 2155.66, 5258.69, 9013.7, 13245.43 };
    const size_t length = 24000, from = 9600; // 0.2 s to settle, then 0.3 s measured

    for (const int oversampling : { 0, 3 })
    {
        std::vector<double> flat;
        for (const double f : frequencies)
            flat.push_back (toneLevelDb (render ({}, oversampling, f, length), f, from));

        for (const auto& s : settings)
        {
            std::array<double, 7> gains {};
            double outputGain = 0.0;
            for (const auto& [id, value] : s.parameters)
            {
                if (id == "gain")
                    outputGain = value;
                for (int b = 0; b < 7; ++b)
                    if (id == bands[b].id)
                        gains[(size_t) b] = value;
            }

            for (size_t i = 0; i < std::size (frequencies); ++i)
            {
                const double f = frequencies[i];
                const double change = toneLevelDb (render (s.parameters, oversampling, f, length), f, from) - flat[i];
                const double expected = equaliserDb (gains, outputGain, f);
                EXPECT_NEAR (change, expected, 0.05) << s.what << " at " << f << " Hz, " << (1 << oversampling) << "x";
                std::printf ("%dx %-34s %9.2f Hz: measured %+8.3f dB, closed form %+8.3f dB\n", 1 << oversampling,
                             s.what.c_str(), f, change, expected);
            }
        }
    }
}

TEST (TesselEQModule, OutputGainRampsToItsLevelInTwentyMilliseconds)
{
    // A -40 dBFS tone settles, then "gain" goes to -8: the ratio to the same tone without the
    // change falls linearly to -8 dB over floor (0.02 fs) samples, and the tone settles at
    // -8 dB (the transformer's shape follower, which the falling level disturbs for a moment,
    // settles within a few of its 90 ms attacks).
    const double f = 1001.3;
    const size_t settle = 9600, length = 9600 + 48000;
    const int steps = (int) std::floor (0.02 * rate);

    auto run = [&] (bool change)
    {
        Module m ("TesselEQ", rate);
        std::vector<std::vector<float>> first (2, std::vector<float> (settle)),
            rest (2, std::vector<float> (length - settle));
        for (size_t n = 0; n < length; ++n)
        {
            const auto x = (float) (amplitude * std::sin (2.0 * pi * f * (double) n / rate));
            (n < settle ? first[0][n] : rest[0][n - settle]) = x;
            (n < settle ? first[1][n] : rest[1][n - settle]) = x;
        }
        m.process (first);
        if (change)
            m.set ("gain", -8.0f);
        m.process (rest);
        first[0].insert (first[0].end(), rest[0].begin(), rest[0].end());
        return first[0];
    };

    const auto plain = run (false), changed = run (true);
    const double target = std::pow (10.0, -8.0 / 20.0);

    double worstRamp = 0.0;
    for (int n = 0; n < steps; ++n)
    {
        const size_t i = settle + (size_t) n;
        if (std::abs (plain[i]) < 0.5 * amplitude)
            continue; // the ratio is read where the tone is well away from its zero crossings
        const double expected = 1.0 + (target - 1.0) * (n + 1) / steps;
        worstRamp = std::max (worstRamp, std::abs ((double) changed[i] / (double) plain[i] - expected));
    }
    EXPECT_LT (worstRamp, 3e-3);

    double justAfter = 0.0;
    for (size_t i = settle + (size_t) steps; i < settle + (size_t) steps + 480; ++i)
        if (std::abs (plain[i]) >= 0.5 * amplitude)
            justAfter = std::max (justAfter, std::abs ((double) changed[i] / (double) plain[i] - target));
    EXPECT_LT (justAfter, 3e-3);

    const size_t from = length - 14400;
    EXPECT_NEAR (toneLevelDb (changed, f, from) - toneLevelDb (plain, f, from), -8.0, 0.01);
}

TEST (TesselEQModule, SteppedKnobsHaveAFramePerValueOfTheirParameter)
{
    TesselEQProcessor module;
    const auto layout = juce::parseXML (module.getGUI());
    ASSERT_NE (layout, nullptr);

    int knobs = 0;
    for (auto* e : layout->getChildWithTagNameIterator ("knob"))
    {
        ++knobs;
        const auto id = e->getStringAttribute ("id");
        auto* p = dynamic_cast<juce::AudioParameterInt*> (module.getParameterManager()->state.getParameter (id));
        ASSERT_NE (p, nullptr) << id;
        const auto range = p->getRange();
        EXPECT_EQ (e->getIntAttribute ("frames"), range.getEnd() - range.getStart() + 1) << id;
        EXPECT_EQ (e->getIntAttribute ("frames"), 17) << id;
        EXPECT_TRUE (e->getBoolAttribute ("stepped")) << id;
    }
    EXPECT_EQ (knobs, 8);
}

TEST (TesselEQModule, NamesMenuAndLatency)
{
    TesselEQProcessor module;
    EXPECT_EQ (module.getName(), "Tessel EQ");
    EXPECT_EQ (module.getProductName(), "TESSEL EQ");
    EXPECT_FALSE (module.hasVU());
    EXPECT_TRUE (module.hasCalderwynMenu());

    juce::PopupMenu menu;
    module.makeCalderwynMenu (menu);
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_TRUE (it.getItem().isSectionHeader);
    EXPECT_EQ (it.getItem().text, "Tessel EQ");
    ASSERT_TRUE (it.next());
    EXPECT_TRUE (it.getItem().isSeparator);
    int factors = 0;
    while (it.next())
        if (! it.getItem().isSectionHeader && ! it.getItem().isSeparator)
            ++factors;
    EXPECT_EQ (factors, 4);

    EXPECT_EQ (TesselEQProcessor::bandFor ("band2000"), 4);
    EXPECT_EQ (TesselEQProcessor::bandFor ("gain"), -1);
}

TEST (TesselEQModule, FiniteAgainAfterNonFiniteInputAtTheExtremes)
{
    // The conformance suite's recovery check moves only float parameters; the bands and the
    // gain are stepped, so here they go to their ends (both chains of both banks busy).
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const int oversampling : { 0, 3 })
        for (const float sign : { 1.0f, -1.0f })
            for (const float bad : { nan, inf, -inf })
            {
                Module m ("TesselEQ", rate);
                for (int b = 0; b < 7; ++b)
                    m.set (bands[b].id, (b % 2 == 0 ? 8.0f : -8.0f) * sign);
                m.set ("gain", 8.0f * sign);
                m.set ("qxoversampling", (float) oversampling);
                m.module->prepareToPlay (juce::dsp::ProcessSpec { rate, 512, 2 });

                const size_t burstAt = 4900, burst = 300, length = 4900 + 300 + 60000;
                juce::Random random (3);
                std::vector<std::vector<float>> channels (2, std::vector<float> (length));
                for (size_t n = 0; n < length; ++n)
                    for (auto& c : channels)
                        c[n] = n >= burstAt && n < burstAt + burst ? bad : 0.5f * (random.nextFloat() - 0.5f);
                m.process (channels);

                for (size_t n = burstAt + burst + (size_t) rate; n < length; ++n)
                    ASSERT_TRUE (std::isfinite (channels[0][n]) && std::isfinite (channels[1][n]))
                        << "sample " << n << ", " << (1 << oversampling) << "x, " << bad << ", sign " << sign;
            }
}
