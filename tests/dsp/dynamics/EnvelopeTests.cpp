// Envelope timing: time constants against 1 - e^k, hold lengths in samples, the RMS
// detector against the RMS of a sine, the programme-dependent release, and the guard that
// keeps the effective release factor inside [0, 1).

#include "DynamicsTestSupport.h"

#include "dsp/DynamicsCurves.h"

namespace
{
using namespace calderwyn::test::dynamics;
namespace Curves = ModellingDSP::ZentrivoDSP::DynamicsCurves;

struct TimingCase
{
    int tcmIndex;
    double k;
    float rate;
    float timeMs;
};

const TimingCase timingCases[] = {
    { 1, -1.0, 48000.0f, 10.0f },        { 1, -1.0, 44100.0f, 100.0f },        { 1, -1.0, 96000.0f, 10.0f },
    { 0, -2.0, 48000.0f, 10.0f },        { 0, -2.0, 44100.0f, 10.0f },         { 0, -2.0, 48000.0f, 100.0f },
    { 2, -0.43533394, 48000.0f, 10.0f }, { 2, -0.43533394, 44100.0f, 100.0f },
};

/** Float coefficients and float state: the error grows with the number of steps. */
double timingTolerance (int samples)
{
    return 1.0e-4 + 8.0e-8 * samples;
}

TEST (DynamicsEnvelope, AttackAndReleaseReachOneMinusEToTheKInTheConfiguredTime)
{
    for (const auto& c : timingCases)
    {
        const int n = (int) std::lround (c.timeMs * c.rate / 1000.0f);
        const double reached = 1.0 - std::exp (c.k); // 63.2 % for k = -1, 86.5 % for k = -2

        AnalogEnvelopeFollower f;
        f.detectionMode = 0;
        f.attackMs = c.timeMs;
        f.releaseMs = c.timeMs;
        f.setTimeConstantIndex (c.tcmIndex);
        f.setSampleRate (c.rate);

        for (int i = 0; i < n; ++i)
            f.processSingleSample (1.0f, 1.0f, 0.0f, 1.0f);
        EXPECT_NEAR (f.state, reached, timingTolerance (n)) << "attack k " << c.k << " at " << c.rate;

        for (int i = 0; i < 20 * n; ++i)
            f.processSingleSample (1.0f, 1.0f, 0.0f, 1.0f);
        const float top = f.state;

        for (int i = 0; i < n; ++i)
            f.processSingleSample (0.0f, 1.0f, 0.0f, 1.0f);
        EXPECT_NEAR (f.state / top, 1.0 - reached, timingTolerance (n)) << "release k " << c.k << " at " << c.rate;
    }
}

TEST (DynamicsEnvelope, CompressorTimingParametersDriveTheMainEnvelope)
{
    // Ratio 1 keeps the gain at unity; the main envelope (a level in model 0) is observed.
    for (const auto& c : timingCases)
    {
        const int n = (int) std::lround (c.timeMs * c.rate / 1000.0f);
        const double reached = 1.0 - std::exp (c.k);

        AnalogCompressorV2 comp;
        makePlain (comp, 0, c.rate, { { 1, 1.0f }, { 7, (float) c.tcmIndex }, { 2, c.timeMs }, { 3, c.timeMs } });

        runConstant (comp, 1.0f, n);
        EXPECT_NEAR (comp.env1.state, reached, timingTolerance (n)) << "attack k " << c.k << " at " << c.rate;

        runConstant (comp, 1.0f, 20 * n);
        const float top = comp.env1.state;
        runConstant (comp, 0.0f, n);
        EXPECT_NEAR (comp.env1.state / top, 1.0 - reached, timingTolerance (n)) << "release k " << c.k;
    }
}

TEST (DynamicsEnvelope, SecondEnvelopeTimingParameters)
{
    // env2 alone (mix 1 on it) behaves as the main envelope would with the same times.
    AnalogCompressorV2 comp;
    makePlain (comp, 0, 48000.0f,
               { { 1, 1.0f }, { 13, 1.0f }, { 18, 1.0f }, { 16, 1.0f }, { 17, 0.0f }, { 14, 10.0f }, { 15, 10.0f } });
    runConstant (comp, 1.0f, 480);
    EXPECT_NEAR (comp.env2.state, 1.0 - std::exp (-1.0), timingTolerance (480));
}

TEST (DynamicsEnvelope, HoldOf10msAt48kHzLastsExactly480Samples)
{
    for (int model : { 0, 1 })
    {
        AnalogCompressorV2 comp;
        makePlain (comp, model, 48000.0f, { { 1, 4.0f }, { 0, -20.0f }, { 5, 0.0f }, { 2, 0.0f }, { 4, 10.0f } });
        EXPECT_EQ (comp.env1.holdSamples, 480);

        // One attack sample (attack 0 is instant), then silence: the state stays for 480
        // samples and moves on the 481st.
        // (Model 1 converts its state to dB and back every sample, so "held" allows for
        // that rounding; one release step moves it by far more.)
        comp.process (1.0f);
        const float held = comp.env1.state;
        int heldFor = 0;
        for (; heldFor < 2000; ++heldFor)
        {
            comp.process (0.0f);
            if (std::abs (comp.env1.state - held) > 1.0e-6f * std::abs (held))
                break;
        }
        EXPECT_EQ (heldFor, 480) << "model " << model;
    }

    // The follower on its own, and other rates.
    for (float rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        AnalogEnvelopeFollower f;
        f.setSampleRate (rate);
        f.setRelease (50.0f);
        f.setHold (10.0f);
        EXPECT_EQ (f.holdSamples, (int) (rate / 100.0f));
    }
}

TEST (DynamicsEnvelope, RmsDetectorReadsTheRmsOfASine)
{
    AnalogEnvelopeFollower f;
    f.detectionMode = 2;
    f.setSampleRate (48000.0f);

    // The 100 Hz mean-square smoother leaves ripple at twice the tone frequency; at 5 kHz it
    // is below 0.3 %.
    const auto x = sine (5000.0, 48000.0, 0.8f, 48000);
    double sum = 0.0;
    int count = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        f.rectify (x[i]);
        if (i >= 24000)
        {
            sum += std::sqrt (f.rmsState);
            ++count;
        }
    }
    EXPECT_NEAR (sum / count, 0.8 / std::sqrt (2.0), 2.0e-3);
    EXPECT_FLOAT_EQ (f.rmsCoef, (float) (1.0 - std::exp (-2.0 * pi * 100.0 / 48000.0)));
}

