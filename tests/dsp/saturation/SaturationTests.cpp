// The saturation blocks against closed forms: the transformer's curve and the harmonics it
// makes (Fourier coefficients of the curve by quadrature), its shape follower as a one-pole
// step response, the tube stage's static curve, the tube pair's cancelled asymmetry, the
// preamp's pre- and de-emphasis with the tubes left out, and the safe limits of settings
// that would divide by zero.
#include "dsp/Saturation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using namespace ModellingDSP::ZentrivoDSP;

constexpr double pi = 3.141592653589793238;
// At this rate, 1 kHz fits exactly 48 samples per period, and every harmonic up to the 7th lies
// below Nyquist.
constexpr double rate = 48000.0;

/** Amplitude of the component at `bins` periods over the whole span of x (a bin-exact DFT). */
double binAmplitude (const std::vector<float>& x, double bins)
{
    double re = 0.0, im = 0.0;
    // Projects x onto one DFT bin. The 2 / N scaling returns the peak amplitude of a sine that
    // completes `bins` whole periods; for example, 0.5 * sin at 1000 periods over 48000 samples
    // gives 0.5.
    const double w = 2.0 * pi * bins / (double) x.size();
    for (size_t n = 0; n < x.size(); ++n)
    {
        re += x[n] * std::cos (w * (double) n);
        im -= x[n] * std::sin (w * (double) n);
    }
    return 2.0 * std::hypot (re, im) / (double) x.size();
}

double toDb (double v)
{
    // A zero amplitude gives minus infinity, and the checks below keep that in mind when they test
    // near-silent harmonics.
    return 20.0 * std::log10 (v);
}

/** A transformer with a symmetric curve: bias 0, feedback bias off, prepared, input gain g. */
void makeSymmetric (Transformer& t, float k, float g)
{
    // With bias 0 the curve is odd, so its value and slope at the origin follow the closed form
    // used below.
    t.parameterChanged ("bias", 0.0f);
    t.parameterChanged ("gain", k);
    t.parameterChanged ("altGain", g);
    t.prepare (rate);
}

//==============================================================================
struct CurveCase
{
    // k is the "gain" value, g is the "altGain" input gain, and x is the input sample.
    float k, g, x;
};

// gtest calls this to name the parameter when a case fails.
void PrintTo (const CurveCase& c, std::ostream* os)
{
    *os << "k " << c.k << ", g " << c.g << ", x " << c.x;
}

class TransformerCurve : public ::testing::TestWithParam<CurveCase>
{
};

TEST_P (TransformerCurve, IsNormalisedTanhWithTheInputGainDividedOut)
{
    const auto c = GetParam();
    Transformer t;
    makeSymmetric (t, c.k, c.g);
    // With k 4, g 1 and x 1 this is tanh 4 / tanh 4 = 1. Dividing by tanh k pins full scale to 1
    // with unit gain, and dividing by g takes the input gain back out.
    const double expected = std::tanh ((double) c.k * c.x * c.g) / std::tanh ((double) c.k) / c.g;

    // Each sample on its own curve: the shape cannot matter when both curves agree.
    for (int i = 0; i < 50; ++i)
        EXPECT_NEAR (t.process (c.x), expected, 1.0e-6 * std::max (1.0, std::abs (expected)));
}

INSTANTIATE_TEST_SUITE_P (Table, TransformerCurve,
                          ::testing::Values (CurveCase { 4.0f, 1.0f, 1.0f }, CurveCase { 4.0f, 1.0f, -0.3f },
                                             CurveCase { 0.1274f, 251.19f, 0.5f }, CurveCase { 0.6096f, 6.5f, -0.8f },
                                             CurveCase { 2.0f, 0.5f, 0.001f }, CurveCase { 1.0f, 3.0f, -1.0f },
                                             CurveCase { 8.0f, 2.0f, 0.05f }, CurveCase { 0.01f, 1.0f, 0.7f }));

TEST (TransformerCurve, FullScaleWithDriveFourAndUnityGainIsOne)
{
    Transformer t;
    makeSymmetric (t, 4.0f, 1.0f);
    EXPECT_NEAR (t.process (1.0f), 1.0f, 1.0e-6f);
}

