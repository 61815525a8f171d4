// Snapline against outside references: the gain of its stages against the closed-form
// envelopes of a burst and of a step down (the band taken from sox's cookbook filters), the
// band split against sox, the bounds of gain and clipper, the 20 ms ramps of level and mix,
// and modules at their defaults that behave alike however they got there.
#include "ModuleTestSupport.h"

#include "dsp/TransientDSP.h"
#include "modules/utility/SnaplineProcessor.h"
#include "support/AudioHelpers.h"

#include <algorithm>
#include <iomanip>
#include <random>

using namespace calderwyn::test::modules;
using ModellingDSP::ZentrivoDSP::TransientDSP;

namespace
{
constexpr double slowTime = 33.3;

double coefficient (double ms, double rate)
{
    return std::exp (-1.0 / (ms * rate / 1000.0));
}

/** The gain law in closed form for a ratio r: clamp (max (1, r)^amount, squared with 2x,
    to the power shape; 0 … 10). */
double closedFormGain (double r, double amount, bool double2x, double shape)
{
    double g = std::pow (std::max (1.0, r), amount);
    if (double2x)
        g *= g;
    g = std::pow (g, shape);
    return std::clamp (g, 0.0, 10.0);
}

std::vector<float> tone (size_t length, double rate, double frequency, float amplitude, size_t start = 0)
{
    std::vector<float> x (length, 0.0f);
    for (size_t n = start; n < length; ++n)
        x[n] = amplitude * (float) std::sin (2.0 * pi * frequency * (double) (n - start) / rate);
    return x;
}

/** The module's left output for `input` on both channels. */
std::vector<float> render (Module& m, const std::vector<float>& input)
{
    std::vector<std::vector<float>> channels { input, input };
    m.process (channels);
    return channels[0];
}

struct GainLawCase
{
    const char* stage; // "attack" or "sustain"
    float amount;      // knob, -10 … 10
    bool double2x;
    float shapeKnob; // 0 or 10: the two ends of the shape range
};

void PrintTo (const GainLawCase& c, std::ostream* os)
{
    *os << c.stage << " " << c.amount << (c.double2x ? " 2x" : "") << " shape knob " << c.shapeKnob;
}

class SnaplineGainLaw : public ::testing::TestWithParam<GainLawCase>
{
};
} // namespace

