// Skinward against closed forms: the straight-line releases end exactly at 0 (never below,
// which would turn the next hit upside down and louder), the transient ratio tells a hit
// from a steady tone, the knob laws, and the bleed filters against the analogue prototypes.
#include "ModuleTestSupport.h"

#include "dsp/SkinwardDSP.h"
#include "modules/dynamics/SkinwardProcessor.h"

using namespace calderwyn::test::modules;
using ModellingDSP::ZentrivoDSP::SkinwardDSP;
using ViduZuvodari2::SkinwardProcessor;

namespace
{
constexpr double rate = 44100.0;

std::vector<float> tone (size_t length, double frequency, float amplitude, size_t from = 0)
{
    std::vector<float> x (length, 0.0f);
    for (size_t n = from; n < length; ++n)
        x[n] = amplitude * (float) std::sin (2.0 * pi * frequency * (double) (n - from) / rate);
    return x;
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t n = from; n < to; ++n)
        sum += (double) x[n] * x[n];
    return std::sqrt (sum / (double) (to - from));
}
} // namespace

TEST (Skinward, LinearReleaseFallsToExactlyZeroInTheLineLengthAndNeverBelow)
{
    // Release knob values in ms; 0 stands for the shortest release, 0.0001 ms.
    for (const double knob : { 0.0, 0.01, 20.0, 1000.0 })
    {
        const double releaseMs = knob > 0.0 ? knob : 0.0001;
        ModellingDSP::ZentrivoDSP::BallisticEnvelope e;
        e.setTimes (0.0001, releaseMs);
        e.recalculate (rate);
        e.state = 1.0;

        const double fall = 1.0 / (releaseMs / 1000.0 * rate);
        const auto expected = (long) std::ceil (releaseMs * rate / 1000.0);
        long steps = 0;
        double previous = 1.0;
        while (e.state > 0.0 && steps < 100000)
        {
            SkinwardDSP::step (e, 0.0, true, fall);
            ++steps;
            ASSERT_GE (e.state, 0.0) << knob << " ms, step " << steps;
            ASSERT_LE (e.state, previous) << knob << " ms, step " << steps;
            previous = e.state;
        }
        EXPECT_EQ (steps, expected) << knob << " ms";
        EXPECT_EQ (e.state, 0.0);
    }
}

TEST (Skinward, ShortestLinearReleaseNeverLetsTheDrumOutLouderThanItWent)
{
    // Gate and bleed releases at 0 with both lines on: hits of a decaying tone.
    Module m ("Skinward", rate);
    for (const auto& [id, v] : { std::pair { "gaterelease", 0.0f },
                                 { "gatelin", 1.0f },
                                 { "bleed", 1.0f },
                                 { "bleedrelease", 0.0f },
                                 { "bleedlin", 1.0f },
                                 { "transient", 0.0f } })
        m.set (id, v);

    std::vector<float> input ((size_t) rate, 0.0f);
    for (size_t hit = 0; hit < 4; ++hit)
        for (size_t n = 0; n < 8000; ++n)
            input[hit * 10000 + n + 500] =
                0.8f * (float) (std::exp (-(double) n / 1500.0) * std::sin (2.0 * pi * 180.0 * (double) n / rate));

    std::vector<std::vector<float>> audio { input, input };
    m.process (audio);
    for (size_t n = 0; n < input.size(); ++n)
        ASSERT_LE (std::abs (audio[0][n]), std::abs (input[n]) + 1.0e-6f) << n;
}