TEST (DynamicsEnvelope, LogDomainAttacksDownwardsAndReleasesUpwards)
{
    AnalogEnvelopeFollower f;
    f.logDomain = true;
    f.detectionMode = 3;
    f.attackMs = 1.0f;
    f.releaseMs = 100.0f;
    f.setTimeConstantIndex (1);
    f.setSampleRate (48000.0f);

    // Deeper reduction (-12 dB) is reached with the attack time, recovery with the release.
    for (int i = 0; i < 48; ++i)
        f.processSingleSample (-12.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_NEAR (f.state, -12.0 * (1.0 - std::exp (-1.0)), 1.0e-3);

    for (int i = 0; i < 4800; ++i)
        f.processSingleSample (-12.0f, 1.0f, 0.0f, 1.0f);
    for (int i = 0; i < 4800; ++i)
        f.processSingleSample (0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_NEAR (f.state, -12.0 * std::exp (-1.0), 2.0e-3);
}

TEST (DynamicsEnvelope, ProgrammeReleaseLengthensTheReleaseAcrossTheWindow)
{
    // Release 10 ms (k = -1), dAmount 90 ms. Window -60 .. -20 dB. After the step down the
    // detector sits at the quiet level q, whose place in the window sets the release time:
    // 10 + 90 p ms with p = (q - low) / (high - low) in linear terms (1 above the window).
    struct Row
    {
        float quiet;
        double releaseMs;
    };

    const double low = fromDb (-60.0), high = fromDb (-20.0);
    const Row rows[] = {
        { 0.2f, 100.0 },                                      // above the window
        { 0.01f, 10.0 + 90.0 * (0.01 - low) / (high - low) }, // inside
        { 0.0001f, 10.0 },                                    // below
    };

    for (const auto& r : rows)
    {
        AnalogCompressorV2 comp;
        makePlain (comp, 0, 48000.0f,
                   { { 1, 1.0f },
                     { 7, 1.0f },
                     { 2, 0.0f },
                     { 3, 10.0f },
                     { 31, 1.0f },
                     { 32, -60.0f },
                     { 33, -20.0f },
                     { 34, 1.0f },
                     { 35, 90.0f } });
        runConstant (comp, 1.0f, 10);
        const int n = (int) std::lround (r.releaseMs * 48.0);
        runConstant (comp, r.quiet, n);
        EXPECT_NEAR ((comp.env1.state - r.quiet) / (1.0 - r.quiet), std::exp (-1.0), 2.0e-3)
            << "quiet " << r.quiet << " release " << r.releaseMs;
    }
}

TEST (DynamicsEnvelope, ZeroWidthProgrammeWindowStaysFinite)
{
    // dLow = dHigh with the detector exactly at the limit: 0/0 in the window position.
    for (int model : { 0, 1 })
    {
        AnalogCompressorV2 comp;
        makePlain (comp, model, 48000.0f,
                   { { 0, -30.0f }, { 1, 4.0f }, { 31, 1.0f }, { 32, -20.0f }, { 33, -20.0f }, { 35, 500.0f } });
        const float atLimit = comp.getSettings().dHigh;
        ASSERT_EQ (atLimit, comp.getSettings().dLow);

        std::vector<float> out;
        for (int i = 0; i < 4800; ++i)
            out.push_back (comp.process (atLimit));

        EXPECT_TRUE (allFinite (out));
        EXPECT_TRUE (std::isfinite (comp.env1.releaseOverride));
        EXPECT_GT (comp.env1.releaseOverride, 0.0f);
        EXPECT_LT (comp.env1.releaseOverride, 1.0f);
        // A level not above the limit lengthens nothing.
        EXPECT_NEAR (comp.env1.releaseOverride, comp.env1.releaseCoef, 1.0e-6f);
    }
}

TEST (DynamicsEnvelope, EffectiveReleaseFactorStaysInsideZeroToOne)
{
    for (float rate : { 44100.0f, 48000.0f, 192000.0f })
    {
        for (float releaseMs : { 0.0f, 1.0f, 50.0f, 500.0f, 2000.0f, 3809.0f, 1.0e6f })
        {
            for (float amount : { -1.01f, -0.2f, 0.0f, 0.2f, 0.4f, 1.0f, 5.0f })
            {
                for (float gain : { 0.0f, 0.25f, 1.0f })
                {
                    AnalogEnvelopeFollower f;
                    f.setTimeConstantIndex (0);
                    f.setSampleRate (rate);
                    f.setRelease (releaseMs);

                    const float term = (44100.0f / rate) * gain;
                    const float r = f.effectiveRelease (term, amount);
                    EXPECT_GE (r, 0.0f);
                    EXPECT_LT (r, 1.0f) << "release " << releaseMs << " amount " << amount << " at " << rate;

                    // A cast that keeps the sum within a tenfold lengthening is untouched.
                    const double sum = (double) f.releaseCoef + (double) amount * ((double) term * 0.001);
                    if (sum > 0.0 && (1.0 - sum) > 1.001 * (1.0 - f.releaseCoef) / 10.0)
                    {
                        EXPECT_EQ (r, (float) sum);
                    }
                }
            }
        }
    }
}

TEST (DynamicsEnvelope, SlowReleaseWithAReleaseCastStillRecovers)
{
    // Release 500 ms at 48 kHz: the coefficient is 1 - 8.3e-5, and a cast of 0.2 at gain 1
    // adds 1.8e-4. Unguarded, the sum passes 1 and the state runs away from its input.
    AnalogEnvelopeFollower f;
    f.setTimeConstantIndex (0);
    f.setSampleRate (48000.0f);
    f.setRelease (500.0f);
    f.state = 1.0f;

    float previous = f.state;
    for (int i = 0; i < 480000; ++i)
    {
        const float s = f.processSingleSample (0.0f, 1.0f, 44100.0f / 48000.0f, 0.2f);
        ASSERT_LT (s, previous) << "sample " << i;
        previous = s;
    }
    EXPECT_LT (previous, 0.05f);

    // In a log-domain compressor the gain recovers after the loud part instead of stalling.
    AnalogCompressorV2 comp;
    makePlain (comp, 1, 48000.0f,
               { { 0, -40.0f }, { 1, 6.0f }, { 5, 1.0f }, { 2, 2.0f }, { 3, 500.0f }, { 23, 1.0f }, { 24, 0.2f } });
    runConstant (comp, 0.5f, 48000);
    const float quiet = 0.001f; // -60 dB, below the threshold: the curve asks for 0 dB
    float gain = comp.process (quiet) / quiet;
    const float start = gain;
    for (int i = 1; i < 10 * 48000; ++i)
    {
        const float g = comp.process (quiet) / quiet;
        ASSERT_GE (g, gain * (1.0f - 1.0e-6f)) << "sample " << i; // never moves away from unity
        gain = g;
    }
    EXPECT_LT (start, fromDb (-20.0));
    EXPECT_GT (gain, fromDb (-1.0));
}

TEST (DynamicsEnvelope, NegativeReleaseCastDoesNotOvershoot)
{
    // A release of 0 ms with a cast of -1.01 would give a negative factor: the state would
    // overshoot past the input. The factor is held at 0: the state lands on the input.
    AnalogEnvelopeFollower f;
    f.setSampleRate (48000.0f);
    f.setRelease (0.0f);
    f.state = 1.0f;
    f.processSingleSample (0.25f, 1.0f, 1.0f, -1.01f);
    EXPECT_EQ (f.state, 0.25f);
}

} // namespace