TEST_P (SnaplineGainLaw, OutputIsInputPlusTheClosedFormGainTimesTheBand)
{
    const auto& c = GetParam();
    const bool attack = std::string (c.stage) == "attack";
    const double rate = 96000.0;
    const double shape = 1.0 / (c.shapeKnob == 0.0f ? 0.6 : 1.999);
    const double amount = c.amount / 10.0;

    Module m ("Snapline", rate);
    m.set ("clip", 0.0f);
    m.set ("mix", 100.0f);
    m.set (c.stage, c.amount);
    m.set (attack ? "attack2x" : "sustain2x", c.double2x ? 1.0f : 0.0f);
    m.set (attack ? "attackshape" : "sustainshape", c.shapeKnob);
    if (attack)
        m.set ("attacktime", 10.0f); // 8 ms
    else
        m.set ("sustaintime", 0.0f); // 110 ms

    const double bA = coefficient (slowTime, rate);
    const double bB = coefficient (attack ? 8.0 : 110.0, rate);

    // Attack: a 2 kHz burst from silence; sustain: the tone settles, then steps down 1 → 0.25.
    const size_t onset = attack ? 480 : (size_t) (1.5 * rate);
    const size_t length = onset + (size_t) (0.1 * rate);
    std::vector<float> input;
    if (attack)
        input = tone (length, rate, 2000.0, 0.25f, onset);
    else
    {
        input = tone (length, rate, 2000.0, 1.0f);
        for (size_t n = onset; n < length; ++n)
            input[n] *= 0.25f;
    }

    const auto output = render (m, input);
    const auto band = runSox (input, rate, " highpass -2 22 0.7q lowpass -2 22000 0.7q", "snapline-band");
    ASSERT_EQ (band.size(), input.size());

    // Samples since the onset (the followers have taken n steps on the new level).
    auto ratio = [&] (size_t n)
    {
        const double fn = std::pow (bB, (double) n), sn = std::pow (bA, (double) n);
        return attack ? std::sqrt ((1.0 - fn) / (1.0 - sn)) : std::sqrt ((1.0 + 3.0 * fn) / (1.0 + 3.0 * sn));
    };

    // Per sample, from one period after the onset: |out - (in + (g - 1) c)| within 2 % of
    // the shaped band |g c| (the followers' ripple on |sin| stays below 0.5 % in r).
    double worst = 0.0;
    size_t worstAt = 0;
    for (size_t n = onset + 48; n < length; ++n)
    {
        const double g = closedFormGain (ratio (n - onset + 1), amount, c.double2x, shape);
        const double expected = input[n] + (g - 1.0) * band[n];
        const double error = std::abs (output[n] - expected) / (0.02 * g * std::abs (band[n]) + 2.0e-5);
        if (error > worst)
        {
            worst = error;
            worstAt = n;
        }
    }
    EXPECT_LE (worst, 1.0) << "sample " << worstAt - onset << " after the onset";

    // The table of the closing note: gain per 1 ms window, measured against the closed form.
    std::ostringstream table;
    table << std::fixed << std::setprecision (4);
    for (const double ms : { 1.0, 2.0, 5.0, 10.0, 20.0, 50.0 })
    {
        const size_t from = onset + (size_t) ((ms - 1.0) * rate / 1000.0), to = from + (size_t) (rate / 1000.0);
        double dc = 0.0, cc = 0.0, gcc = 0.0;
        for (size_t n = from; n < to; ++n)
        {
            const double g = closedFormGain (ratio (n - onset + 1), amount, c.double2x, shape);
            dc += (output[n] - input[n]) * band[n];
            cc += band[n] * band[n];
            gcc += g * band[n] * band[n];
        }
        const double measured = 1.0 + dc / cc, expected = gcc / cc;
        table << " " << ms << "ms " << expected << "/" << measured;
        EXPECT_NEAR (measured, expected, 0.02 * expected) << ms << " ms";
    }
    ::testing::Test::RecordProperty ("gains", table.str());
    std::cout << "[gain law] " << ::testing::PrintToString (c) << ": closed form/measured" << table.str() << "\n";
}

INSTANTIATE_TEST_SUITE_P (
    Table, SnaplineGainLaw,
    ::testing::Values (GainLawCase { "attack", 10.0f, false, 0.0f }, GainLawCase { "attack", 10.0f, true, 10.0f },
                       GainLawCase { "attack", 5.0f, true, 0.0f }, GainLawCase { "attack", 5.0f, false, 10.0f },
                       GainLawCase { "attack", -5.0f, false, 0.0f }, GainLawCase { "attack", -5.0f, true, 10.0f },
                       GainLawCase { "attack", -10.0f, true, 0.0f }, GainLawCase { "attack", -10.0f, false, 10.0f },
                       GainLawCase { "sustain", 10.0f, false, 0.0f }, GainLawCase { "sustain", 10.0f, true, 10.0f },
                       GainLawCase { "sustain", 5.0f, true, 0.0f }, GainLawCase { "sustain", -5.0f, false, 10.0f },
                       GainLawCase { "sustain", -10.0f, true, 0.0f }, GainLawCase { "sustain", -10.0f, false, 10.0f }));