TEST (TransformerHarmonics, EqualTheFourierCoefficientsOfTheCurve)
{
    // 1 kHz at 48 kHz: exactly 1000 periods in one second, every harmonic on its own bin.
    constexpr int length = 48000;
    // A whole number of periods puts harmonic h on bin h * 1000 with no leakage between bins.
    constexpr int periods = 1000;
    constexpr float k = 4.0f, g = 1.5f;

    for (const double amplitude : { 0.05, 0.2, 0.5, 1.0 })
    {
        Transformer t;
        makeSymmetric (t, k, g);
        std::vector<float> y (length);
        for (int n = 0; n < length; ++n)
            y[(size_t) n] = t.process ((float) (amplitude * std::sin (2.0 * pi * periods * n / length)));

        // b_h = (2 / 2pi) * integral of f (A sin th) sin (h th) dth, by the midpoint rule on
        // a fine grid (the integrand is smooth and periodic, so this converges fast).
        auto curve = [&] (double x) { return std::tanh (k * x * g) / std::tanh ((double) k) / g; };
        // Integrates with the midpoint rule over 65536 steps. Combining the sine and cosine sums
        // with hypot gives the same magnitude that binAmplitude measures.
        auto coefficient = [&] (int h)
        {
            constexpr int steps = 1 << 16;
            double sc = 0.0, cc = 0.0;
            for (int i = 0; i < steps; ++i)
            {
                const double th = 2.0 * pi * (i + 0.5) / steps;
                sc += curve (amplitude * std::sin (th)) * std::sin (h * th);
                cc += curve (amplitude * std::sin (th)) * std::cos (h * th);
            }
            // Multiplying by 2 / steps turns the sum into (1 / pi) times the integral over one
            // period.
            return 2.0 * std::hypot (sc, cc) / steps;
        };

        const double fundamental = coefficient (1);
        EXPECT_NEAR (toDb (binAmplitude (y, periods)), toDb (fundamental), 0.05) << "A " << amplitude;

        for (int h = 2; h <= 7; ++h)
        {
            const double expected = coefficient (h);
            const double measured = binAmplitude (y, periods * h);
            // The even harmonics of an odd curve are zero in theory, so comparing decibels of
            // near-zero numbers means nothing. Here the test only requires the measured harmonic
            // to be just as low.
            if (toDb (expected / fundamental) < -100.0)
            {
                EXPECT_LT (toDb (measured / fundamental), -100.0) << "H" << h << " at A " << amplitude;
                continue;
            }
            // Decibels are compared within 0.05, which works at every amplitude whatever the
            // harmonic's size.
            EXPECT_NEAR (toDb (measured), toDb (expected), 0.05) << "H" << h << " at A " << amplitude;
        }
    }
}

//==============================================================================
TEST (TransformerShape, RisesAsOneMinusTheAttackPowerAndFallsWithTheRelease)
{
    Transformer t;
    t.parameterChanged ("attack", 5.0f);
    t.parameterChanged ("release", 50.0f);
    t.parameterChanged ("altGain", 1.0f);
    t.prepare (rate);

    // This is the one-pole coefficient exp(-1 / (fs * time)). At 48 kHz, 5 ms is 240 samples, so
    // the coefficient is exp(-1 / 240), about 0.99584.
    const double attack = std::exp (-1.0 / (rate * 5.0 / 1000.0));
    const double release = std::exp (-1.0 / (rate * 50.0 / 1000.0));

    // A rising ramp keeps the level above its own envelope: the rising flag stays 1.
    constexpr int rise = 2000;
    for (int n = 1; n <= rise; ++n)
    {
        t.process (0.9f * (float) n / rise);
        // The follower starts at 0 and moves toward 1, so after n samples it reads 1 - attack^n.
        // After 240 samples that is about 0.632.
        ASSERT_NEAR (t.getShapeEnvelope(), 1.0 - std::pow (attack, n), 2.0e-5) << "sample " << n;
    }

    // From the level it has reached, each silent sample scales the envelope by the release
    // coefficient.
    const double top = t.getShapeEnvelope();
    for (int m = 1; m <= 4000; ++m)
    {
        t.process (0.0f);
        ASSERT_NEAR (t.getShapeEnvelope(), top * std::pow (release, m), 2.0e-5) << "silent sample " << m;
    }
}

struct SettledShapeCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
    double expectedLow, expectedHigh; // where the settled shape envelope sits
};

void PrintTo (const SettledShapeCase& c, std::ostream* os)
{
    *os << c.name;
}

class TransformerSettledShape : public ::testing::TestWithParam<SettledShapeCase>
{
};

