// Kessik against outside references: the settled level of a 2 kHz sine through the whole
// chain (cookbook pre-emphasis seen by a textbook one-pole peak follower, the 0.95 attack
// curve, the textbook soft knee, the output gain and the transformer's fundamental gain),
// the slope with the detector's offset taken out, the defaults applied from the start, the
// needle and the output ramp.
#include "ModuleTestSupport.h"
#include "modules/dynamics/KessikProcessor.h"
#include "support/KessikReference.h"

#include <cstdio>
#include <ostream>

using namespace calderwyn::test::modules;
using namespace calderwyn::test::kessik;

namespace
{
constexpr double rate = 48000.0;

std::vector<float> sine (double amplitude, double frequency, std::size_t length)
{
    std::vector<float> s (length);
    for (std::size_t n = 0; n < length; ++n)
        s[n] = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) n / rate));
    return s;
}

double rmsDb (const std::vector<float>& s, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += (double) s[n] * s[n];
    return 10.0 * std::log10 (sum / (double) (to - from));
}

ViduZuvodari2::KessikProcessor& kessikOf (Module& m)
{
    return *dynamic_cast<ViduZuvodari2::KessikProcessor*> (m.module.get());
}

/** Feeds the same sine to both channels and returns the left output. */
std::vector<float> processStereo (Module& m, const std::vector<float>& x)
{
    std::vector<std::vector<float>> channels { x, x };
    m.process (channels);
    EXPECT_EQ (channels[0], channels[1]) << "linked: both channels get the same gain";
    return channels[0];
}

//==============================================================================
struct StaticCase
{
    float peakDb, thresholdDb, compression, outputDb, mixPercent;
    int oversampling;
};

void PrintTo (const StaticCase& c, std::ostream* os)
{
    *os << "peak " << c.peakDb << " dBFS, threshold " << c.thresholdDb << ", compression " << c.compression
        << ", output " << c.outputDb << ", mix " << c.mixPercent << ", " << (1 << c.oversampling) << "x";
}

/** The module set as the case says, prepared again so the factor holds without a fade. */
std::unique_ptr<Module> moduleFor (const StaticCase& c)
{
    auto m = std::make_unique<Module> ("Kessik", rate);
    m->set ("threshold", c.thresholdDb);
    m->set ("compression", c.compression);
    m->set ("output", c.outputDb);
    m->set ("mix", c.mixPercent);
    m->set ("qxoversampling", (float) c.oversampling);
    m->module->prepareToPlay (juce::dsp::ProcessSpec { rate, 512, 2 });
    return m;
}

double measuredLevelDb (Module& m, double peakDb)
{
    const auto length = (std::size_t) (1.5 * rate);
    const auto x = sine (std::pow (10.0, peakDb / 20.0), toneHz, length);
    const auto y = processStereo (m, x);
    return rmsDb (y, (std::size_t) rate, length) - rmsDb (x, (std::size_t) rate, length);
}

class KessikStaticCurve : public ::testing::TestWithParam<StaticCase>
{
};

TEST_P (KessikStaticCurve, SettledSineFollowsTheReferenceChain)
{
    const auto& c = GetParam();
    auto m = moduleFor (c);
    const double measured = measuredLevelDb (*m, c.peakDb);
    const double reference = referenceLevelDb (std::pow (10.0, c.peakDb / 20.0), c.thresholdDb, c.compression,
                                               c.outputDb, c.mixPercent / 100.0, rate * (1 << c.oversampling));
    std::printf ("[ level    ] %dx peak %6.1f thr %6.1f comp %5.1f out %6.1f mix %5.1f: reference %8.3f dB, "
                 "measured %8.3f dB\n",
                 1 << c.oversampling, (double) c.peakDb, (double) c.thresholdDb, (double) c.compression,
                 (double) c.outputDb, (double) c.mixPercent, reference, measured);
    EXPECT_NEAR (measured, reference, 0.2);
}

// Threshold above the sine, inside and far above; every compression region; the output gain;
// a half mix (dry and wet must share the oversampler's delay to add as amplitudes); 1x and 8x.
const StaticCase staticCases[] = {
    { -10.0f, 0.0f, 4.5f, 0.0f, 100.0f, 0 },      { -10.0f, -20.0f, 4.5f, 0.0f, 100.0f, 0 },
    { -10.0f, -40.0f, 4.5f, 0.0f, 100.0f, 0 },    { -10.0f, -20.0f, 1.0f, 0.0f, 100.0f, 0 },
    { -10.0f, -20.0f, 12.0f, 0.0f, 100.0f, 0 },   { -10.0f, -40.0f, 24.0f, 0.0f, 100.0f, 0 },
    { -10.0f, -20.0f, 4.5f, -24.0f, 100.0f, 0 },  { -10.0f, -40.0f, 12.0f, 0.0f, 50.0f, 0 },
    { -10.0f, -20.0f, 24.0f, 0.0f, 50.0f, 0 },    { -10.0f, 0.0f, 4.5f, 0.0f, 100.0f, 3 },
    { -10.0f, -20.0f, 4.5f, 0.0f, 100.0f, 3 },    { -10.0f, -40.0f, 24.0f, 0.0f, 100.0f, 3 },
    { -10.0f, -20.0f, 12.0f, -24.0f, 100.0f, 3 }, { -10.0f, -40.0f, 12.0f, 0.0f, 50.0f, 3 },
    { -10.0f, -20.0f, 1.0f, 0.0f, 100.0f, 3 },
};

