// The static curve against the textbook quadratic soft knee: the pure function, and the
// settled gain of both detector models on DC (no detector ripple), including the limiting
// extension, the detector shelf and the two feedback paths.

#include "DynamicsTestSupport.h"

#include "dsp/DynamicsCurves.h"

namespace
{
using namespace calderwyn::test::dynamics;
namespace Curves = ModellingDSP::ZentrivoDSP::DynamicsCurves;

struct CurveCase
{
    float thresholdDb, ratio, knee;
};

const CurveCase curveCases[] = {
    { -20.0f, 4.0f, 1.0f },  { -20.0f, 4.0f, 0.0f }, { -30.0f, 2.0f, 6.0f }, { -10.0f, 1.5f, 12.0f },
    { -40.0f, 10.0f, 8.9f }, { 0.0f, 20.0f, 3.0f },  { -24.0f, 3.3f, 8.0f }, { -6.0f, 6.0f, 28.0f },
};

/** Input levels relative to the threshold: below, at the lower edge, inside (both halves),
    at the upper edge and above the knee. */
std::vector<float> offsetsFor (float knee)
{
    const float h = knee / 2.0f;
    return { -h - 12.0f, -h, -h * 0.5f, 0.0f, h * 0.5f, h, h + 0.5f, h + 9.0f, h + 20.0f };
}

TEST (DynamicsStaticCurve, MatchesTheTextbookSoftKnee)
{
    for (const auto& c : curveCases)
    {
        Curves::RatioSlope rs;
        ASSERT_TRUE (Curves::ratioToSlope (c.ratio, 0.0f, rs));

        for (float offset : offsetsFor (c.knee))
        {
            const float level = c.thresholdDb + offset;
            const double expected = textbookOutputDb (level, c.thresholdDb, c.ratio, c.knee) - level;
            const float got = Curves::staticCurve (level, c.thresholdDb, c.knee, c.knee / 2.0f, rs.slope);
            EXPECT_NEAR (got, expected, 1.0e-4 + 1.0e-5 * std::abs (expected))
                << "threshold " << c.thresholdDb << " ratio " << c.ratio << " knee " << c.knee << " level " << level;
        }
    }
}

TEST (DynamicsStaticCurve, HardKneeHasNoGainChangeUpToTheThreshold)
{
    for (float level : { -60.0f, -20.0001f, -20.0f })
        EXPECT_EQ (Curves::staticCurve (level, -20.0f, 0.0f, 0.0f, -0.75f), 0.0f);

    EXPECT_FLOAT_EQ (Curves::staticCurve (-8.0f, -20.0f, 0.0f, 0.0f, -0.75f), -0.75f * 12.0f);
    EXPECT_NEAR (Curves::staticCurve (-19.999f, -20.0f, 0.0f, 0.0f, -0.75f), -0.75f * 0.001f, 1.0e-6f);
}

TEST (DynamicsStaticCurve, RatioRuleAndLimitingExtension)
{
    struct Row
    {
        float value, stored, ratio, slope;
    };

    const Row rows[] = {
        { 1.0f, 24.0f, 1.0f, 0.0f },
        { 4.0f, 24.0f, 4.0f, -0.75f },
        { -4.0f, 24.0f, 4.0f, -0.75f },
        { 23.8f, 24.0f, 23.8f, 1.0f / 23.8f - 1.0f },
        { 23.9f, 24.0f, 23.9f, 1.0f / 23.9f - 1.0f }, // the extension starts continuously
        { 24.0f, 4.0f, 24.0f, -1.05f },
        { 26.0f, 4.0f, 24.0f, -1.05f },
        { -24.0f, 4.0f, 24.0f, -1.0920f },
    };

    for (const auto& r : rows)
    {
        Curves::RatioSlope rs;
        ASSERT_TRUE (Curves::ratioToSlope (r.value, r.stored, rs)) << r.value;
        EXPECT_FLOAT_EQ (rs.ratio, r.ratio) << r.value;
        EXPECT_NEAR (rs.slope, r.slope, 1.0e-4) << r.value;
    }

    // The stored ratio is the clamped one: -24 after 26 (or after 24) changes nothing.
    Curves::RatioSlope rs;
    EXPECT_FALSE (Curves::ratioToSlope (-24.0f, 24.0f, rs));
}

TEST (DynamicsStaticCurve, TheWorkedExampleSettlesAtTheTextbookValue)
{
    // Threshold -20 dB, ratio 4, knee 1, DC 0.5: the level is 20 log10 (0.5) = -6.0206 dB,
    // 13.9794 dB over the threshold and so above the knee (half width 0.5 dB). The output
    // level is -20 + 13.9794 / 4 = -16.50515 dB, that is 10^(-16.50515 / 20) = 0.149535
    // (a gain of 0.29907, -10.4846 dB).
    EXPECT_NEAR (0.5 * textbookGain (0.5, -20.0, 4.0, 1.0), 0.149535, 1.0e-6);

    for (int model : { 0, 1 })
    {
        AnalogCompressorV2 c;
        makePlain (c, model, 48000.0f, { { 0, -20.0f }, { 1, 4.0f }, { 5, 1.0f } });
        EXPECT_NEAR (runConstant (c, 0.5f, 9600), 0.149535f, 2.0e-6f) << "model " << model;
    }
}

TEST (DynamicsStaticCurve, SettledDcGainMatchesTheTextbookInBothModels)
{
    for (int model : { 0, 1 })
    {
        for (const auto& c : curveCases)
        {
            for (float offset : offsetsFor (c.knee))
            {
                const float level = c.thresholdDb + offset;
                const float x = (float) fromDb (level);

                AnalogCompressorV2 comp;
                makePlain (comp, model, 48000.0f, { { 0, c.thresholdDb }, { 1, c.ratio }, { 5, c.knee } });
                const float y = runConstant (comp, x, 9600);

                const double expectedDb = textbookOutputDb (toDb (x), c.thresholdDb, c.ratio, c.knee) - toDb (x);
                EXPECT_NEAR (toDb (y / x), expectedDb, 2.0e-3)
                    << "model " << model << " threshold " << c.thresholdDb << " ratio " << c.ratio << " knee " << c.knee
                    << " level " << level;

                // The negative half of the DC range settles to the same gain.
                AnalogCompressorV2 neg;
                makePlain (neg, model, 48000.0f, { { 0, c.thresholdDb }, { 1, c.ratio }, { 5, c.knee } });
                EXPECT_NEAR (runConstant (neg, -x, 9600), -y, 1.0e-6f + 1.0e-5f * std::abs (y));
            }
        }
    }
}

TEST (DynamicsStaticCurve, RmsDetectorSettlesOnDcToo)
{
    AnalogCompressorV2 c;
    makePlain (c, 0, 48000.0f, { { 0, -20.0f }, { 1, 4.0f }, { 5, 1.0f }, { 8, 2.0f } });
    EXPECT_NEAR (runConstant (c, 0.5f, 48000), 0.149535f, 2.0e-6f);
}

TEST (DynamicsStaticCurve, LimitingExtensionMakesTheOutputFallAsTheInputRises)
{
    // Slope -1.05 (ratio value 24) and -1.0920 (ratio value -24): above the threshold the
    // output level is x + slope (x - T).
    for (int model : { 0, 1 })
    {
        for (float ratioValue : { 24.0f, -24.0f })
        {
            const double slope = ratioValue > 0.0f ? -1.05 : -1.0920496;
            double previousOut = 1.0e9;

            for (float over : { 3.0f, 6.0f, 12.0f, 18.0f })
            {
                AnalogCompressorV2 c;
                // Set another ratio first, so that -24 is not taken for the stored 24.
                makePlain (c, model, 48000.0f, { { 1, 2.0f }, { 1, ratioValue }, { 0, -30.0f }, { 5, 0.0f } });
                EXPECT_NEAR (c.getSettings().slope, slope, 1.0e-4);

                const float x = (float) fromDb (-30.0 + over);
                const double outDb = toDb (std::abs (runConstant (c, x, 9600)));
                EXPECT_NEAR (outDb, toDb (x) + slope * over, 2.0e-3) << "model " << model << " over " << over;
                EXPECT_LT (outDb, previousOut);
                previousOut = outDb;
            }
        }
    }
}

TEST (DynamicsStaticCurve, SameRatioTwiceDoesNotRecomputeTheSlope)
{
    AnalogCompressorV2 c;
    c.setParameter (ModellingDSP::ZentrivoDSP::AnalogCompressorV2::Parameter::ratio,
                    24.0f); // equals the stored default: nothing changes
    EXPECT_FLOAT_EQ (c.getSettings().slope, -1.05f);
    c.setParameter (ModellingDSP::ZentrivoDSP::AnalogCompressorV2::Parameter::ratio,
                    -24.0f); // |-24| equals the stored 24: the slope stays
    EXPECT_FLOAT_EQ (c.getSettings().slope, -1.05f);
    c.setParameter (ModellingDSP::ZentrivoDSP::AnalogCompressorV2::Parameter::ratio, 10.0f);
    c.setParameter (ModellingDSP::ZentrivoDSP::AnalogCompressorV2::Parameter::ratio, -24.0f);
    EXPECT_NEAR (c.getSettings().slope, -1.0920f, 1.0e-4f);
}

TEST (DynamicsStaticCurve, DetectorShelfEngagesOnlyAbove22dB)
{
    // On DC the cookbook low shelf has the gain G exactly, so with the shelf engaged the
    // settled gain is the textbook curve at the level raised by G, applied to the unfiltered
    // signal. At 22 dB or less the detector is unfiltered.
    const float x = (float) fromDb (-40.0);

    for (int model : { 0, 1 })
    {
        for (float shelf : { 0.0f, 22.0f, 22.1f, 30.0f })
        {
            AnalogCompressorV2 c;
            makePlain (c, model, 48000.0f, { { 0, -30.0f }, { 1, 4.0f }, { 5, 2.0f }, { 9, shelf } });
            const float y = runConstant (c, x, 48000);
            const double detectorDb = toDb (x) + (shelf > 22.0f ? shelf : 0.0f);
            const double expected = textbookOutputDb (detectorDb, -30.0, 4.0, 2.0) - detectorDb;
            EXPECT_NEAR (toDb (y / x), expected, 5.0e-3) << "model " << model << " shelf " << shelf;
        }
    }
}

TEST (DynamicsStaticCurve, GainCurveAndAttackCurveShapeTheSettledGain)
{
    // gainCurve raises the gain to its power (both models); attackcurve raises the detector
    // level of the linear-domain model to its power before the curve.
    const float x = 0.5f;

    for (int model : { 0, 1 })
    {
        for (float gainCurve : { 0.98f, 1.3f, 1.4f })
        {
            AnalogCompressorV2 c;
            makePlain (c, model, 48000.0f, { { 0, -20.0f }, { 1, 4.0f }, { 5, 1.0f }, { 20, gainCurve } });
            const double expected = std::pow (textbookGain (x, -20.0, 4.0, 1.0), (double) gainCurve);
            EXPECT_NEAR (runConstant (c, x, 9600) / x, expected, 2.0e-6) << "model " << model << " curve " << gainCurve;
        }
    }

    AnalogCompressorV2 c;
    makePlain (c, 0, 48000.0f, { { 0, -20.0f }, { 1, 4.0f }, { 5, 1.0f }, { 10, 1.05f } });
    EXPECT_NEAR (runConstant (c, x, 9600) / x, textbookGain (std::pow (0.5, 1.05), -20.0, 4.0, 1.0), 2.0e-6);
}

/** Solves g = curve (level (g)) by bisection: the fixed point a feedback detector settles at. */
double settleFixedPoint (double thresholdDb, double ratio, double knee, double x,
                         double (*detector) (double g, double x))
{
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 200; ++i)
    {
        const double g = 0.5 * (lo + hi);
        const double level = detector (g, x);
        const double target = level > 0.0 ? textbookGain (level, thresholdDb, ratio, knee) : 1.0;
        (target > g ? lo : hi) = g;
    }
    return 0.5 * (lo + hi);
}

