// The one-channel compressor: exact passes (mix 0, ratio 1), the mix ramp, the start-up
// state, every parameter index and id, the meter, and recovery from non-finite values.

#include "DynamicsTestSupport.h"

#include <cstring>
#include <functional>
#include <limits>
#include <tuple>

namespace
{
using namespace calderwyn::test::dynamics;
using ModellingDSP::ZentrivoDSP::CompressorSettings;
using P = ModellingDSP::ZentrivoDSP::AnalogCompressorV2::Parameter;

/** Settings that use every part of the gain computation at once. */
const Settings everything[] = {
    // Linear domain with peak detection, second envelope on automatic weight, feedback,
    // classic feedback, release cast and a gain curve.
    { { P::model, 0.0f },           { P::threshold, -24.0f },
      { P::ratio, 8.0f },           { P::knee, 4.0f },
      { P::timeConstant, 0.0f },    { P::detectionMode, 0.0f },
      { P::attack, 0.8f },          { P::release, 120.0f },
      { P::env2Enabled, 1.0f },     { P::env2Attack, 60.0f },
      { P::env2Release, 1000.0f },  { P::isAuto, 1.0f },
      { P::autoMax, 1.0f },         { P::feedbackGain, 0.3f },
      { P::classicFeedback, 0.2f }, { P::classicFeedbackGain, 1.5f },
      { P::isRelcast, 1.0f },       { P::relcastAmount, -0.2f },
      { P::gainCurve, 0.98f },      { P::attackCurve, 1.05f } },
    // Log domain with the detector shelf, programme release, "dumb" second envelope, release
    // cast and a gain curve.
    { { P::model, 1.0f },
      { P::threshold, -40.0f },
      { P::ratio, 6.0f },
      { P::knee, 1.0f },
      { P::timeConstant, 0.0f },
      { P::detectionMode, 0.0f },
      { P::attack, 2.0f },
      { P::release, 180.0f },
      { P::filter, 74.51f },
      { P::gainCurve, 1.4f },
      { P::env2Enabled, 1.0f },
      { P::env2Attack, 2000.0f },
      { P::env2Release, 2000.0f },
      { P::env2Mix, 0.53f },
      { P::isRelcast, 1.0f },
      { P::relcastAmount, 0.2f },
      { P::classicFeedback, 0.8f },
      { P::isDumb, 1.0f },
      { P::isProgram, 1.0f },
      { P::programmeLowLimit, -90.0f },
      { P::programmeHighLimit, -18.0f },
      { P::programmeAmount, 800.0f } },
    // Linear domain, RMS, slow second envelope blended at a fixed weight, relcast 0.4.
    { { P::model, 0.0f },
      { P::threshold, -18.0f },
      { P::ratio, 3.3f },
      { P::knee, 8.0f },
      { P::timeConstant, 0.0f },
      { P::detectionMode, 2.0f },
      { P::attack, 2.0f },
      { P::release, 43.0f },
      { P::attackCurve, 1.05f },
      { P::gainCurve, 0.98f },
      { P::env2Enabled, 1.0f },
      { P::env2Attack, 1000.0f },
      { P::env2Release, 2000.0f },
      { P::env2Mix, 0.33f },
      { P::feedbackGain, 3.0f },
      { P::isRelcast, 1.0f },
      { P::relcastAmount, 0.4f },
      { P::classicFeedback, 0.45f },
      { P::classicFeedbackGain, 2.6f } },
    // Constructor defaults (log domain, RMS setting, knee 8.9, ratio 24).
    {},
};

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

TEST (DynamicsCompressor, MixZeroReturnsTheInputBitForBit)
{
    const auto x = noise (24000, 0.9f);

    for (const auto& settings : everything)
    {
        AnalogCompressorV2 c;
        apply (c, settings);
        c.setParameter (P::threshold, -40.0f);
        c.setParameter (P::mix, 0.0f);
        c.reset (48000.0f); // the mix jumps to its target

        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE (sameBits (c.process (x[i]), x[i])) << "sample " << i;

        // The detector, envelopes and meter keep running.
        EXPECT_GT (c.gainReduction, 0.05f);
    }
}

TEST (DynamicsCompressor, RatioOneReturnsTheInputBitForBit)
{
    const auto x = noise (24000, 0.9f, 7u);

    for (int model : { P::threshold, 1 })
    {
        for (float knee : { 0.0f, 1.0f, 8.9f })
        {
            for (float pdm : { 0.0f, 2.0f })
            {
                AnalogCompressorV2 c;
                makePlain (c, model, 48000.0f,
                           { { P::ratio, 1.0f },
                             { P::threshold, -60.0f },
                             { P::knee, knee },
                             { P::detectionMode, pdm },
                             { P::attack, 0.1f },
                             { P::release, 30.0f },
                             { P::filter, 40.0f } });

                for (size_t i = 0; i < x.size(); ++i)
                    ASSERT_TRUE (sameBits (c.process (x[i]), x[i])) << "model " << model << " sample " << i;
            }
        }
    }
}

TEST (DynamicsCompressor, MixRampTakesTwentyMilliseconds)
{
    // 48 kHz: floor (48000 * 0.02) = 960 steps from wet to dry.
    AnalogCompressorV2 c;
    makePlain (c, 0, 48000.0f, { { P::threshold, -30.0f }, { P::ratio, 10.0f }, { P::knee, 0.0f } });
    runConstant (c, 0.5f, 4800);

    c.setParameter (P::mix, 0.0f);
    float y = 0.0f;
    for (int i = 0; i < 959; ++i)
        y = c.process (0.5f);
    EXPECT_LT (y, 0.5f); // one step before the end the output still carries the wet part
    EXPECT_TRUE (sameBits (c.process (0.5f), 0.5f));
    EXPECT_TRUE (sameBits (c.process (0.5f), 0.5f));
}

TEST (DynamicsCompressor, FreshCompressorIsNotSilent)
{
    // A compressor loaded and fed a tone at once: in its first 10 ms the output carries the
    // tone at (nearly) the level the static curve gives, in either model. A quiet tone passes
    // untouched from the first sample.
    const float rate = 48000.0f;

    for (int model : { P::threshold, 1 })
    {
        for (float amplitude : { 0.05f, 0.5f })
        {
            AnalogCompressorV2 c;
            apply (c,
                   { { P::model, (float) model },
                     { P::threshold, -20.0f },
                     { P::ratio, 4.0f },
                     { P::attack, 1.0f },
                     { P::release, 50.0f } });
            c.reset (rate);

            const auto x = sine (1000.0, rate, amplitude, 480);
            std::vector<float> y;
            for (float v : x)
                y.push_back (c.process (v));

            const double inDb = toDb (rms (x.data(), x.size()));
            const double outDb = toDb (rms (y.data(), y.size()));

            if (amplitude < 0.1f)
            {
                EXPECT_NEAR (outDb, inDb, 1.0e-3) << "model " << model;
            }
            else
            {
                // Settled, this tone loses 8 to 11 dB; started from -100 dB of gain it would
                // be silent.
                EXPECT_GT (outDb, inDb - 12.0) << "model " << model;
                EXPECT_LE (outDb, inDb + 1.0e-3) << "model " << model;
            }
        }
    }
}

TEST (DynamicsCompressor, ModelChangeRestartsTheEnvelopesAtRest)
{
    AnalogCompressorV2 c;
    EXPECT_EQ (c.env1.state, 1.0f); // model 1: unity gain
    EXPECT_EQ (c.env2.state, 1.0f);

    c.setParameter (P::model, 0.0f);
    c.reset (48000.0f);
    EXPECT_EQ (c.env1.state, 0.0f); // model 0: silence
    EXPECT_EQ (c.env2.state, 0.0f);

    // The same model again keeps a running state (an owner's preset settled condition).
    c.env1.state = 0.25f;
    c.setParameter (P::model, 0.0f);
    c.process (0.0f);
    EXPECT_LT (c.env1.state, 0.25f);
    EXPECT_GT (c.env1.state, 0.2f);
}

//==============================================================================
struct ParameterRow
{
    int index;
    const char* id;
    float value;
    std::function<double (const CompressorSettings&)> read;
    double expected;
};

std::vector<ParameterRow> parameterRows (float rate)
{
    const auto coefficient = [rate] (double ms, double k) { return std::exp (k / (ms * rate / 1000.0)); };

    return {
        { 0, "threshold", -12.5f, [] (auto& s) { return s.thresholdDb; }, -12.5 },
        { 1, "ratio", 3.0f, [] (auto& s) { return s.slope; }, 1.0 / 3.0 - 1.0 },
        { 2, "attack", 7.0f, [] (auto& s) { return s.env1.attackCoef; }, coefficient (7.0, -0.43533394) },
        { 3, "release", 120.0f, [] (auto& s) { return s.env1.releaseCoef; }, coefficient (120.0, -0.43533394) },
        { 4, "hold", 10.0f, [] (auto& s) { return s.env1.holdSamples; }, rate / 100.0 },
        { 5, "knee", 6.0f, [] (auto& s) { return s.halfKnee; }, 3.0 },
        { 6, "model", 0.0f, [] (auto& s) { return s.model; }, 0.0 },
        { 7, "tcm", 1.0f, [] (auto& s) { return s.env1.timeConstantFactor; }, -1.0 },
        { 8, "pdm", 0.0f, [] (auto& s) { return s.env1.detectionMode; }, 0.0 },
        { 9, "filter", 30.0f, [] (auto& s) { return s.filterGain; }, 30.0 },
        { 10, "attackcurve", 1.05f, [] (auto& s) { return s.attackcurve; }, 1.05 },
        { 11, "mix", 0.25f, [] (auto& s) { return s.mix; }, 0.25 },
        { 13, "env2Enabled", 1.0f, [] (auto& s) { return s.env2Enabled; }, 1.0 },
        { 14, "env2Attack", 60.0f, [] (auto& s) { return s.env2.attackCoef; }, coefficient (60.0, -2.0) },
        { 15, "env2Release", 1000.0f, [] (auto& s) { return s.env2.releaseCoef; }, coefficient (1000.0, -2.0) },
        { 16, "env2TCM", 2.0f, [] (auto& s) { return s.env2.timeConstantFactor; }, -0.43533394 },
        { 17, "env2PDM", 2.0f, [] (auto& s) { return s.env2.detectionMode; }, 2.0 },
        { 18, "env2Mix", 0.33f, [] (auto& s) { return s.env2Mix; }, 0.33 },
        { 19, "env2Curve", 1.2f, [] (auto& s) { return s.env2Curve; }, 1.2 },
        { 20, "gainCurve", 0.98f, [] (auto& s) { return s.gainCurve; }, 0.98 },
        { 21, "fgain", 0.4f, [] (auto& s) { return s.fgain; }, 0.4 },
        { 23, "isRelcast", 1.0f, [] (auto& s) { return s.isRelcast; }, 1.0 },
        { 24, "relcastAmount", -0.22f, [] (auto& s) { return s.relcastAmount; }, -0.22 },
        { 25, "isAuto", 1.0f, [] (auto& s) { return s.isAuto; }, 1.0 },
        { 26, "autoMax", 2.0f, [] (auto& s) { return s.autoMax; }, 2.0 },
        { 28, "classicFeedback", 0.45f, [] (auto& s) { return s.classicFeedback; }, 0.45 },
        { 29, "cfbgain", 2.6f, [] (auto& s) { return s.cfbgain; }, 2.6 },
        { 30, "isDumb", 1.0f, [] (auto& s) { return s.isDumb; }, 1.0 },
        { 31, "isProgram", 1.0f, [] (auto& s) { return s.isProgram; }, 1.0 },
        { 32, "dLowLimitdB", -90.0f, [] (auto& s) { return s.dLow; }, fromDb (-90.0) },
        { 33, "dHighLimitdB", -18.0f, [] (auto& s) { return s.dHigh; }, fromDb (-18.0) },
        { 34, "dCurve", 7.42629f, [] (auto& s) { return s.dCurve; }, 7.42629 },
        { 35, "dAmount", 800.0f, [] (auto& s) { return s.dAmount; }, 800.0 },
    };
}

TEST (DynamicsCompressor, EveryParameterIndexAndId)
{
    const float rate = 48000.0f;

    for (const auto& row : parameterRows (rate))
    {
        EXPECT_EQ (AnalogCompressorV2::parameterIndex (row.id), row.index) << row.id;
        EXPECT_STREQ (AnalogCompressorV2::parameterId (row.index), row.id);

        // By index on one compressor.
        AnalogCompressorV2 c;
        c.reset (rate);
        c.setParameter (row.index, row.value);
        EXPECT_NEAR (row.read (c.getSettings()), row.expected, 1.0e-6 * (1.0 + std::abs (row.expected))) << row.id;

        // By id on the unit: both compressors.
        AnalogCompressorModel model;
        model.prepare ({ rate, 512, 2 });
        model.parameterChanged (row.id, row.value);
        for (auto* comp : model.stereoCompressor.compressors)
            EXPECT_NEAR (row.read (comp->getSettings()), row.expected, 1.0e-6 * (1.0 + std::abs (row.expected)))
                << row.id;
    }

    // The filter id designs the detector's 80 Hz low shelf.
    AnalogCompressorV2 c;
    c.reset (rate);
    c.setParameter (P::filter, 30.0f);
    EXPECT_EQ (c.detectorFilter.getType(), 7);
    EXPECT_FLOAT_EQ (c.detectorFilter.getFrequency(), 80.0f);
    EXPECT_FLOAT_EQ (c.detectorFilter.getQ(), 0.69f);
    EXPECT_FLOAT_EQ (c.detectorFilter.getGain(), 30.0f);
    EXPECT_FLOAT_EQ (c.detectorFilter.getSampleRate(), rate);
}

TEST (DynamicsCompressor, IndicesWithoutEffectAndUnknownIds)
{
    AnalogCompressorV2 c;
    const CompressorSettings before = c.getSettings();

    for (int index : { 12, 22, 27, 36, 100, -1 })
        c.setParameter (index, 0.5f);
    c.setParameter (P::threshold, std::numeric_limits<float>::quiet_NaN());
    c.setParameter (P::ratio, std::numeric_limits<float>::infinity());

    const auto fields = [] (const CompressorSettings& x)
    {
        return std::make_tuple (x.thresholdDb, x.ratio, x.knee, x.halfKnee, x.slope, x.filterGain, x.model, x.isProgram,
                                x.dLow, x.dHigh, x.dCurve, x.dAmount, x.classicFeedback, x.cfbgain, x.isAuto, x.autoMax,
                                x.env2Curve, x.gainCurve, x.attackcurve, x.env2Enabled, x.env2Mix, x.mix, x.fgain,
                                x.relcastAmount, x.isRelcast, x.isDumb, x.env1.attackCoef, x.env1.releaseCoef,
                                x.env1.holdSamples, x.env1.detectionMode, x.env2.attackCoef, x.env2.releaseCoef);
    };
    EXPECT_TRUE (fields (before) == fields (c.getSettings()));

    for (const char* id : { "isLin", "fgaincurve", "Threshold", "", "threshold " })
        EXPECT_EQ (AnalogCompressorV2::parameterIndex (id), -1) << id;
    for (int index : { 12, 22, 27, 36, -1 })
        EXPECT_EQ (AnalogCompressorV2::parameterId (index), nullptr);
}

TEST (DynamicsCompressor, SwitchesByIndexAndById)
{
    // By index: env2Enabled, isDumb and isProgram need exactly 1; isRelcast and isAuto any
    // non-zero value. By id, env2Enabled, isAuto, isDumb and isProgram are first made exactly
    // 1 or 0, so 0.5 switches isAuto off there.
    struct Row
    {
        int index;
        const char* id;
        bool byIndex, byId;
        std::function<bool (const CompressorSettings&)> read;
    };

    const Row rows[] = {
        { 13, "env2Enabled", false, false, [] (auto& s) { return s.env2Enabled; } },
        { 23, "isRelcast", true, true, [] (auto& s) { return s.isRelcast; } },
        { 25, "isAuto", true, false, [] (auto& s) { return s.isAuto; } },
        { 30, "isDumb", false, false, [] (auto& s) { return s.isDumb; } },
        { 31, "isProgram", false, false, [] (auto& s) { return s.isProgram; } },
    };

    for (const auto& row : rows)
    {
        AnalogCompressorV2 c;
        c.setParameter (row.index, 0.5f);
        EXPECT_EQ (row.read (c.getSettings()), row.byIndex) << row.id;

        AnalogCompressorModel model;
        model.parameterChanged (row.id, 0.5f);
        EXPECT_EQ (row.read (model.stereoCompressor.compressors[0]->getSettings()), row.byId) << row.id;
    }
}

TEST (DynamicsCompressor, TimeConstantIndexOutsideTheTableKeepsTheFactor)
{
    AnalogCompressorV2 c;
    c.setParameter (P::timeConstant, 1.0f);
    c.setParameter (P::timeConstant, 5.0f);
    EXPECT_FLOAT_EQ (c.getSettings().env1.timeConstantFactor, -1.0f);
    c.setParameter (P::env2TimeConstant, 2.0f);
    c.setParameter (P::env2TimeConstant, -3.0f);
    EXPECT_FLOAT_EQ (c.getSettings().env2.timeConstantFactor, -0.43533394f);
}

TEST (DynamicsCompressor, MeterShowsOneMinusTheGain)
{
    for (int model : { P::threshold, 1 })
    {
        AnalogCompressorV2 c;
        makePlain (c, model, 48000.0f, { { P::threshold, -20.0f }, { P::ratio, 4.0f }, { P::knee, 1.0f } });
        runConstant (c, 0.5f, 96000);
        EXPECT_NEAR (c.gainReduction, 1.0 - textbookGain (0.5, -20.0, 4.0, 1.0), 1.0e-4) << "model " << model;

        // Below -100 dBFS the meter reads no reduction and decays to 0.
        runConstant (c, 1.0e-6f, 96000);
        EXPECT_LT (c.gainReduction, 1.0e-3f);
    }
}

TEST (DynamicsCompressor, NegativeBlendUnderAFractionalGainCurveDoesNotPoisonTheState)
{
    // Automatic weight with autoMax 4 and a "dumb" second envelope drives the blended gain
    // negative; gainCurve 0.98 then asks for a fractional power of a negative number. That
    // NaN would reach the previous-gain state and stay for good.
    AnalogCompressorV2 c;
    apply (c,
           { { P::model, 1.0f },
             { P::threshold, -30.0f },
             { P::ratio, 4.0f },
             { P::knee, 0.0f },
             { P::detectionMode, 0.0f },
             { P::attack, 1.0f },
             { P::release, 50.0f },
             { P::env2Enabled, 1.0f },
             { P::env2Attack, 10.0f },
             { P::env2Release, 100.0f },
             { P::isAuto, 1.0f },
             { P::autoMax, 4.0f },
             { P::isDumb, 1.0f },
             { P::gainCurve, 0.98f },
             { P::classicFeedback, 0.3f } });
    c.reset (48000.0f);

    const auto loud = sine (1000.0, 48000.0, 0.5f, 24000);
    const auto quiet = sine (1000.0, 48000.0, 0.002f, 96000);
    std::vector<float> y;
    for (float v : loud)
        y.push_back (c.process (v));
    for (float v : quiet)
        y.push_back (c.process (v));

    EXPECT_TRUE (allFinite (y));
    EXPECT_TRUE (std::isfinite (c.previousGain));
    // Below the threshold the gain returns to unity.
    EXPECT_NEAR (rms (y.data() + y.size() - 4800, 4800), rms (quiet.data() + quiet.size() - 4800, 4800), 1.0e-4);
}

TEST (DynamicsCompressor, NonFiniteBurstRecovers)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    for (const auto& settings : everything)
    {
        for (bool throughKey : { false, true })
        {
            AnalogCompressorV2 c;
            apply (c, settings);
            c.reset (48000.0f);
            c.useKey = throughKey;

            const auto x = noise (30000, 0.5f, 99u);
            std::vector<float> y;
            for (size_t i = 0; i < x.size(); ++i)
            {
                const bool burst = i >= 10000 && i < 10064;
                const float v = burst ? bad[i % 3] : x[i];
                c.keySample = v;
                y.push_back (c.process (throughKey ? x[i] : v));
            }

            // Finite again within a few samples of the end of the burst, states included.
            EXPECT_TRUE (allFinite (y, 10064 + 4));
            for (float s : { c.env1.state, c.env2.state, c.env1.rmsState, c.previousGain, c.previousOutput, c.lastGain,
                             c.previousEnv2, c.gainReduction })
                EXPECT_TRUE (std::isfinite (s));

            // And it works again: a later stretch is within a few dB of a run without the burst.
            AnalogCompressorV2 reference;
            apply (reference, settings);
            reference.reset (48000.0f);
            reference.useKey = throughKey;
            std::vector<float> r;
            for (size_t i = 0; i < x.size(); ++i)
            {
                reference.keySample = x[i];
                r.push_back (reference.process (x[i]));
            }
            EXPECT_NEAR (toDb (rms (y.data() + 25000, 5000)), toDb (rms (r.data() + 25000, 5000)), 3.0);
        }
    }
}

} // namespace