//==============================================================================
TEST (Snapline, OnlyTheAttackBandIsShapedAndItIsSoxsCookbookBand)
{
    // out - in = (g - 1) c with c sox's 1 to 3 kHz band of the input and g the law on
    // followers of |c| computed here (the key is filtered like the band): per 1 ms window the
    // residual stays 40 dB below (out - in), and the 200 Hz tone leaves no trace.
    const double rate = 48000.0;
    Module m ("Snapline", rate);
    m.set ("clip", 0.0f);
    m.set ("attackhp", 1000.0f);
    m.set ("attacklp", 3000.0f);
    m.set ("attack", 10.0f);

    const size_t onset = 480, length = onset + 4800;
    auto input = tone (length, rate, 2000.0, 0.2f, onset);
    const auto low = tone (length, rate, 200.0, 0.2f, onset);
    for (size_t n = 0; n < length; ++n)
        input[n] += low[n];

    const auto output = render (m, input);
    const auto band = runSox (input, rate,
                              " highpass -2 " + soxNumber (m.get ("attackhp")) + " 0.7q lowpass -2 "
                                  + soxNumber (m.get ("attacklp")) + " 0.7q",
                              "snapline-split");
    ASSERT_EQ (band.size(), input.size());

    const double bA = coefficient (slowTime, rate), bB = coefficient (0.8, rate); // "attacktime" 5: 0.8 ms
    const double shape = 1.0; // "attackshape" 5: the centre of its range
    double slow = 0.0, fast = 0.0;
    std::vector<double> expected (length);
    for (size_t n = 0; n < length; ++n)
    {
        slow = (1.0 - bA) * std::abs (band[n]) + bA * slow;
        fast = (1.0 - bB) * std::abs (band[n]) + bB * fast;
        const double g = closedFormGain (std::sqrt (fast) / (std::sqrt (slow) + 1.0e-6), 1.0, false, shape);
        expected[n] = (g - 1.0) * band[n];
    }

    const size_t window = (size_t) (rate / 1000.0);
    double worstDb = -400.0;
    int windows = 0;
    for (size_t from = onset; from + window <= length; from += window)
    {
        double dd = 0.0, residual = 0.0;
        for (size_t n = from; n < from + window; ++n)
        {
            const double d = output[n] - input[n];
            dd += d * d;
            residual += (d - expected[n]) * (d - expected[n]);
        }
        if (dd < 1.0e-8 * (double) window)
            continue; // the gain is back at 1
        worstDb = std::max (worstDb, 10.0 * std::log10 (residual / dd));
        ++windows;
    }
    EXPECT_GE (windows, 20);
    EXPECT_LT (worstDb, -40.0);
    std::cout << "[band split] worst residual " << worstDb << " dB of (out - in) over " << windows << " windows\n";
}

//==============================================================================
TEST (Snapline, NoStageGainExceedsTenAndTheClipperHoldsOne)
{
    std::mt19937 random (27);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double rate = 48000.0;

    for (int trial = 0; trial < 40; ++trial)
    {
        // One stage with random settings beside a twin that gives its band alone.
        TransientDSP stage (trial % 2 == 0 ? TransientDSP::attackFastTime : TransientDSP::sustainFastTime), twin;
        stage.reset (rate);
        twin.reset (rate);
        stage.setAmount (2.0 * unit (random) - 1.0);
        stage.setDouble2x (unit (random) < 0.5);
        stage.setShape (1.0 / (0.6 + 1.399 * unit (random)));
        stage.setFastTime (0.08 + 3000.0 * unit (random) * unit (random));
        const double hp = 22.0 + 2000.0 * unit (random), lp = hp + 100.0 + 20000.0 * unit (random);
        stage.setBand (hp, lp);
        twin.setBand (hp, lp);

        // Bursts of noise of random level, and silences.
        double worst = 0.0;
        for (int n = 0; n < 24000; ++n)
        {
            const double level = (n / 2400) % 2 == 0 ? 0.0 : std::pow (10.0, -3.0 * unit (random));
            const double x = level * (2.0 * unit (random) - 1.0);
            const double c = twin.filterBand (x);
            const double y = stage.processKeyedByInput (x);
            if (std::abs (c) > 1.0e-3)
                worst = std::max (worst, (y - (x - c)) / c);
        }
        EXPECT_LE (worst, 10.0 * (1.0 + 1.0e-9)) << "trial " << trial;
    }

    // The module with "clip" on: every parameter random, mix 100 %, level 0 dB, a hot input.
    for (int trial = 0; trial < 8; ++trial)
    {
        Module m ("Snapline", rate);
        for (const char* id : { "attack", "sustain" })
            m.set (id, (float) (20.0 * unit (random) - 10.0));
        for (const char* id : { "attacktime", "attackshape", "sustaintime", "sustainshape" })
            m.set (id, (float) (10.0 * unit (random)));
        for (const char* id : { "attack2x", "sustain2x" })
            m.set (id, unit (random) < 0.5 ? 1.0f : 0.0f);

        std::vector<float> x (9600);
        for (size_t n = 0; n < x.size(); ++n)
            x[n] = (n / 1200) % 2 == 0 ? 0.0f : (float) (3.0 * (2.0 * unit (random) - 1.0));
        const auto y = render (m, x);
        for (size_t n = 0; n < y.size(); ++n)
            ASSERT_LE (std::abs (y[n]), 1.0f) << "trial " << trial << ", sample " << n;
    }
}