INSTANTIATE_TEST_SUITE_P (Cases, KessikStaticCurve, ::testing::ValuesIn (staticCases));

//==============================================================================
struct SlopeCase
{
    float compression;
    int oversampling;
};

class KessikSlope : public ::testing::TestWithParam<SlopeCase>
{
};

TEST_P (KessikSlope, TenDecibelsMoreInMovesTheOutputByTheCurvesSlope)
{
    // Both levels far above a -45 dB threshold: the detector's offset under the peak is the same
    // number of dB at both, so only the slope (scaled by the attack curve) remains, plus what the
    // transformer's gain does between the two output levels.
    const auto& c = GetParam();
    double levels[2] {};
    const float peaks[2] = { -20.0f, -10.0f };
    for (int k = 0; k < 2; ++k)
    {
        auto m = moduleFor ({ peaks[k], -45.0f, c.compression, 0.0f, 100.0f, c.oversampling });
        levels[k] = measuredLevelDb (*m, peaks[k]) + peaks[k];
    }

    const double slope = slopeFor (c.compression);
    const double compressedStep = 10.0 * (1.0 + 0.95 * slope);
    // The transformer's gain at each output amplitude, from the measured output level itself.
    const double transformerStep = 20.0 * std::log10 (transformerGain (std::pow (10.0, levels[1] / 20.0)))
        - 20.0 * std::log10 (transformerGain (std::pow (10.0, levels[0] / 20.0)));
    EXPECT_NEAR (levels[1] - levels[0], compressedStep + transformerStep, 0.1);
    if (c.compression == 24.0f)
    {
        EXPECT_LT (levels[1], levels[0]) << "louder in, quieter out";
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, KessikSlope,
                          ::testing::Values (SlopeCase { 4.5f, 0 }, SlopeCase { 12.0f, 0 }, SlopeCase { 24.0f, 0 },
                                             SlopeCase { 24.0f, 3 }));

//==============================================================================
TEST (KessikDefaults, FreshRestoredAndReturnedKnobRenderTheSame)
{
    // A fresh module, one restored from a state saved at the defaults (a restore announces
    // only values that differ from the defaults) and one whose knob went to 10 and back.
    const auto x = sine (std::pow (10.0, -10.0 / 20.0), toneHz, 24000);

    juce::ValueTree saved;
    {
        Module source ("Kessik", rate);
        saved = source.module->getParameterManager()->state.copyState();
    }

    Module fresh ("Kessik", rate);
    Module restored ("Kessik", rate);
    restored.module->getParameterManager()->replaceStoredState (saved);
    restored.module->setStateCalled();
    Module returned ("Kessik", rate);
    returned.set ("compression", 10.0f);
    returned.set ("compression", 4.5f);

    // Threshold -30 so the ratio matters.
    for (auto* m : { &fresh, &restored, &returned })
        m->set ("threshold", -30.0f);

    const auto a = processStereo (fresh, x);
    EXPECT_EQ (a, processStereo (restored, x));
    EXPECT_EQ (a, processStereo (returned, x));

    // The knob's mapping at the default, and the rest of its table.
    using ViduZuvodari2::KessikProcessor;
    EXPECT_NEAR (KessikProcessor::ratioForCompression (4.5f), -6.2611, 1.0e-3);
    EXPECT_NEAR (KessikProcessor::ratioForCompression (1.0f), -1.0, 1.0e-6);
    EXPECT_NEAR (KessikProcessor::ratioForCompression (12.0f), -13.904, 1.0e-3);
    EXPECT_NEAR (KessikProcessor::ratioForCompression (24.0f), -24.0, 1.0e-4);
}

//==============================================================================
TEST (KessikNeedle, RestsAtSevenTenthsFallsToOneTenthAndReadsZeroWhenOff)
{
    struct Case
    {
        float peakDb, thresholdDb, compression;
        float expected;
    };
    const Case cases[] = {
        { -20.0f, 0.0f, 4.5f, 0.7f },   // below the threshold: at rest
        { 0.0f, -50.0f, 24.0f, 0.1f },  // some 50 dB of reduction
        { -6.0f, -40.0f, 12.0f, 0.1f }, // over 20 dB
    };
    for (const auto& c : cases)
    {
        Module m ("Kessik", rate);
        m.set ("threshold", c.thresholdDb);
        m.set ("compression", c.compression);
        processStereo (m, sine (std::pow (10.0, c.peakDb / 20.0), toneHz, 24000));
        EXPECT_NEAR (m.module->getVU (0), c.expected, 1.0e-4) << c.peakDb << " " << c.thresholdDb;

        m.set ("power", 0.0f);
        EXPECT_EQ (m.module->getVU (0), 0.0f);
    }
}

TEST (KessikOutput, MinusTwentyFourRampsToItsGainOverTwentyMilliseconds)
{
    for (const int oversampling : { 0, 3 })
    {
        Module m ("Kessik", rate);
        m.set ("qxoversampling", (float) oversampling);
        m.module->prepareToPlay (juce::dsp::ProcessSpec { rate, 512, 2 });
        auto& kessik = kessikOf (m);

        // The current value of the ramp: a copy of the gain run on one sample of 1.
        const auto current = [&kessik]
        {
            auto gain = kessik.getOutputGain();
            float one = 1.0f;
            float* channels[] = { &one };
            juce::dsp::AudioBlock<float> block (channels, 1, 1);
            gain.process (juce::dsp::ProcessContextReplacing<float> (block));
            return one;
        };

        std::vector<std::vector<float>> audio (2, std::vector<float> (480, 0.0f)); // 10 ms
        m.process (audio);
        EXPECT_EQ (current(), 1.0f);

        m.set ("output", -24.0f);
        m.process (audio); // the change is taken at this block's start
        const float halfway = current();
        EXPECT_LT (halfway, 0.9f) << "ramping";
        EXPECT_GT (halfway, 0.0630957f + 0.1f) << "not there yet";
        m.process (audio);
        EXPECT_NEAR (current(), 0.0630957f, 1.0e-6) << (1 << oversampling) << "x";
    }
}

//==============================================================================
TEST (KessikEmphasis, TheCascadesRunTheCompressorUnitsEqualisersAndUndoEachOther)
{
    // The module runs the emphasis as two-section cascades built from the compressor unit's
    // own equalisers at the running rate: they give what the four-band equalisers give (the
    // 0 dB bands are identities) and de-emphasis undoes pre-emphasis.
    for (const int oversampling : { 0, 3 })
    {
        Module m ("Kessik", rate);
        m.set ("qxoversampling", (float) oversampling);
        m.module->prepareToPlay (juce::dsp::ProcessSpec { rate, 512, 2 });
        auto& kessik = kessikOf (m);

        juce::Random random (3);
        juce::AudioBuffer<float> noise (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                noise.setSample (ch, i, random.nextFloat() - 0.5f);

        juce::AudioBuffer<float> cascade (noise), equaliser (noise);
        juce::dsp::AudioBlock<float> a (cascade), b (equaliser);
        kessik.getPreEmphasis().process (juce::dsp::ProcessContextReplacing<float> (a));
        kessik.getModel().preEq.process (juce::dsp::ProcessContextReplacing<float> (b));
        kessik.getDeEmphasis().process (juce::dsp::ProcessContextReplacing<float> (a));

        double worstEqualiser = 0.0, worstRoundTrip = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                worstRoundTrip =
                    std::max (worstRoundTrip, (double) std::abs (cascade.getSample (ch, i) - noise.getSample (ch, i)));

        // The equaliser against the pre-emphasis alone.
        juce::AudioBuffer<float> pre (noise);
        juce::dsp::AudioBlock<float> p (pre);
        kessik.getPreEmphasis().clear();
        kessik.getPreEmphasis().process (juce::dsp::ProcessContextReplacing<float> (p));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                worstEqualiser =
                    std::max (worstEqualiser, (double) std::abs (pre.getSample (ch, i) - equaliser.getSample (ch, i)));

        EXPECT_LT (worstEqualiser, 1.0e-5) << (1 << oversampling) << "x";
        EXPECT_LT (worstRoundTrip, 1.0e-5) << (1 << oversampling) << "x";
    }
}

//==============================================================================
TEST (KessikMenu, HeaderThenTheFourOversamplingChoices)
{
    Module m ("Kessik", rate);
    juce::PopupMenu menu;
    m.module->makeCalderwynMenu (menu);

    std::vector<juce::String> texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            texts.push_back (it.getItem().text);

    const std::vector<juce::String> expected { "Kessik",          "Oversampling",    "No Oversampling",
                                               "2x Linear Phase", "4x Linear Phase", "8x Linear Phase" };
    EXPECT_EQ (texts, expected);
}

TEST (KessikPower, OffPassesTheInputUntouchedAtOneTimes)
{
    // Off at 1x: no compressor, transformer or DC blocker runs, so a sine with an offset (which
    // a DC blocker would remove) comes out bit for bit.
    Module m ("Kessik", rate);
    m.set ("threshold", -40.0f);
    m.set ("power", 0.0f);
    auto x = sine (0.5, toneHz, 4800);
    for (auto& v : x)
        v += 0.25f;
    std::vector<std::vector<float>> channels { x, x };
    m.process (channels);
    EXPECT_EQ (channels[0], x);
    EXPECT_EQ (channels[1], x);
}

} // namespace