TEST (Skinward, TransientRatioTellsHitsFromASteadyTone)
{
    const size_t length = (size_t) rate;
    auto tailLevel = [&] (float transient, const std::vector<float>& input)
    {
        Module m ("Skinward", rate);
        m.set ("transient", transient);
        std::vector<std::vector<float>> audio { input, input };
        m.process (audio);
        return rms (audio[0], length / 2, length) / rms (input, length / 2, length);
    };

    // A steady tone: at 10 (ratio 4.1) the gate closes once the onset has passed (√fast/√slow
    // of a sine stays near 1.25); at 0 (ratio 0.1) anything above the threshold opens it.
    const auto steady = tone (length, 220.0, 0.5f);
    EXPECT_LT (tailLevel (10.0f, steady), 0.001);
    EXPECT_NEAR (tailLevel (0.0f, steady), 1.0, 0.01);

    // Clicks open it at 10 as well (the detector tuned up where a click's ring dies quickly).
    std::vector<float> clicks (length, 0.0f);
    for (size_t n = length / 2; n < length; n += 4410)
        clicks[n] = 0.9f;
    Module m ("Skinward", rate);
    m.set ("transient", 10.0f);
    m.set ("detectorhp", 1000.0f);
    std::vector<std::vector<float>> audio { clicks, clicks };
    m.process (audio);
    for (size_t n = length / 2; n < length; n += 4410)
        EXPECT_NEAR (audio[0][n], 0.9f, 0.01f) << n;
}

TEST (Skinward, KnobLaws)
{
    std::array<float, SkinwardProcessor::parameterCount> v {};
    auto at = [&] (SkinwardProcessor::Parameter p, float value)
    {
        v = {};
        v[SkinwardProcessor::bleedShape] = 50.0f;
        v[p] = value;
        return SkinwardProcessor::settingsFor (v);
    };

    EXPECT_NEAR (at (SkinwardProcessor::transient, 0.0f).transient, 0.1, 1e-12);
    EXPECT_NEAR (at (SkinwardProcessor::transient, 10.0f).transient, 4.1, 1e-12);
    EXPECT_NEAR (at (SkinwardProcessor::bleedShape, 0.0f).shape, 2.0, 1e-12);
    EXPECT_NEAR (at (SkinwardProcessor::bleedShape, 50.0f).shape, 1.0, 1e-12);
    EXPECT_NEAR (at (SkinwardProcessor::bleedShape, 100.0f).shape, 1.0 / 1.5, 1e-12);
    EXPECT_NEAR (at (SkinwardProcessor::gateAttack, 0.0f).attackMs, 0.0001, 1e-12);
    EXPECT_NEAR (at (SkinwardProcessor::gateAttack, 1000.0f).attackMs, 100.0001, 1e-9);
    EXPECT_EQ (at (SkinwardProcessor::gateRelease, 0.0f).gateReleaseMs, 0.0001);
    EXPECT_EQ (at (SkinwardProcessor::bleedRelease, 0.0f).bleedReleaseMs, 0.0001);
    EXPECT_NEAR (at (SkinwardProcessor::bleedMix, -6.0f).bleedLevel, std::pow (10.0, -6.0 / 20.0), 1e-6);
}

TEST (Skinward, BleedFiltersMatchTheAnaloguePrototypes)
{
    // Bleed listening plays the bleed filters: a high-pass (Q 0.7) then a low-pass (Q 0.25).
    // At 96 kHz and these corners the digital filters sit within 0.05 dB of the prototypes.
    const double fs = 96000.0, hp = 200.0, lp = 2000.0;
    auto analogue = [&] (double f)
    {
        const double a = f / hp, b = f / lp;
        const double high = a * a / std::sqrt (std::pow (1.0 - a * a, 2.0) + std::pow (a / 0.7, 2.0));
        const double low = 1.0 / std::sqrt (std::pow (1.0 - b * b, 2.0) + std::pow (b / 0.25, 2.0));
        return toDb (high * low);
    };

    for (const double f : { 100.0, 200.0, 500.0, 1000.0, 2000.0, 4000.0 })
    {
        Module m ("Skinward", fs);
        m.set ("bleedkey", 1.0f);
        m.set ("bleedhp", (float) hp);
        m.set ("bleedlp", (float) lp);
        const size_t length = (size_t) fs;
        std::vector<float> input (length);
        for (size_t n = 0; n < length; ++n)
            input[n] = 0.5f * (float) std::sin (2.0 * pi * f * (double) n / fs);
        std::vector<std::vector<float>> audio { input, input };
        m.process (audio);
        const double measured = toDb (rms (audio[0], length / 2, length) / rms (input, length / 2, length));
        EXPECT_NEAR (measured, analogue (f), 0.05) << f << " Hz";
    }
}