//==============================================================================
namespace
{
struct RampCase
{
    const char* id;
    float from, to;
    double gainFrom, gainTo; // of the whole module (shaping off, so y is the input)
};
} // namespace

TEST (Snapline, LevelAndMixRampOverTwentyMilliseconds)
{
    const double rate = 44100.0;
    const auto steps = (size_t) std::floor (0.02 * rate);
    const double plus12 = std::pow (10.0, 12.0 / 20.0);

    // out = (1 - mix) x + mix level y, and y = x while both amounts are 0.
    for (const RampCase c :
         { RampCase { "level", 0.0f, 12.0f, 1.0, plus12 }, RampCase { "level", 12.0f, -12.0f, plus12, 1.0 / plus12 },
           RampCase { "mix", 100.0f, 0.0f, plus12, 1.0 }, RampCase { "mix", 0.0f, 50.0f, 1.0, 0.5 + 0.5 * plus12 } })
    {
        SCOPED_TRACE (std::string (c.id) + " " + std::to_string (c.from) + " to " + std::to_string (c.to));
        Module m ("Snapline", rate, 256);
        if (std::string (c.id) == "mix")
            m.set ("level", 12.0f);
        m.set (c.id, c.from);

        const std::vector<float> dc (4410, 0.25f);
        const auto settled = render (m, dc);
        ASSERT_NEAR (settled.back() / 0.25, c.gainFrom, 1.0e-5);

        m.set (c.id, c.to);
        const auto moved = render (m, dc);

        const double largestStep = std::abs (c.gainTo - c.gainFrom) / (double) steps;
        double previous = c.gainFrom;
        for (size_t n = 0; n < moved.size(); ++n)
        {
            const double g = moved[n] / 0.25;
            // The smoother adds its step in float: the last step carries the rounding (about 1 %).
            ASSERT_LE (std::abs (g - previous), largestStep * 1.02 + 1.0e-6) << "sample " << n;
            previous = g;
            if (n + 1 < steps)
                ASSERT_GT (std::abs (g - c.gainTo), largestStep * 0.5) << "at the target early, sample " << n;
            else
                ASSERT_NEAR (g, c.gainTo, 1.0e-5) << "sample " << n;
        }
    }
}