TEST (DynamicsStaticCurve, FeedbackDetectorsSettleAtTheirFixedPoints)
{
    // Output feedback (fgain 0.5 at 44.1 kHz): the detector hears 0.5 g x + 0.5 x.
    // Classic feedback (0.45, cfbgain 2.6): it hears 0.55 x + x sqrt (g) 2.6 0.45.
    struct Row
    {
        Settings settings;
        double (*detector) (double, double);
    };

    const Row rows[] = {
        { { { 21, 0.5f } }, [] (double g, double x) { return x * (0.5 * g + 0.5); } },
        { { { 28, 0.45f }, { 29, 2.6f } },
          [] (double g, double x) { return x * (0.55 + std::sqrt (g) * 2.6 * 0.45); } },
    };

    for (int model : { 0, 1 })
    {
        for (const auto& row : rows)
        {
            AnalogCompressorV2 c;
            Settings s { { 0, -20.0f }, { 1, 4.0f }, { 5, 0.0f } };
            s.insert (s.end(), row.settings.begin(), row.settings.end());
            makePlain (c, model, 44100.0f, s);

            const double g = settleFixedPoint (-20.0, 4.0, 0.0, 0.5, row.detector);
            EXPECT_NEAR (runConstant (c, 0.5f, 44100) / 0.5, g, 2.0e-4) << "model " << model;
        }
    }
}

} // namespace