TEST_P (TransformerSettledShape, StaysInsideTheLimit)
{
    // A held sine, then noise, at the drive of "gain" 32: the shape settles inside its band
    // and never reaches the limit.
    const auto& c = GetParam();
    // Every setting is applied before prepare.
    Transformer t;
    for (const auto& [id, value] : c.settings)
        t.parameterChanged (id, value);
    t.prepare (rate);

    juce::Random random (3);
    float largest = 0.0f;
    double sum = 0.0;
    int counted = 0;
    for (int n = 0; n < 4 * (int) rate; ++n)
    {
        // For two seconds the input is a 0.5 sine at 220 Hz, then uniform noise in [-0.5, 0.5).
        const float x =
            n < 2 * (int) rate ? 0.5f * (float) std::sin (2.0 * pi * 220.0 * n / rate) : random.nextFloat() - 0.5f;
        ASSERT_TRUE (std::isfinite (t.process (x)));
        largest = std::max (largest, std::abs (t.getShapeEnvelope()));
        // The average is taken only over the second second: after a second of settling, while the
        // sine still plays.
        if (n > (int) rate && n < 2 * (int) rate)
        {
            sum += t.getShapeEnvelope();
            ++counted;
        }
    }

    // The peak must stay below half the limit, not merely under it.
    EXPECT_LT (largest, 0.5f * Transformer::shapeLimit) << c.name;
    const double settled = sum / counted;
    EXPECT_GE (settled, c.expectedLow) << c.name;
    EXPECT_LE (settled, c.expectedHigh) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Preamps, TransformerSettledShape,
                          ::testing::Values (SettledShapeCase { "Corvel",
                                                                { { "attack", 0.44f },
                                                                  { "release", 644.46f },
                                                                  { "gain", 0.1274f },
                                                                  { "bias", 1.5317f },
                                                                  { "mixShape", 1.0f },
                                                                  { "isTransient", 0.0f },
                                                                  { "isTransientMultiply", 1.31f },
                                                                  { "feedbackGain", 0.6f },
                                                                  { "feedbackBias", -0.62f },
                                                                  { "feedbackBiasEnabled", 1.0f },
                                                                  { "altGain", 251.19f } },
                                                                2.0,
                                                                2.5 },
                                             SettledShapeCase { "Norrick",
                                                                { { "attack", 10.93f },
                                                                  { "release", 1000.0f },
                                                                  { "gain", 0.6096f },
                                                                  { "bias", 3.4919f },
                                                                  { "mixShape", 1.0f },
                                                                  { "isTransient", 1.0f },
                                                                  { "isTransientMultiply", 1.0f },
                                                                  { "feedbackGain", -2.16f },
                                                                  { "feedbackBias", -0.69f },
                                                                  { "feedbackBiasEnabled", 1.0f },
                                                                  { "altGain", 6.5f } },
                                                                0.05,
                                                                0.35 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// With a feedback gain above 1, the shape envelope is driven into the limit. It must never pass
// the limit, and it must end within 1e-3 of it.
TEST (TransformerShape, AFeedbackGainAboveOneIsHeldAtTheLimit)
{
    Transformer t;
    t.parameterChanged ("feedbackGain", 1.5f);
    t.parameterChanged ("feedbackBiasEnabled", 1.0f);
    t.parameterChanged ("feedbackBias", 2.0f);
    t.prepare (rate);

    for (int n = 0; n < 4 * (int) rate; ++n)
    {
        const float y = t.process (0.5f * (float) std::sin (2.0 * pi * 100.0 * n / rate));
        ASSERT_TRUE (std::isfinite (y)) << "sample " << n;
        ASSERT_LE (std::abs (t.getShapeEnvelope()), Transformer::shapeLimit);
    }
    EXPECT_NEAR (t.getShapeEnvelope(), Transformer::shapeLimit, 1.0e-3);
}

//==============================================================================
struct LimitCase
{
    const char* id;
    float value;
    float expectedSlope; // y / x at a small input, the curve's limit
};

void PrintTo (const LimitCase& c, std::ostream* os)
{
    *os << c.id << " " << c.value;
}

class TransformerLimits : public ::testing::TestWithParam<LimitCase>
{
};

TEST_P (TransformerLimits, GiveTheLimitOfTheCurveInsteadOfADivisionByZero)
{
    const auto c = GetParam();
    Transformer t;
    // Bias 0 keeps the curve odd, so y / x at small inputs is the curve's slope at the origin.
    t.parameterChanged ("bias", 0.0f);
    t.parameterChanged (c.id, c.value);
    t.prepare (rate);

    // The two small inputs check the slope; 0.5 checks only that the output is finite.
    for (const float x : { 0.01f, -0.02f, 0.5f })
    {
        const float y = t.process (x);
        ASSERT_TRUE (std::isfinite (y)) << x;
        // A slope of 0 in the table means only finiteness is checked. For "gain" 0, the limit of
        // tanh (k x g) / tanh k / g as k goes to 0 is x, so the slope is 1.
        if (c.expectedSlope > 0.0f && std::abs (x) < 0.1f)
        {
            EXPECT_NEAR (y, c.expectedSlope * x, 1.0e-6f) << x;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Table, TransformerLimits,
                          ::testing::Values (LimitCase { "gain", 0.0f, 1.0f },     // k -> 0: the straight line
                                             LimitCase { "altGain", 0.0f, 1.0f },  // no input gain: stage left out
                                             LimitCase { "altGain", -2.0f, 1.0f }, // nor a negative one
                                             LimitCase { "mixShape", 0.0f, 0.0f }, // no exponent
                                             LimitCase { "mixShape", -1.0f, 0.0f }));

TEST (TransformerRecovery, NonFiniteInputLeavesNoTrace)
{
    Transformer a, b;
    for (auto* t : { &a, &b })
    {
        t->parameterChanged ("feedbackGain", 0.6f);
        t->parameterChanged ("feedbackBiasEnabled", 1.0f);
        t->parameterChanged ("feedbackBias", -0.62f);
        t->prepare (rate);
    }

    // All three non-finite values go through the same instance, one after the other.
    for (const float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() })
        a.process (poison);

    // After the poisoned input, the state read back must be finite as well as the output.
    EXPECT_TRUE (std::isfinite (a.getLevelEnvelope()));
    EXPECT_TRUE (std::isfinite (a.getShapeEnvelope()));
    EXPECT_TRUE (std::isfinite (a.getFeedback()));
    for (int n = 0; n < 100; ++n)
        ASSERT_TRUE (std::isfinite (a.process (0.3f)));
}

//==============================================================================
/** The block paths work the curves out a batch at a time before the followers run: they must
    give exactly what the sample path gives, whatever the settings, the block lengths (across
    batch boundaries) and an input gain ramping meanwhile. */
struct BlockCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
};

void PrintTo (const BlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class TransformerBlockPath : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P (TransformerBlockPath, GivesExactlyTheSamplePath)
{
    // Each path gets its own instance with the same settings, because each instance keeps follower
    // state.
    Transformer bySample, byBlock, pairLeft, pairRight, bySampleRight;
    for (auto* t : { &bySample, &byBlock, &pairLeft, &pairRight, &bySampleRight })
    {
        for (const auto& [id, value] : GetParam().settings)
            t->parameterChanged (id, value);
        t->prepare (rate);
    }

    std::vector<float> left (6000), right (6000);
    for (size_t n = 0; n < left.size(); ++n)
    {
        // Left is a 220 Hz sine, on at 0.8 for 700 samples and down to 0.05 of that for the next
        // 800, so the followers keep rising and falling.
        left[n] = 0.8f * (float) std::sin (2.0 * pi * 220.0 * (double) n / rate) * (n % 1500 < 700 ? 1.0f : 0.05f);
        right[n] = 0.6f * (float) std::sin (2.0 * pi * 1250.0 * (double) n / rate + 0.3);
    }

    std::vector<float> expectedLeft (left.size()), expectedRight (right.size());
    std::vector<float> blockOut (left), pairL (left), pairR (right);
    // The lengths are cycled. They include ones just under, at and over 64, as well as single
    // samples and long blocks.
    const size_t lengths[] = { 1, 63, 64, 65, 200, 17, 512, 3 };
    size_t start = 0, which = 0;
    while (start < left.size())
    {
        const auto n = std::min (lengths[which++ % std::size (lengths)], left.size() - start);
        if (start == 1000) // a new input gain starts its ramp between blocks
            for (auto* t : { &bySample, &byBlock, &pairLeft, &pairRight, &bySampleRight })
                t->setInputGain (2.5f);
        for (size_t i = start; i < start + n; ++i)
        {
            expectedLeft[i] = bySample.process (left[i]);
            expectedRight[i] = bySampleRight.process (right[i]);
        }
        byBlock.processBlock (blockOut.data() + start, n);
        Transformer::processPair (pairLeft, pairL.data() + start, pairRight, pairR.data() + start, n);
        start += n;
    }

    for (size_t i = 0; i < left.size(); ++i)
    {
        // ASSERT_EQ on floats demands identical values, not nearness.
        ASSERT_EQ (blockOut[i], expectedLeft[i]) << i;
        ASSERT_EQ (pairL[i], expectedLeft[i]) << i;
        ASSERT_EQ (pairR[i], expectedRight[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Settings, TransformerBlockPath,
    ::testing::Values (
        BlockCase { "Defaults", {} },
        BlockCase { "EqualiserLike",
                    { { "gain", 0.2f }, { "bias", 0.08f }, { "feedbackGain", 0.11f }, { "feedbackBias", 0.65f } } },
        BlockCase { "FeedbackBiasMoving",
                    { { "feedbackGain", 0.6f }, { "feedbackBiasEnabled", 1.0f }, { "feedbackBias", -0.62f } } },
        BlockCase { "FeedbackBiasOnButZero", { { "feedbackBiasEnabled", 1.0f }, { "feedbackBias", 0.0f } } },
        BlockCase { "Transient",
                    { { "isTransient", 1.0f }, { "isTransientMultiply", 1.0f }, { "feedbackGain", 0.5f } } },
        BlockCase { "Exponent", { { "mixShape", 6.0f }, { "feedbackBiasEnabled", 1.0f }, { "feedbackBias", 0.38f } } },
        BlockCase { "LinearDrive", { { "gain", 0.0f }, { "bias", 0.1f } } },
        BlockCase { "NoInputGain", { { "altGain", 0.0f } } }));

/** The tube pair's block paths run the stages sample by sample and the output curve four
    samples at a time: exactly the sample path, whatever the settings and the block lengths. */
struct TubeBlockCase
{
    const char* name;
    float inputGain, grid, bias, clipPositive, clipNegative;
    bool smooth;
};

void PrintTo (const TubeBlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class TubeBlockPath : public ::testing::TestWithParam<TubeBlockCase>
{
};

TEST_P (TubeBlockPath, GivesExactlyTheSamplePath)
{
    const auto& c = GetParam();
    // As above, five instances with identical settings: one per path and channel.
    NonLinearBasic bySample, bySampleRight, byBlock, pairLeft, pairRight;
    for (auto* t : { &bySample, &bySampleRight, &byBlock, &pairLeft, &pairRight })
    {
        t->setSmooth (c.smooth);
        t->setGrid (c.grid);
        t->setBias (c.bias);
        t->setClipPositive (c.clipPositive);
        t->setClipNegative (c.clipNegative);
        t->setInputGain (c.inputGain);
        t->reset (rate);
    }

    std::vector<float> left (5000), right (5000);
    for (size_t n = 0; n < left.size(); ++n)
    {
        // Left is a 110 Hz sine in bursts: full for 500 samples and at 0.1 for the next 700. Right
        // is a steady 3.3 kHz sine with a phase offset.
        left[n] = 0.9f * (float) std::sin (2.0 * pi * 110.0 * (double) n / rate) * (n % 1200 < 500 ? 1.0f : 0.1f);
        right[n] = 0.7f * (float) std::sin (2.0 * pi * 3300.0 * (double) n / rate + 1.0);
    }
    std::vector<float> expectedLeft (left.size()), expectedRight (right.size()), block (left), pairL (left),
        pairR (right);

    const size_t lengths[] = { 5, 64, 1, 130, 63, 256, 2 };
    size_t start = 0, which = 0;
    while (start < left.size())
    {
        const auto n = std::min (lengths[which++ % std::size (lengths)], left.size() - start);
        if (start >= 1500 && start < 1500 + n) // new targets between blocks: the ramps move
            for (auto* t : { &bySample, &bySampleRight, &byBlock, &pairLeft, &pairRight })
            {
                t->setInputGain (c.inputGain * 3.0f + 1.0f);
                t->setGrid (c.grid * 0.5f);
                t->setBias (c.bias + 0.2f);
            }
        for (size_t i = start; i < start + n; ++i)
        {
            expectedLeft[i] = bySample.process (left[i]);
            expectedRight[i] = bySampleRight.process (right[i]);
        }
        byBlock.processBlock (block.data() + start, n);
        NonLinearBasic::processPair (pairLeft, pairL.data() + start, pairRight, pairR.data() + start, n);
        start += n;
    }

    for (size_t i = 0; i < left.size(); ++i)
    {
        // The block path and both channels of the pair must match the sample paths exactly.
        ASSERT_EQ (block[i], expectedLeft[i]) << i;
        ASSERT_EQ (pairL[i], expectedLeft[i]) << i;
        ASSERT_EQ (pairR[i], expectedRight[i]) << i;
    }
}

// "NoInputGainFirst" starts with an input gain of 0, which leaves the stage out.
INSTANTIATE_TEST_SUITE_P (Settings, TubeBlockPath,
                          ::testing::Values (TubeBlockCase { "Gentle", 1.0f, 1.5f, 0.02f, 8.0f, -1.5f, false },
                                             TubeBlockCase { "DrivenHard", 40.0f, 1.7f, 0.02f, 5.0f, -5.07f, false },
                                             TubeBlockCase { "SmoothRamps", 8.0f, 1.5f, 0.1f, 8.0f, -1.5f, true },
                                             TubeBlockCase { "NarrowClips", 20.0f, 0.5f, 0.3f, 1.0f, -0.5f, false },
                                             TubeBlockCase { "NoInputGainFirst", 0.0f, 1.5f, 0.02f, 8.0f, -1.5f,
                                                             true }));

//==============================================================================
struct TubePoint
{
    float h, expected;
};

TEST (TubeCurve, MatchesItsTable)
{
    constexpr float grid = 1.5f, clipPositive = 8.0f;
    // 1 / tanh 1 is passed in as the curve's last argument. The gain-of-zero test passes
    // inverseTanh (0) in the same place.
    const float inverse = 1.0f / std::tanh (1.0f);
    auto tube = [&] (float h, float clipNegative = -5.07f)
    { return NonLinearBasic::tubeCurve (h, grid, clipPositive, clipNegative, 1.0f, inverse); };

    // (0, grid]: inverted and scaled.
    for (const float h : { 1.0e-6f, 0.01f, 0.7f, 1.5f })
        EXPECT_FLOAT_EQ (tube (h), -0.38f * h) << h;

    // Above the positive clip: the clip.
    for (const float h : { 8.0001f, 9.0f, 1.0e6f })
        EXPECT_FLOAT_EQ (tube (h), -0.38f * clipPositive) << h;

    // Negative clip -5.07 with tube gain 1: -5.07 maps to 1.9266 and anything below is held there.
    EXPECT_NEAR (tube (-5.07f), 1.9266f, 1.0e-5f);
    for (const float h : { -5.0701f, -6.0f, -1.0e6f })
        EXPECT_NEAR (tube (h), 1.9266f, 1.0e-5f) << h;

    // Between 0 and the negative clip: |clip| tanh (h / |clip|) / tanh 1, inverted.
    for (const float h : { -0.1f, -1.0f, -3.0f })
        EXPECT_NEAR (tube (h), -0.38 * 5.07 * std::tanh (h / 5.07) / std::tanh (1.0), 1.0e-6) << h;

    // Continuous at the knee and at both clips.
    constexpr float d = 1.0e-4f;
    // Continuity is checked in the step across each edge, with d = 1e-4 on either side.
    for (const float edge : { grid, clipPositive, -5.07f, 0.0f })
        EXPECT_NEAR (tube (edge - d), tube (edge + d), 1.0e-3f) << "at " << edge;
}

TEST (TubeCurve, ATubeGainOfZeroIsTheStraightLine)
{
    for (const float h : { -0.5f, -2.0f })
    {
        // Even at a tube gain of 0, the negative side must reduce to the inverting scale -0.38 h.
        const float y = NonLinearBasic::tubeCurve (h, 1.5f, 8.0f, -5.07f, 0.0f, SaturationCurves::inverseTanh (0.0f));
        EXPECT_NEAR (y, -0.38f * h, 1.0e-6f);
    }
}

//==============================================================================
/** A tube pair set up as Tolvane or Trenna sets it. */
void configureTubes (NonLinearBasic& t, bool tolvane)
{
    // Every setter is called before reset, which each caller runs afterwards.
    t.setBias (0.02f);
    t.setGrid (tolvane ? 1.7f : 1.5f);
    t.setTubeGain (1.0f);
    t.setClipPositive (tolvane ? 5.0f : 8.0f);
    t.setClipNegative (tolvane ? -5.07f : -1.5f);
    t.setFirstPoleFrequency (tolvane ? 3.0f : 5.0f);
    t.setSecondPoleFrequency (tolvane ? 3.0f : 5.0f);
    t.setDCBlockerTime (3.0f);
}

TEST (TubePair, TheTwoInvertingStagesCancelEachOthersAsymmetry)
{
    // At -60 dBFS each stage alone makes a strong second harmonic (its positive and negative
    // slopes differ by tanh 1); the second stage sees the first one's output inverted, so
    // the two cancel and H2 and H3 stay below -80 dBc at any drive.
    constexpr int settle = 2 * (int) rate, length = (int) rate, periods = 1000;
    // The amplitude is -60 dBFS, which is 0.001.
    const double amplitude = std::pow (10.0, -60.0 / 20.0);

    for (const bool tolvane : { true, false })
        for (const float gainDb : { 0.0f, 6.0f, 12.0f, 24.0f })
        {
            NonLinearBasic t;
            configureTubes (t, tolvane);
            t.setInputGain (std::pow (10.0f, gainDb / 20.0f));
            t.reset (rate);

            std::vector<float> y ((size_t) length);
            // The first two seconds are dropped so the analysed second starts after the start-up
            // transient.
            for (int n = 0; n < settle + length; ++n)
            {
                const float out = t.process ((float) (amplitude * std::sin (2.0 * pi * periods * n / rate)));
                if (n >= settle)
                    y[(size_t) (n - settle)] = out;
            }

            const double h1 = binAmplitude (y, periods);
            // H2 and H3 are measured against the fundamental, so the limit is in dBc.
            EXPECT_LT (toDb (binAmplitude (y, 2 * periods) / h1), -80.0)
                << (tolvane ? "Tolvane" : "Trenna") << " at " << gainDb << " dB";
            EXPECT_LT (toDb (binAmplitude (y, 3 * periods) / h1), -80.0)
                << (tolvane ? "Tolvane" : "Trenna") << " at " << gainDb << " dB";
        }
}

// An input gain of zero or below leaves the stage out, so each output must equal its input
// exactly.
TEST (TubePair, NonPositiveInputGainLeavesTheStageOut)
{
    for (const float gain : { 0.0f, -1.0f })
    {
        NonLinearBasic t;
        t.setInputGain (gain);
        t.reset (rate);
        for (const float x : { 0.5f, -0.25f, 0.0f })
            EXPECT_EQ (t.process (x), x);
    }
}

TEST (TubePair, NonFiniteInputLeavesNoTrace)
{
    NonLinearBasic t;
    configureTubes (t, true);
    t.reset (rate);

    for (const float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() })
        t.process (poison);

    // A varying sine after the poison shows that the stage is still producing finite output.
    for (int n = 0; n < 100; ++n)
        ASSERT_TRUE (std::isfinite (t.process (0.3f * (float) std::sin (n * 0.1))));
}

//==============================================================================
/** The response of the left channel of `p` to a unit impulse, `length` samples. */
std::vector<double> impulseResponse (AnalogPreamp& p, int length, bool preEqualiserOnly)
{
    constexpr float height = 1.0f;
    std::vector<float> left ((size_t) length, 0.0f), right ((size_t) length, 0.0f);
    // Both channels get the impulse, but only the left response is returned.
    left[0] = right[0] = height;
    float* channels[] = { left.data(), right.data() };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) length);
    juce::dsp::ProcessContextReplacing<float> context (block);

    if (preEqualiserOnly)
        p.processPreEqualiser (context);
    else
        p.process (context);

    std::vector<double> ir (left.begin(), left.end());
    // Dividing by the height keeps the result a unit response if the height is changed.
    for (auto& v : ir)
        v /= height;
    return ir;
}

double magnitudeDb (const std::vector<double>& ir, double f)
{
    // Evaluates the impulse response's transform at frequency f. This is exact only once the
    // response has died out inside the length.
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < ir.size(); ++n)
    {
        re += ir[n] * std::cos (2.0 * pi * f * (double) n / rate);
        im -= ir[n] * std::sin (2.0 * pi * f * (double) n / rate);
    }
    return toDb (std::hypot (re, im));
}

void configureTolvane (AnalogPreamp& p)
{
    const std::pair<const char*, float> settings[] = {
        { "B1Freq", 22.0f }, { "B1Q", 1.5f },        { "B1Gain", 7.88f },   { "B2Freq", 600.0f },
        { "B2Q", 0.7f },     { "B2Gain", 0.0f },     { "B3Freq", 4000.0f }, { "B3Q", 0.7f },
        { "B3Gain", 0.0f },  { "HSFreq", 4977.75f }, { "HSQ", 0.7f },       { "HSGain", -8.75f },
    };
    for (const auto& [id, value] : settings)
        p.parameterChanged (id, value);
}

TEST (AnalogPreampEqualisers, PreEmphasisBoostsAndDeEmphasisUndoesIt)
{
    AnalogPreamp p;
    configureTolvane (p);
    p.prepare ({ rate, 512, 2 });
    // With the tubes bypassed, the response is the two linear equalisers alone.
    p.setTubesBypassed (true);

    const int length = 4 * (int) rate; // long enough for the 22 Hz band to ring out
    const auto pre = impulseResponse (p, length, true);
    // The pre-emphasis alone must show the 22 Hz band's 7.88 dB boost.
    EXPECT_NEAR (magnitudeDb (pre, 22.0), 7.88, 0.01);

    AnalogPreamp q;
    configureTolvane (q);
    q.prepare ({ rate, 512, 2 });
    q.setTubesBypassed (true);
    const auto both = impulseResponse (q, length, false);
    // Pre-emphasis followed by de-emphasis must be flat within 0.01 dB. The frequencies checked
    // include the band centre and the shelf frequency, from 10 Hz to 20 kHz.
    for (const double f : { 10.0, 22.0, 50.0, 200.0, 1000.0, 4977.75, 8000.0, 15000.0, 20000.0 })
        EXPECT_NEAR (magnitudeDb (both, f), 0.0, 0.01) << f << " Hz";
}

TEST (AnalogPreampSettings, PoleAndBlockerSettingsChangeOnlyTheirOwnElementAndSurviveAPrepare)
{
    struct Case
    {
        const char* id;
        float value;
    };

    for (const auto& c : { Case { "dcOff1", 7.0f }, Case { "dcOff2", 2.5f }, Case { "dcBlock", 11.0f } })
    {
        AnalogPreamp p;
        // The preamp is prepared before the change, then prepared again at 96 kHz, to show that
        // the setting survives a prepare.
        p.prepare ({ rate, 512, 2 });
        p.parameterChanged (c.id, c.value);

        for (const double newRate : { rate, 96000.0 })
        {
            if (newRate != rate)
                p.prepare ({ newRate, 512, 2 });

            for (const auto* t : { &p.tubes.left, &p.tubes.right })
            {
                const bool first = std::string (c.id) == "dcOff1", second = std::string (c.id) == "dcOff2";
                // The elements that were not changed must keep their values of 10, 5 and 3.
                EXPECT_FLOAT_EQ (t->getFirstPoleFrequency(), first ? c.value : 10.0f) << c.id;
                EXPECT_FLOAT_EQ (t->getSecondPoleFrequency(), second ? c.value : 5.0f) << c.id;
                EXPECT_DOUBLE_EQ (t->getDCBlockerTime(), std::string (c.id) == "dcBlock" ? (double) c.value : 3.0)
                    << c.id;

                // The poles are tuned to their frequencies at the current rate.
                OnePole expected1, expected2;
                // A OnePole reset to the same rate and frequency gives the coefficient each pole
                // must have.
                expected1.reset ((float) newRate, t->getFirstPoleFrequency());
                expected2.reset ((float) newRate, t->getSecondPoleFrequency());
                EXPECT_FLOAT_EQ (t->getFirstPole().b1, expected1.b1) << c.id << " at " << newRate;
                EXPECT_FLOAT_EQ (t->getSecondPole().b1, expected2.b1) << c.id << " at " << newRate;
                EXPECT_DOUBLE_EQ (t->getDCBlocker().sampleRate, newRate) << c.id;
            }
        }
    }
}

TEST (AnalogPreampSettings, InputGainRampsFromAnyThreadAndLandsOnItsTarget)
{
    // The gain target crosses as an atomic; the audio thread ramps over floor (fs * 0.02)
    // samples and lands exactly on 10^(dB / 20).
    AnalogPreamp p;
    p.prepare ({ rate, 512, 1 });
    // The setting is made on another thread. The join comes before processing, so the new target
    // is there when the audio runs.
    std::thread sender ([&] { p.parameterChanged ("gain", 12.0f); });
    sender.join();

    // 2000 samples is more than the floor (48000 * 0.02) = 960-sample ramp, so the ramp ends
    // inside this block.
    std::vector<float> audio (2000, 0.1f);
    float* channels[] = { audio.data() };
    juce::dsp::AudioBlock<float> block (channels, 1, audio.size());
    p.process (juce::dsp::ProcessContextReplacing<float> (block));
    // The target is 10^(12 / 20), about 3.981.
    EXPECT_FLOAT_EQ (p.tubes.left.getInputGain(), std::pow (10.0f, 12.0f / 20.0f));
}

} // namespace