//==============================================================================
TEST (Snapline, FreshRestoredAndMovedBackModulesRenderAlikeWithTheClipperOn)
{
    const double rate = 48000.0;
    Module fresh ("Snapline", rate), restored ("Snapline", rate), movedBack ("Snapline", rate);

    // Restored from a state at the defaults (nothing differs, so nothing is announced).
    auto* pm = fresh.module->getParameterManager();
    restored.module->getParameterManager()->state.replaceState (pm->state.copyState());

    for (const auto& [id, other] : std::vector<std::pair<const char*, float>> { { "clip", 0.0f },
                                                                                { "attack", 7.0f },
                                                                                { "sustain", -4.0f },
                                                                                { "attack2x", 1.0f },
                                                                                { "attackhp", 900.0f },
                                                                                { "sustainlp", 5000.0f },
                                                                                { "attacktime", 2.0f },
                                                                                { "level", 6.0f },
                                                                                { "mix", 30.0f } })
    {
        const float original = movedBack.get (id);
        movedBack.set (id, other);
        movedBack.set (id, original);
    }

    std::vector<float> hot (24000);
    juce::Random random (5);
    for (auto& x : hot)
        x = 3.0f * (random.nextFloat() - 0.5f);

    const auto a = render (fresh, hot), b = render (restored, hot), c = render (movedBack, hot);
    bool clipped = false;
    for (size_t n = 0; n < hot.size(); ++n)
    {
        ASSERT_EQ (a[n], b[n]) << "restored, sample " << n;
        ASSERT_EQ (a[n], c[n]) << "moved back, sample " << n;
        ASSERT_LE (std::abs (a[n]), 1.0f) << "sample " << n;
        clipped = clipped || std::abs (hot[n]) > 1.0f;
    }
    EXPECT_TRUE (clipped);
}

TEST (Snapline, AtZeroAmountsTheOutputIsTheInputTimesTheMixedLevel)
{
    // x (1 - mix + mix level), inputs inside ±1 (the clipper is on).
    const double rate = 48000.0;
    for (const auto& [mix, levelDb] :
         std::vector<std::pair<float, float>> { { 100.0f, 0.0f }, { 100.0f, -6.0f }, { 40.0f, 9.0f }, { 0.0f, 12.0f } })
    {
        Module m ("Snapline", rate);
        m.set ("mix", mix);
        m.set ("level", levelDb);
        std::vector<float> x (4800);
        juce::Random random (11);
        for (auto& s : x)
            s = 1.8f * (random.nextFloat() - 0.5f);

        render (m, std::vector<float> (4800, 0.0f)); // past the 20 ms ramps
        const auto y = render (m, x);
        const double expected = 1.0 - mix / 100.0 + mix / 100.0 * std::pow (10.0, levelDb / 20.0);
        for (size_t n = 0; n < x.size(); ++n)
            ASSERT_NEAR (y[n], expected * x[n], 1.0e-6 * (1.0 + expected))
                << "mix " << mix << " level " << levelDb << ", sample " << n;
    }
}

TEST (Snapline, SharedKeysGiveTheBitsOfStagesWithKeysOfTheirOwn)
{
    // A strip runs the attack key as its band and the sustain key as the attack band while
    // both bands are alike; two stages with every filter of their own give the same bits,
    // and so they do again after the bands part.
    const double rate = 44100.0;
    ViduZuvodari2::SnaplineSettings settings;
    settings.attack.amount = 0.7;
    settings.sustain.amount = -0.4;
    settings.clip = false;

    ViduZuvodari2::SnaplineMono strip;
    strip.prepare (rate, settings);
    TransientDSP attack (TransientDSP::attackFastTime), sustain (TransientDSP::sustainFastTime);
    for (auto* s : { &attack, &sustain })
        s->reset (rate);
    attack.setAmount (0.7);
    sustain.setAmount (-0.4);

    juce::Random random (3);
    for (int n = 0; n < 20000; ++n)
    {
        if (n == 10000)
        {
            settings.sustain.highPass = 400.0;
            strip.apply (settings, true);
            sustain.setBand (400.0, 22000.0);
        }
        const float x = (n / 1000) % 2 == 0 ? 0.5f * (random.nextFloat() - 0.5f) : 0.0f;
        const double reference = sustain.process (attack.process (x, x), x);
        ASSERT_EQ (strip.process (x), (float) reference) << "sample " << n;
    }
}
