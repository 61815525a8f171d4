/*
 * Runs a feed-forward compressor with two envelope followers, a linked two-channel wrapper around
 * a pair of them, an EQ-framed model that drives that wrapper from string ids, and a filtered-key
 * gate. Settings are edited in a `designing` copy, their derived values are recomputed, and they
 * are published through a `handover`; the audio thread calls `refresh()` and then copies them into
 * its own followers with `takeSettings()` (or `copySettingsFrom` for the gate) before it uses
 * them. For each block the stereo wrapper picks one of three routes: the plain path, the full
 * path, or `process` called sample by sample. The plain path repeats the operations of `process`
 * in the same order. The full path differs only where `shapeFull` uses an exponential and a
 * logarithm in place of a power. Both block paths first bring each compressor's settings up to
 * date and then judge whether they qualify.
 */
#include "dsp/Dynamics.h"

#include <cmath>
#include <cstring>

namespace ModellingDSP::ZentrivoDSP
{

using namespace DynamicsCurves;

namespace
{
    /** A usable sample rate: anything not positive (or NaN) becomes 44100. */
    float usableSampleRate (float sampleRate) noexcept
    {
        // A NaN fails the comparison, so it also becomes 44100, as do zero and negative rates.
        return sampleRate > 0.0f ? sampleRate : 44100.0f;
    }
} // namespace

//==============================================================================
// AnalogEnvelopeFollower

void AnalogEnvelopeFollower::setSampleRate (float newSampleRate) noexcept
{
    // The rate is made usable first because each coefficient below divides by it.
    sampleRate = usableSampleRate (newSampleRate);
    // The RMS coefficient depends only on the rate. It is computed in double and then narrowed to
    // float.
    rmsCoef = static_cast<float> (1.0 - std::exp (-628.31854 / static_cast<double> (sampleRate)));
    // Attack, release and hold all derive from the rate, so they are recomputed together with it.
    updateCoefficients();
}

void AnalogEnvelopeFollower::setAttack (float ms) noexcept
{
    // The time in ms is kept so that a later change of rate or time constant can recompute the
    // coefficient from it.
    attackMs = ms;
    attackCoef = onePoleCoefficient (attackMs, timeConstantFactor, sampleRate);
}

void AnalogEnvelopeFollower::setRelease (float ms) noexcept
{
    releaseMs = ms;
    releaseCoef = onePoleCoefficient (releaseMs, timeConstantFactor, sampleRate);
}

void AnalogEnvelopeFollower::setHold (float ms) noexcept
{
    // Hold is kept both in ms and as a sample count at the current rate.
    holdMs = ms;
    holdSamples = holdSampleCount (holdMs, sampleRate);
}

void AnalogEnvelopeFollower::setTimeConstantIndex (int index) noexcept
{
    // The current factor is handed to the lookup along with the index. Both one-pole coefficients
    // depend on the factor, so both are recomputed; the hold count does not depend on it.
    timeConstantFactor = timeConstantFactorForIndex (index, timeConstantFactor);
    attackCoef = onePoleCoefficient (attackMs, timeConstantFactor, sampleRate);
    releaseCoef = onePoleCoefficient (releaseMs, timeConstantFactor, sampleRate);
}

void AnalogEnvelopeFollower::updateCoefficients() noexcept
{
    // Needed after fields are set directly (as `initialSettings` does) and after a change of rate,
    // because nothing else recomputes from those fields.
    attackCoef = onePoleCoefficient (attackMs, timeConstantFactor, sampleRate);
    releaseCoef = onePoleCoefficient (releaseMs, timeConstantFactor, sampleRate);
    holdSamples = holdSampleCount (holdMs, sampleRate);
}

void AnalogEnvelopeFollower::copySettingsFrom (const AnalogEnvelopeFollower& other) noexcept
{
    // Only settings and coefficients are copied. The running state (`state`, `lastOutput`,
    // `holdCounter`, `rmsState`) and `releaseOverride` and `logDomain` are left as they are, so
    // taking new settings does not make the envelope jump.
    detectionMode = other.detectionMode;
    attackCoef = other.attackCoef;
    releaseCoef = other.releaseCoef;
    attackMs = other.attackMs;
    holdMs = other.holdMs;
    releaseMs = other.releaseMs;
    sampleRate = other.sampleRate;
    timeConstantFactor = other.timeConstantFactor;
    holdSamples = other.holdSamples;
    rmsCoef = other.rmsCoef;
}

void AnalogEnvelopeFollower::restart (float value) noexcept
{
    // Output and state both restart at `value`, the hold is cleared, and the RMS accumulator
    // starts from silence.
    state = value;
    lastOutput = value;
    holdCounter = 0;
    rmsState = 0.0f;
}

//==============================================================================
// AnalogCompressorV2

namespace
{
    /** String ids by parameter index; null where an index has none. */
    constexpr const char* compressorIds[AnalogCompressorV2::numParameters] = { "threshold",
                                                                               "ratio",
                                                                               "attack",
                                                                               "release",
                                                                               "hold",
                                                                               "knee",
                                                                               "model",
                                                                               "tcm",
                                                                               "pdm",
                                                                               "filter",
                                                                               "attackcurve",
                                                                               "mix",
                                                                               nullptr,
                                                                               "env2Enabled",
                                                                               "env2Attack",
                                                                               "env2Release",
                                                                               "env2TCM",
                                                                               "env2PDM",
                                                                               "env2Mix",
                                                                               "env2Curve",
                                                                               "gainCurve",
                                                                               "fgain",
                                                                               nullptr,
                                                                               "isRelcast",
                                                                               "relcastAmount",
                                                                               "isAuto",
                                                                               "autoMax",
                                                                               nullptr,
                                                                               "classicFeedback",
                                                                               "cfbgain",
                                                                               "isDumb",
                                                                               "isProgram",
                                                                               "dLowLimitdB",
                                                                               "dHighLimitdB",
                                                                               "dCurve",
                                                                               "dAmount" };

    // The detector's low shelf. `reset` designs it for the new rate and the filter parameter
    // redesigns it with the new gain.
    constexpr float detectorShelfFrequency = 80.0f;
    constexpr float detectorShelfQ = 0.69f;
    constexpr auto detectorShelfType = FilterDesign::FilterType::lowShelf;

    /** The detector shelf is engaged only above this gain (dB). */
    constexpr float detectorShelfThreshold = 22.0f;

    void updateDerived (CompressorSettings& s) noexcept
    {
        // The scale is 1 at 44100 Hz and 0.5 at 88200 Hz, so per-sample feedback and the relcast
        // term shrink as the rate rises.
        s.rateScale = 44100.0f / s.sampleRate;
        // For example, fgain 0.5 at 96000 Hz gives 44100 / 96000 × 0.5 = 0.2296875.
        s.feedback = s.rateScale * s.fgain;
        // Stored as a reciprocal so that `process` can raise the programme position with a single
        // `pow`.
        s.programmeExponent = 1.0f / s.dCurve;
        // The number of samples in 2 ms, for example 96 at 48000 Hz. The meter takes a new value
        // once its counter passes this.
        s.meterInterval = s.sampleRate * 0.002f;

        // The lower edge of the knee in linear terms, with a margin far wider than the rounding
        // of the dB conversion: below it the curve is exactly 0 and its logarithm can be skipped.
        // Edges at or near the -100 dB floor are not used (the floor itself may lie on the curve).
        const float edgeDb = s.thresholdDb - s.halfKnee;
        // For example, threshold -20 dB with knee 10 dB puts the edge at -25 dB, which gives
        // 0.056234 × 0.9999. An edge at or below -99 dB gives -inf, so every level goes through
        // the curve.
        s.kneeFloor =
            edgeDb > silenceDb + 1.0f ? decibelsToLinear (edgeDb) * 0.9999f : -std::numeric_limits<float>::infinity();
        // The mix ramp is 20 ms, floored to whole samples: 882 at 44100 Hz.
        s.mixSteps = static_cast<int> (std::floor (static_cast<double> (s.sampleRate) * 0.02));
    }
} // namespace

CompressorSettings AnalogCompressorV2::initialSettings() noexcept
{
    // The sample rate is not set here, so it is whatever `CompressorSettings` starts with until
    // `reset`.
    CompressorSettings s;

    s.env1.attackMs = 0.1f;
    s.env1.holdMs = 0.0f;
    s.env1.releaseMs = 50.0f;
    s.env1.timeConstantFactor = -0.43533394f;
    s.env1.detectionMode = 2;
    // The fields are assigned first because `updateCoefficients` reads them.
    s.env1.updateCoefficients();

    // The second follower keeps its default times and only changes its time-constant factor and
    // detection mode.
    s.env2.timeConstantFactor = -2.0f;
    s.env2.detectionMode = 0;
    s.env2.updateCoefficients();

    // Derived values last, since they read the threshold, knee, rate and other base fields set
    // above.
    updateDerived (s);
    return s;
}

// `handover` starts from the freshly built `designing`, so the audio thread sees the defaults
// before any parameter is published.
AnalogCompressorV2::AnalogCompressorV2()
    : designing (initialSettings()),
      handover (designing)
{
    // The audio thread's own followers take copies of the default timing.
    env1.copySettingsFrom (designing.env1);
    env2.copySettingsFrom (designing.env2);
    // Any model value other than 1 runs as model 0. The envelopes then start at that model's rest
    // value.
    runningModel = designing.model == 1 ? 1 : 0;
    restartEnvelopes (runningModel);
    // Recording the current count stops the first `takeSettings` from treating the defaults as a
    // reset.
    resetsSeen = designing.resetCount;

    // The ramp length is set first, then the current value jumps to the target so that no ramp
    // runs at start.
    mix.reset (designing.mixSteps);
    mix.setCurrentAndTargetValue (designing.mix);

    // The meter envelope's times are fixed, and its coefficients are computed for the current
    // rate.
    grEnvelope.setTimes (0.01, 200.0);
    grEnvelope.recalculate (static_cast<double> (designing.sampleRate));
}

void AnalogCompressorV2::restartEnvelopes (int forModel) noexcept
{
    // Model 0 follows a level (rest: silence), model 1 a gain (rest: unity).
    const float rest = forModel == 1 ? 1.0f : 0.0f;
    // Both followers restart, including the second, which is not running while it is disabled.
    env1.restart (rest);
    env2.restart (rest);
}

void AnalogCompressorV2::publish() noexcept
{
    // Derived values are refreshed even inside a batch, so `designing` is always self-consistent.
    updateDerived (designing);

    if (batchDepth > 0)
    {
        // Inside a `beginChanges`/`endChanges` batch nothing is handed over; the flag makes the
        // outermost `endChanges` publish once.
        batchChanged = true;
        return;
    }

    // `publishCount` counts only actual handovers, not deferred ones.
    handover.publish (designing);
    ++publishCount;
}

void AnalogCompressorV2::endChanges() noexcept
{
    // Only the end that brings the depth to 0 publishes, and only if something changed. An end
    // without a matching begin, at depth 0, does nothing.
    if (batchDepth > 0 && --batchDepth == 0 && batchChanged)
    {
        batchChanged = false;
        publish();
    }
}

void AnalogCompressorV2::takeSettings() noexcept
{
    // Audio-thread side of the handover, called only after `refresh()` has reported new settings.
    const CompressorSettings& s = handover.current();

    env1.copySettingsFrom (s.env1);
    env2.copySettingsFrom (s.env2);
    // The release or time constant may have changed, so the cached programme release is recomputed
    // on the next sample.
    programmeValid = false;

    // A changed count means `reset` ran. The RMS states restart from 0, the mix jumps to its value
    // instead of ramping, and the meter envelope is recomputed for the new rate.
    if (s.resetCount != resetsSeen)
    {
        resetsSeen = s.resetCount;
        env1.rmsState = 0.0f;
        env2.rmsState = 0.0f;
        mix.reset (s.mixSteps);
        mix.setCurrentAndTargetValue (s.mix);
        grEnvelope.setTimes (0.01, 200.0);
        grEnvelope.recalculate (static_cast<double> (s.sampleRate));
    }
    else
    {
        // Without a reset the mix ramps to the new value over `mixSteps` samples.
        mix.setTargetValue (s.mix);
    }

    const int model = s.model == 1 ? 1 : 0;

    // The state means a level in model 0 and a gain in model 1, so it cannot carry across a
    // switch. Both envelopes restart at the new model's rest value.
    if (model != runningModel)
    {
        runningModel = model;
        restartEnvelopes (model);
    }
}

void AnalogCompressorV2::reset (float newSampleRate)
{
    // The rate is made usable once and shared by the settings, both followers and the detector
    // filter.
    const float rate = usableSampleRate (newSampleRate);

    designing.sampleRate = rate;
    designing.env1.setSampleRate (rate);
    designing.env2.setSampleRate (rate);
    // Bumping the count is how `takeSettings` learns of the reset and clears the audio-thread
    // states.
    ++designing.resetCount;
    publish();

    // The shelf is cleared and designed for the new rate with the current shelf gain.
    detectorFilter.clear();
    detectorFilter.calc_filter_coeffs (detectorShelfType, detectorShelfFrequency, rate, detectorShelfQ,
                                       designing.filterGain);

    // Preparing is not concurrent with processing: take the new settings now, so the states
    // an owner inspects or presets after this call are those of the new rate.
    if (handover.refresh())
        takeSettings();
}

void AnalogCompressorV2::setParameter (int index, float v)
{
    // A NaN or infinite value is dropped whole: nothing changes and nothing is published.
    if (! isFinite (v))
        return;

    auto& s = designing;

    switch (index)
    {
    case Parameter::threshold: s.thresholdDb = v; break;

    case Parameter::ratio:
    {
        RatioSlope rs;
        // A ratio that `ratioToSlope` rejects leaves both ratio and slope unchanged and skips the
        // publish.
        if (! ratioToSlope (v, s.ratio, rs))
            return;
        s.ratio = rs.ratio;
        s.slope = rs.slope;
        break;
    }

    case Parameter::attack: s.env1.setAttack (v); break;
    case Parameter::release: s.env1.setRelease (v); break;
    case Parameter::hold: s.env1.setHold (v); break;

    case Parameter::knee:
        // An unchanged knee returns early, so the handover is not repeated.
        if (v == s.knee)
            return;
        s.knee = v;
        s.halfKnee = v / 2.0f;
        break;

    // Model, time-constant index and detection mode are truncated to integers.
    case Parameter::model: s.model = truncateToInt (v); break;
    case Parameter::timeConstant: s.env1.setTimeConstantIndex (truncateToInt (v)); break;
    case Parameter::detectionMode: s.env1.detectionMode = truncateToInt (v); break;

    case Parameter::filter:
        s.filterGain = v;
        // Unlike the other settings, the shelf coefficients are written straight into
        // `detectorFilter` now instead of through the handover. They use the designing sample
        // rate.
        detectorFilter.calc_filter_coeffs (detectorShelfType, detectorShelfFrequency, s.sampleRate, detectorShelfQ, v);
        break;

    case Parameter::attackCurve: s.attackcurve = v; break;
    case Parameter::mix: s.mix = v; break;
    // Switches differ: `env2Enabled`, `isDumb` and `isProgram` need exactly 1, while `isRelcast`
    // and `isAuto` accept any nonzero value.
    case Parameter::env2Enabled: s.env2Enabled = (v == 1.0f); break;
    case Parameter::env2Attack: s.env2.setAttack (v); break;
    case Parameter::env2Release: s.env2.setRelease (v); break;
    case Parameter::env2TimeConstant: s.env2.setTimeConstantIndex (truncateToInt (v)); break;
    case Parameter::env2DetectionMode: s.env2.detectionMode = truncateToInt (v); break;
    case Parameter::env2Mix: s.env2Mix = v; break;
    case Parameter::env2Curve: s.env2Curve = v; break;
    case Parameter::gainCurve: s.gainCurve = v; break;
    case Parameter::feedbackGain: s.fgain = v; break;
    case Parameter::isRelcast: s.isRelcast = (v != 0.0f); break;
    case Parameter::relcastAmount: s.relcastAmount = v; break;
    case Parameter::isAuto: s.isAuto = (v != 0.0f); break;
    case Parameter::autoMax: s.autoMax = v; break;
    case Parameter::classicFeedback: s.classicFeedback = v; break;
    case Parameter::classicFeedbackGain: s.cfbgain = v; break;
    case Parameter::isDumb: s.isDumb = (v == 1.0f); break;
    case Parameter::isProgram: s.isProgram = (v == 1.0f); break;
    // The programme window limits are stored linear because `process` compares them with the
    // detector's linear level.
    case Parameter::programmeLowLimit: s.dLow = decibelsToLinear (v); break;
    case Parameter::programmeHighLimit: s.dHigh = decibelsToLinear (v); break;
    case Parameter::programmeCurve: s.dCurve = v; break;
    case Parameter::programmeAmount: s.dAmount = v; break;

    default: return; // 12, 22, 27 and unknown indices
    }

    // Reached only by a case that changed a setting.
    publish();
}

int AnalogCompressorV2::parameterIndex (const juce::String& id) noexcept
{
    // A linear search. The null entries are skipped, so the gap indices never match any id; an
    // unknown id gives -1.
    for (int i = 0; i < numParameters; ++i)
        if (compressorIds[i] != nullptr && id == compressorIds[i])
            return i;

    return -1;
}

const char* AnalogCompressorV2::parameterId (int index) noexcept
{
    // An index outside 0 … numParameters-1, or one of the gaps, gives null.
    return index >= 0 && index < numParameters ? compressorIds[index] : nullptr;
}

// The follower keeps its state linear. The memo converts it to dB, `advance` steps the envelope in
// dB, and the result goes back to linear. The new linear/dB pair is then handed to the memo for
// the next conversion.
float AnalogCompressorV2::logDomainStep (AnalogEnvelopeFollower& env, DecibelMemo& memo, float gainChangeDb,
                                         float relEff) noexcept
{
    // The state is kept linear; the step runs on its dB value.
    env.state = memo.toDecibels (env.state);
    const float dB = env.advance (gainChangeDb, relEff);
    env.state = memo.fromDecibels (dB);
    memo.remember (env.state, dB);
    return dB;
}

float AnalogCompressorV2::process (float x) noexcept
{
    // New settings are taken before anything else reads them, so every stage of this sample uses
    // one consistent set.
    if (handover.refresh())
        takeSettings();

    const CompressorSettings& s = handover.current();
    // The mix ramp advances exactly one step per call.
    const float m = mix.getNextValue();

    // Detector input, with the low shelf only above 22 dB.
    float d0 = useKey ? keySample : x;
    // A shelf gain of exactly 22 dB leaves the shelf out; only gains above it engage the shelf.
    if (s.filterGain > detectorShelfThreshold)
        d0 = detectorFilter.Filter::process (d0);

    // Feedback already includes the rate scale from `updateDerived`.
    const float fb = s.feedback;

    // Programme-dependent release: the release lengthens by up to dAmount ms as the
    // detector level rises through the window.
    if (s.isProgram)
    {
        // The detector level's place in the dLow…dHigh window, which then gets the curve `1 /
        // dCurve`. A curve of 1 skips the `pow`.
        const float p = programmePosition (std::abs (d0), s.dLow, s.dHigh);
        const float q = s.dCurve == 1.0f ? p : std::pow (p, s.programmeExponent);

        // The exponential is recomputed only when the curved position changes. For example, q 0.5,
        // dAmount 100 ms and release 50 ms give 100 ms, which is 4410 samples at 44100 Hz, so the
        // coefficient is exp(factor / 4410).
        if (! programmeValid || q != programmeQ)
        {
            programmeQ = q;
            programmeValid = true;
            programmeRelease =
                std::exp (env1.timeConstantFactor / ((q * s.dAmount + env1.releaseMs) * env1.sampleRate * 0.001f));
        }

        env1.releaseOverride = programmeRelease;
    }
    else
    {
        // Without programme release the follower uses its plain release coefficient, which also
        // clears any override left from an earlier block.
        env1.releaseOverride = env1.releaseCoef;
    }

    // Without classic feedback h is d0 itself; the square root is then left out.
    const float h = s.classicFeedback == 0.0f
        ? d0
        : (1.0f - s.classicFeedback) * d0 + d0 * std::sqrt (previousGain) * s.cfbgain * s.classicFeedback;
    // The relcast term uses the previous sample's clamped gain, scaled by the rate.
    const float relcastTerm = s.isRelcast ? s.rateScale * lastGain : 0.0f;
    // The domain follows the published `model`, while the resting state follows `runningModel`,
    // which `takeSettings` has just aligned with it.
    const bool logDomain = s.model == 1;
    env1.logDomain = logDomain;
    env2.logDomain = logDomain;

    // With no feedback, `o` is `h` itself, with no arithmetic that could change its bits.
    // Otherwise it blends the previous wet output into the detector.
    const float o = fb == 0.0f ? h : fb * previousOutput + (1.0f - fb) * h;

    // Gain change of the static curve for a linear level (exactly 0 below the knee).
    const auto curve = [&s] (float level) noexcept
    {
        // The same knee-floor shortcut as in `updateDerived`: below the floor the gain change is
        // exactly 0 dB and the logarithm is skipped.
        return level < s.kneeFloor ? 0.0f
                                   : staticCurve (linearToDecibels (level), s.thresholdDb, s.knee, s.halfKnee, s.slope);
    };

    // Main envelope: a level (model 0) or a gain (model 1, followed in dB).
    float t;

    if (logDomain)
    {
        // Model 1 follows the static curve's gain change for |o| in dB. The linear gain is the
        // follower's state when the attack curve is 1; otherwise it is the shaped dB value
        // converted back.
        const float eDb =
            logDomainStep (env1, env1Db, curve (std::abs (o)), env1.effectiveRelease (relcastTerm, s.relcastAmount));
        t = s.attackcurve == 1.0f ? env1.state : decibelsToLinear (AnalogEnvelopeFollower::shape (eDb, s.attackcurve));
    }
    else
    {
        // Model 0 follows the level of |o|. That level becomes a gain only later, through the
        // static curve.
        t = env1.processSingleSample (std::abs (o), s.attackcurve, relcastTerm, s.relcastAmount);
    }

    // Second envelope, blended in by a fixed or an automatic weight.
    if (s.env2Enabled)
    {
        // Unlike `o`, the second detector adds the feedback term to `h` without scaling `h` by 1 -
        // fb.
        const float u = fb == 0.0f ? h : fb * previousOutput + h;
        float v;

        if (logDomain)
        {
            const float e2 = logDomainStep (env2, env2Db, curve (u), env2.effectiveRelease (0.0f, 1.0f));
            v = s.env2Curve == 1.0f ? env2.state : decibelsToLinear (AnalogEnvelopeFollower::shape (e2, s.env2Curve));

            // With `isDumb` the second gain is multiplied by the main one, so its reduction stacks
            // on top.
            if (s.isDumb)
                v *= t;
        }
        else
        {
            // The linear second follower gets no relcast term.
            v = env2.processSingleSample (u, s.env2Curve, 0.0f, 1.0f);
        }

        // For example, previousEnv2 0.6, v 0.5, no programme release and autoMax 0.4 give ((0.1 ×
        // 2) + 0.5) × 0.4 = 0.28.
        const float w = s.isAuto
            ? ((previousEnv2 - v) * (s.isProgram ? std::abs (h) + 1.0f : 1.0f) * 2.0f + 0.5f) * s.autoMax
            : s.env2Mix;
        // A NaN or Inf is not remembered, so the automatic weight recovers on the next sample.
        previousEnv2 = isFinite (v) ? v : 0.0f;
        t = t * (1.0f - w) + v * w;
    }

    // The gain curve t^gainCurve. Where t is itself 10^(dB/20) this is 10^(dB gainCurve/20):
    // one exponential instead of an exponential and a power.
    bool curved = false;

    // In model 0, `t` is still a level and is turned into a gain here. Below the floor the gain is
    // 1, and `curved` stops the power below from running.
    if (! logDomain)
    {
        if (t < s.kneeFloor)
        {
            t = 1.0f; // also after the gain curve
            curved = true;
        }
        else
        {
            const float dB = curve (t);
            // exp(dB · decibelsToNepers · gainCurve) equals 10^(dB · gainCurve / 20). At the
            // silence floor the plain conversion is used and the power below applies instead.
            curved = s.gainCurve != 1.0f && dB > silenceDb;
            t = curved ? std::exp (dB * decibelsToNepers * s.gainCurve) : decibelsToLinear (dB);
        }
    }

    // A negative blend has no real power; it stays negative and clamps to 0 below.
    if (s.gainCurve != 1.0f && ! curved && ! (t < 0.0f))
        t = std::pow (t, s.gainCurve);

    // A non-finite gain falls back to 1, meaning no reduction.
    if (! isFinite (t))
        t = 1.0f;

    // The clamp keeps the gain from boosting or inverting the signal, whatever the blend or the
    // curve produced.
    const float gain = std::clamp (t, 0.0f, 1.0f);
    lastGain = gain;

    // Gain-reduction meter: one new value every 2 ms, smoothed by the meter envelope.
    if (static_cast<float> (++meterCounter) > s.meterInterval)
    {
        // A meterInterval of 88.2 (at 44100 Hz) takes a new value on every 89th sample.
        meterCounter = 0;
        // The meter shows the reduction from the unclamped `t`. Input below 1e-5 reads as no
        // reduction, so silence does not hold the meter up.
        meterHeld = std::abs (x) >= 1.0e-5f ? 1.0f - t : 0.0f;
    }

    grEnvelope.step (static_cast<double> (std::abs (meterHeld)));
    // A non-finite meter restarts at 0 instead of staying stuck.
    if (! isFiniteSample (grEnvelope.state))
        grEnvelope.state = 0.0;
    gainReduction = static_cast<float> (grEnvelope.state);

    // The clamped gain feeds the classic feedback's square root on the next sample.
    previousGain = gain;
    const float wet = gain * x;
    // The wet output feeds the feedback blend, and a non-finite one is replaced by 0.
    previousOutput = isFinite (wet) ? wet : 0.0f;

    // Evaluated in double: mix 0 and unity gain both return x exactly.
    const auto md = static_cast<double> (m);
    // In double, m = 0 gives x exactly, and m = 1 with gain 1 gives x exactly as well.
    return static_cast<float> ((1.0 - md) * static_cast<double> (x) + md * static_cast<double> (wet));
}

//==============================================================================
// The linked pair's shared path

bool AnalogCompressorV2::isPlain() const noexcept
{
    // The plain path has no shelf, programme release, feedback, relcast, second envelope, gain
    // curve or RMS detector. It accepts an attack curve other than 1 only in model 0, in both
    // settings and running state. With no mix ramp, the mix is constant over the block.
    const CompressorSettings& s = handover.current();
    return ! (s.filterGain > detectorShelfThreshold) && ! s.isProgram && s.classicFeedback == 0.0f && ! s.isRelcast
        && s.feedback == 0.0f && ! s.env2Enabled && (s.attackcurve == 1.0f || (s.model == 0 && runningModel == 0))
        && s.gainCurve == 1.0f && (env1.detectionMode == 0 || env1.detectionMode == 1) && ! mix.isSmoothing();
}

bool AnalogCompressorV2::isInStepWith (const AnalogCompressorV2& other) const noexcept
{
    // The plain path runs one envelope for both compressors. Its inputs, state, meter counter, mix
    // and memo must therefore match bit for bit. `sameBits` also matches a NaN memo and a -inf
    // knee floor, which `==` would not.
    const CompressorSettings& s = handover.current();
    const CompressorSettings& o = other.handover.current();
    const auto sameBits = [] (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof (float)) == 0; };

    return s.model == o.model && s.thresholdDb == o.thresholdDb && s.knee == o.knee && s.halfKnee == o.halfKnee
        && s.slope == o.slope && sameBits (s.kneeFloor, o.kneeFloor) && s.meterInterval == o.meterInterval
        && sameBits (s.relcastAmount, o.relcastAmount) && env1.attackCoef == other.env1.attackCoef
        && env1.releaseCoef == other.env1.releaseCoef && env1.holdSamples == other.env1.holdSamples
        && runningModel == other.runningModel && sameBits (env1.state, other.env1.state)
        && env1.holdCounter == other.env1.holdCounter && meterCounter == other.meterCounter
        && sameBits (mix.getCurrentValue(), other.mix.getCurrentValue())
        && sameBits (env1Db.linear, other.env1Db.linear) && sameBits (env1Db.decibels, other.env1Db.decibels);
}

bool AnalogCompressorV2::takePlainPath (AnalogCompressorV2* partner) noexcept
{
    // Both compressors take their pending settings before either is judged, so the judgement never
    // reads stale settings.
    if (handover.refresh())
        takeSettings();

    if (partner == nullptr)
        return isPlain();

    if (partner->handover.refresh())
        partner->takeSettings();

    // Both must qualify on their own and also be in step, since the partner's settings are never
    // read once the pair runs.
    return isPlain() && partner->isPlain() && isInStepWith (*partner);
}

void AnalogCompressorV2::processPlain (AnalogCompressorV2* partner, float* l, float* r, size_t numSamples) noexcept
{
    using Kernel = void (AnalogCompressorV2::*) (AnalogCompressorV2*, float*, float*, size_t) noexcept;

    // By [log domain][unity mix][linked pair].
    static constexpr Kernel kernels[2][2][2] = {
        { { &AnalogCompressorV2::runPlain<false, false, false>, &AnalogCompressorV2::runPlain<false, false, true> },
          { &AnalogCompressorV2::runPlain<false, true, false>, &AnalogCompressorV2::runPlain<false, true, true> } },
        { { &AnalogCompressorV2::runPlain<true, false, false>, &AnalogCompressorV2::runPlain<true, false, true> },
          { &AnalogCompressorV2::runPlain<true, true, false>, &AnalogCompressorV2::runPlain<true, true, true> } },
    };

    // Without a partner the same buffer is passed twice and only the left half of each step runs.
    const bool pair = partner != nullptr;
    // Indexed by `runningModel`, which `isPlain` has made equal to the published model. A current
    // mix of exactly 1 picks the kernel that skips the blend; since no ramp runs, it stays 1 for
    // the block.
    const Kernel kernel = kernels[runningModel == 1][mix.getCurrentValue() == 1.0f][pair];
    (this->*kernel) (partner, l, pair ? r : l, numSamples);
}

template <bool logDomain, bool unityMix, bool pair>
void AnalogCompressorV2::runPlain (AnalogCompressorV2* partner, float* l, float* r, size_t numSamples) noexcept
{
    // Each step below is the sample-by-sample path's with the stages this path excludes
    // taken out; the operations and their order are the same, so the results are too.
    // Without a partner `r` is `l` and only the left-hand half of each step runs.
    AnalogCompressorV2& left = *this;
    // Without a partner, `right` is the same object as `left`, so the pair-only stores below are
    // skipped.
    AnalogCompressorV2& right = pair ? *partner : *this;
    // Only the left settings are read. `isInStepWith` has checked that the partner's match.
    const CompressorSettings& s = left.handover.current();
    AnalogEnvelopeFollower& env = left.env1;

    // The excluded programme release leaves no override, so both followers return to their plain
    // coefficients.
    env.releaseOverride = env.releaseCoef;
    right.env1.releaseOverride = right.env1.releaseCoef;
    env.logDomain = logDomain;
    right.env1.logDomain = logDomain;

    const float attack = env.attackCoef;
    // The release with a zero relcast term, since `isPlain` excludes relcast.
    const float release = env.effectiveRelease (0.0f, s.relcastAmount);
    const int holdSamples = env.holdSamples;
    const float kneeFloor = s.kneeFloor;
    const float thresholdDb = s.thresholdDb, knee = s.knee, halfKnee = s.halfKnee, slope = s.slope;
    const float meterInterval = s.meterInterval;
    const float attackCurve = s.attackcurve; // linear domain only (isPlain)
    // Read once: `isPlain` requires that no mix ramp is running.
    const double m = static_cast<double> (left.mix.getCurrentValue());

    // The same knee-floor shortcut as the curve in `process`.
    const auto curve = [=] (float level) noexcept
    { return level < kneeFloor ? 0.0f : staticCurve (linearToDecibels (level), thresholdDb, knee, halfKnee, slope); };

    // Envelope: a level (linear domain) or a gain change in dB (log domain), whose linear
    // value is remembered as the sample-by-sample path's memo does.
    float state = logDomain ? left.env1Db.toDecibels (env.state) : env.state;
    // One hold counter and one envelope serve both channels; at the end they are written back to
    // each compressor.
    int hold = env.holdCounter;
    // Local copies of the log-domain memo, so the loop can reuse a conversion exactly as
    // `DecibelMemo` would.
    float memoLinear = left.env1Db.linear, memoDb = left.env1Db.decibels;

    BallisticEnvelope& grLeft = left.grEnvelope;
    BallisticEnvelope& grRight = right.grEnvelope;
    // The meter envelopes only take finite inputs here (1 - t with t finite), so they stay
    // finite once they start so.
    double meterLeft = isFiniteSample (grLeft.state) ? grLeft.state : 0.0;
    // Each channel keeps its own meter, because each channel's own input decides when the held
    // value reads 0.
    double meterRight = isFiniteSample (grRight.state) ? grRight.state : 0.0;
    float heldLeft = left.meterHeld, heldRight = right.meterHeld;
    // A single counter, because the pair's counters were checked to match.
    int meterCounter = left.meterCounter;

    // The gain-reduction meter's envelope step and the dry/wet mix, as in `process`.
    const auto meterStep = [] (double e, float held, const BallisticEnvelope& gr) noexcept
    {
        const double w = static_cast<double> (std::abs (held));
        // The meter's one-pole: the attack coefficient while the held value is above the envelope,
        // the release coefficient otherwise.
        return (e - w) * (w > e ? gr.attackCoef : gr.releaseCoef) + w;
    };
    const auto mixed = [=] (float x, float wet) noexcept
    {
        if constexpr (unityMix)
            return wet; // (1 - 1) x + 1 wet, exactly
        else
            return static_cast<float> ((1.0 - m) * static_cast<double> (x) + m * static_cast<double> (wet));
    };

    // These start from the stored values, so a block with no samples would leave them as they
    // were.
    float t = 1.0f, gain = left.lastGain, wetLeft = left.previousOutput, wetRight = right.previousOutput;
    float mid = left.keySample;

    for (size_t j = 0; j < numSamples; ++j)
    {
        const float xl = l[j], xr = r[j];
        // The pair is keyed by the mid of its channels; for example, 0.4 and -0.2 give 0.1. A
        // single compressor hears its own channel.
        mid = pair ? (xl + xr) * 0.5f : xl;
        const float level = std::abs (mid);

        if constexpr (logDomain)
        {
            // A gain change at or below the floor was remembered as silence: it restarts at
            // -100 dB, as converting the silent linear state back would give.
            if (! (state > silenceDb))
                state = silenceDb;

            // The envelope step in dB on the static curve's gain change, with the hold counter
            // carried across samples.
            const float st =
                AnalogEnvelopeFollower::step<true> (state, curve (level), attack, release, holdSamples, hold);
            state = st;
            // The memoised linear value is reused when the dB value repeats exactly and the memo
            // holds a number. A NaN fails `memoLinear == memoLinear`.
            t = st == memoDb && memoLinear == memoLinear ? memoLinear : decibelsToLinear (st);
            // A value at or below the floor is remembered as NaN, so it is never reused and is
            // always converted afresh.
            memoLinear = st > silenceDb ? t : std::numeric_limits<float>::quiet_NaN();
            memoDb = st;
        }
        else
        {
            // In the linear domain the envelope follows the mid's level. The attack curve shapes
            // it before the static curve turns it into a gain.
            const float st = AnalogEnvelopeFollower::step<false> (state, level, attack, release, holdSamples, hold);
            state = st;
            // The detector level raised to the attack curve, as the follower's output is.
            const float shaped = AnalogEnvelopeFollower::shape (st, attackCurve);
            // As in `process`: a shaped level below the knee floor means a gain of exactly 1.
            t = shaped < kneeFloor ? 1.0f : decibelsToLinear (curve (shaped));
        }

        // A non-finite gain falls back to 1, meaning no reduction.
        if (! isFinite (t))
            t = 1.0f;

        gain = std::clamp (t, 0.0f, 1.0f);

        if (static_cast<float> (++meterCounter) > meterInterval)
        {
            meterCounter = 0;
            // Both channels share one `t`, but each channel's own input decides whether its held
            // reading is 0.
            heldLeft = std::abs (xl) >= 1.0e-5f ? 1.0f - t : 0.0f;
            if constexpr (pair)
                heldRight = std::abs (xr) >= 1.0e-5f ? 1.0f - t : 0.0f;
        }

        meterLeft = meterStep (meterLeft, heldLeft, grLeft);
        wetLeft = gain * xl;
        // Each output is written after its input was read, so the in-place buffer is safe to
        // overwrite here.
        l[j] = mixed (xl, wetLeft);

        if constexpr (pair)
        {
            meterRight = meterStep (meterRight, heldRight, grRight);
            wetRight = gain * xr;
            r[j] = mixed (xr, wetRight);
        }
    }

    // With no samples nothing is written back, and every state stays as it was.
    if (numSamples == 0)
        return;

    // Both compressors get the same envelope state, so they are still in step for the next block's
    // check.
    for (auto* c : { &left, &right }) // the same one twice without a partner
    {
        c->env1.holdCounter = hold;
        // In the log domain, `lastOutput` holds the dB state, as the follower's own step leaves
        // it.
        c->env1.lastOutput = state;

        if constexpr (logDomain)
        {
            // A log-domain follower keeps its state linear, so it gets the last linear gain. The
            // memo gets the last pair.
            c->env1.state = t;
            c->env1Db.linear = memoLinear;
            c->env1Db.decibels = memoDb;
        }
        else
        {
            c->env1.state = state;
        }

        // The last clamped gain serves as both the relcast input and the classic-feedback input of
        // the next sample.
        c->lastGain = gain;
        c->previousGain = gain;
        c->meterCounter = meterCounter;
        c->keySample = mid;
    }

    grLeft.state = meterLeft;
    left.meterHeld = heldLeft;
    left.gainReduction = static_cast<float> (meterLeft);
    // The last wet sample becomes the feedback input, with a non-finite one stored as 0.
    left.previousOutput = isFinite (wetLeft) ? wetLeft : 0.0f;

    if constexpr (pair)
    {
        grRight.state = meterRight;
        right.meterHeld = heldRight;
        right.gainReduction = static_cast<float> (meterRight);
        right.previousOutput = isFinite (wetRight) ? wetRight : 0.0f;
    }
}

//==============================================================================
// The full path

bool AnalogCompressorV2::isFull() const noexcept
{
    // The full path covers model 0 only, with no shelf, no programme release and no mix ramp.
    // Feedback, classic feedback, relcast, the second envelope and the gain curve are all handled
    // in `fullStep`.
    const CompressorSettings& s = handover.current();
    // Detection modes 0 to 2 are accepted; `rectifyFull` runs mode 2 as RMS and every other
    // accepted mode as an absolute value.
    const auto detector = [] (int mode) noexcept { return mode >= 0 && mode <= 2; };
    // `runningModel` and the published model must both be 0, so a pending model switch goes
    // through `process`.
    return runningModel == 0 && s.model != 1 && ! (s.filterGain > detectorShelfThreshold) && ! s.isProgram
        && detector (env1.detectionMode) && detector (env2.detectionMode) && ! mix.isSmoothing();
}

bool AnalogCompressorV2::hasFullSettingsOf (const AnalogCompressorV2& other) const noexcept
{
    // `runFull` reads every setting from the left compressor. The partner's settings must
    // therefore be bit-identical, while their running states may differ.
    const CompressorSettings& s = handover.current();
    const CompressorSettings& o = other.handover.current();
    const auto same = [] (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof (float)) == 0; };

    return same (s.thresholdDb, o.thresholdDb) && same (s.knee, o.knee) && same (s.halfKnee, o.halfKnee)
        && same (s.slope, o.slope) && same (s.kneeFloor, o.kneeFloor) && same (s.feedback, o.feedback)
        && same (s.rateScale, o.rateScale) && same (s.classicFeedback, o.classicFeedback) && same (s.cfbgain, o.cfbgain)
        && s.isRelcast == o.isRelcast && same (s.relcastAmount, o.relcastAmount) && same (s.attackcurve, o.attackcurve)
        && s.env2Enabled == o.env2Enabled && same (s.env2Curve, o.env2Curve) && s.isAuto == o.isAuto
        && same (s.autoMax, o.autoMax) && same (s.env2Mix, o.env2Mix) && same (s.gainCurve, o.gainCurve)
        && same (s.meterInterval, o.meterInterval) && env1.attackCoef == other.env1.attackCoef
        && env1.releaseCoef == other.env1.releaseCoef && env1.holdSamples == other.env1.holdSamples
        && env1.detectionMode == other.env1.detectionMode && env1.rmsCoef == other.env1.rmsCoef
        && env2.attackCoef == other.env2.attackCoef && env2.releaseCoef == other.env2.releaseCoef
        && env2.holdSamples == other.env2.holdSamples && env2.detectionMode == other.env2.detectionMode
        && env2.rmsCoef == other.env2.rmsCoef && env2.releaseOverride == other.env2.releaseOverride
        && same (mix.getCurrentValue(), other.mix.getCurrentValue())
        && grEnvelope.attackCoef == other.grEnvelope.attackCoef
        && grEnvelope.releaseCoef == other.grEnvelope.releaseCoef;
}

bool AnalogCompressorV2::takeFullPath (AnalogCompressorV2* partner) noexcept
{
    // As for the plain path, settings are taken before qualification is judged.
    if (handover.refresh())
        takeSettings();

    if (partner == nullptr)
        return isFull();

    if (partner->handover.refresh())
        partner->takeSettings();

    // Both must qualify and share settings; each channel then keeps its own `FullState`.
    return isFull() && partner->isFull() && hasFullSettingsOf (*partner);
}

void AnalogCompressorV2::processFull (AnalogCompressorV2* partner, float* l, float* r, size_t numSamples,
                                      bool linked) noexcept
{
    using Kernel = void (AnalogCompressorV2::*) (AnalogCompressorV2*, float*, float*, size_t) noexcept;

    // By [pair][linked][unity mix].
    static constexpr Kernel kernels[2][2][2] = {
        { { &AnalogCompressorV2::runFull<false, false, false>, &AnalogCompressorV2::runFull<false, false, true> },
          { &AnalogCompressorV2::runFull<false, false, false>, &AnalogCompressorV2::runFull<false, false, true> } },
        { { &AnalogCompressorV2::runFull<true, false, false>, &AnalogCompressorV2::runFull<true, false, true> },
          { &AnalogCompressorV2::runFull<true, true, false>, &AnalogCompressorV2::runFull<true, true, true> } },
    };

    // Without a pair the linked index picks the same kernel as unlinked, so `linked` has no effect
    // on a single channel.
    const bool pair = partner != nullptr;
    // A current mix of exactly 1 selects the kernel that returns the wet signal unblended.
    const Kernel kernel = kernels[pair][linked][mix.getCurrentValue() == 1.0f];
    (this->*kernel) (partner, l, pair ? r : l, numSamples);
}

namespace
{
    /** One compressor's audio-thread state, held in registers through a block of the full path. */
    struct FullState
    {
        // The two followers' states and RMS accumulators.
        float env1 = 0.0f, rms1 = 0.0f, env2 = 0.0f, rms2 = 0.0f;
        // The previous clamped gain and wet output, the last second-envelope value and the held
        // meter reading.
        float gain = 0.0f, output = 0.0f, previousEnv2 = 0.0f, held = 0.0f;
        int hold1 = 0, hold2 = 0, counter = 0;
        // The meter envelope is kept in double, as `grEnvelope.state` is.
        double meter = 0.0;
    };

    /** The settings one block of the full path reads. */
    struct FullSettings
    {
        // Copied once per block from the settings and the left followers, so the loop does not
        // reach back into the compressor.
        float feedback, classicFeedback, cfbgain, relcastScale, relcastAmount, releaseCoef, env2Release;
        float attack1, attack2, rmsCoef1, rmsCoef2;
        int holdSamples1, holdSamples2, mode1, mode2;
        float attackCurve, env2Curve, autoMax, env2Mix, gainCurve;
        bool relcast, env2Enabled, isAuto;
        float kneeFloor, thresholdDb, knee, halfKnee, slope, meterInterval;
        double meterAttack, meterRelease;
        double mix;
    };

    /** The detector of `AnalogEnvelopeFollower::rectify` on a state held outside it. */
    inline float rectifyFull (float input, int mode, float& rms, float coefficient) noexcept
    {
        if (mode == 2)
        {
            // A one-pole on the squared input. For example, RMS 0, input 0.5 and coefficient 0.1
            // give 0.025, whose root is about 0.158. A non-finite accumulator restarts at 0.
            rms += (input * input - rms) * coefficient;
            if (! isFinite (rms))
                rms = 0.0f;
            return std::sqrt (rms);
        }
        // Every other mode that `isFull` accepts rectifies as an absolute value.
        return std::abs (input);
    }

    /** value^curve as `AnalogEnvelopeFollower::shape` gives it, as exp (curve ln value) for a
        positive value: the library's exponential and logarithm take far fewer cycles than its
        general power, and differ from it by a few float roundings (below 1e-5 dB). */
    inline float shapeFull (float value, float curve) noexcept
    {
        // A curve of exactly 1 returns the value unchanged, matching the plain path bit for bit.
        if (curve == 1.0f)
            return value;
        // Zero, negative, tiny, huge and NaN values fall outside the range and go to the general
        // shaping.
        if (value > 1.0e-30f && value < 1.0e30f)
            return std::exp (curve * std::log (value));
        return AnalogEnvelopeFollower::shape (value, curve);
    }

    /** One sample of `AnalogCompressorV2::process` for model 0 without shelf or programme
        release: the gain for `x` keyed by `d0`, with the channel's states updated. Inlined
        into the loop, so that the two channels' chains of dependent steps interleave. */
    [[gnu::always_inline]] inline float fullStep (const FullSettings& k, FullState& c, float x, float d0) noexcept
    {
        // With no classic feedback, `h` is the key itself and no square root is taken.
        const float h = k.classicFeedback == 0.0f
            ? d0
            : (1.0f - k.classicFeedback) * d0 + d0 * std::sqrt (c.gain) * k.cfbgain * k.classicFeedback;
        const float fb = k.feedback;
        // The same feedback blend as in `process`, using the channel's previous wet output.
        const float o = fb == 0.0f ? h : fb * c.output + (1.0f - fb) * h;

        // Main envelope, with the release cast on the release factor.
        const float relcastTerm = k.relcast ? k.relcastScale * c.gain : 0.0f;
        // Relcast lengthens the release by relcastAmount × relcastTerm / 1000, summed in double,
        // and `limitReleaseFactor` limits the result against the plain release.
        const double sum = static_cast<double> (k.releaseCoef)
            + static_cast<double> (k.relcastAmount) * (static_cast<double> (relcastTerm) * 0.001);
        const float relEff = limitReleaseFactor (k.releaseCoef, sum);
        // The main follower runs in the linear domain on the rectified |o|, with its own hold
        // counter.
        c.env1 = AnalogEnvelopeFollower::step<false> (c.env1, rectifyFull (std::abs (o), k.mode1, c.rms1, k.rmsCoef1),
                                                      k.attack1, relEff, k.holdSamples1, c.hold1);
        // The level gets the attack curve before any blend or static curve.
        float t = shapeFull (c.env1, k.attackCurve);

        if (k.env2Enabled)
        {
            // As in `process`, the second detector adds feedback without scaling `h`.
            const float u = fb == 0.0f ? h : fb * c.output + h;
            c.env2 = AnalogEnvelopeFollower::step<false> (c.env2, rectifyFull (u, k.mode2, c.rms2, k.rmsCoef2),
                                                          k.attack2, k.env2Release, k.holdSamples2, c.hold2);
            const float v = shapeFull (c.env2, k.env2Curve);
            // The programme factor that `process` applies here is 1, since `isFull` excludes
            // programme release.
            const float w = k.isAuto ? ((c.previousEnv2 - v) * 2.0f + 0.5f) * k.autoMax : k.env2Mix;
            // A non-finite value is not remembered, so the automatic weight recovers.
            c.previousEnv2 = isFinite (v) ? v : 0.0f;
            t = t * (1.0f - w) + v * w;
        }

        // Static curve and gain curve.
        if (t < k.kneeFloor)
        {
            // Below the floor the gain is 1 and the gain curve is skipped, as `curved` does in
            // `process`.
            t = 1.0f;
        }
        else
        {
            const float dB = staticCurve (linearToDecibels (t), k.thresholdDb, k.knee, k.halfKnee, k.slope);
            // Above the silence floor the curved gain comes from a single exponential.
            if (k.gainCurve != 1.0f && dB > silenceDb)
                t = std::exp (dB * decibelsToNepers * k.gainCurve);
            else
            {
                t = decibelsToLinear (dB);
                // At the silence floor the power applies to the converted gain, as in `process`. A
                // negative gain is left as it is for the clamp.
                if (k.gainCurve != 1.0f && ! (t < 0.0f))
                    t = std::pow (t, k.gainCurve);
            }
        }

        // A non-finite gain falls back to 1, meaning no reduction.
        if (! isFinite (t))
            t = 1.0f;

        const float gain = std::clamp (t, 0.0f, 1.0f);

        if (static_cast<float> (++c.counter) > k.meterInterval)
        {
            c.counter = 0;
            // The held reading uses the unclamped `t` and reads 0 for input below 1e-5.
            c.held = std::abs (x) >= 1.0e-5f ? 1.0f - t : 0.0f;
        }

        const double w = static_cast<double> (std::abs (c.held));
        // The meter's one-pole rises with the attack coefficient and falls with the release; a
        // non-finite value restarts at 0.
        c.meter = (c.meter - w) * (w > c.meter ? k.meterAttack : k.meterRelease) + w;
        if (! isFiniteSample (c.meter))
            c.meter = 0.0;

        // The clamped gain serves as both the previous gain and the last gain; `store` writes it
        // to both.
        c.gain = gain;
        const float wet = gain * x;
        c.output = isFinite (wet) ? wet : 0.0f;
        // The unblended wet sample; the caller applies the mix.
        return wet;
    }
} // namespace

template <bool pair, bool linked, bool unityMix>
void AnalogCompressorV2::runFull (AnalogCompressorV2* partner, float* l, float* r, size_t numSamples) noexcept
{
    AnalogCompressorV2& left = *this;
    AnalogCompressorV2& right = pair ? *partner : *this;
    // Settings come from the left compressor only; `hasFullSettingsOf` has checked that the
    // partner's match.
    const CompressorSettings& s = left.handover.current();

    FullSettings k;
    k.feedback = s.feedback;
    k.classicFeedback = s.classicFeedback;
    k.cfbgain = s.cfbgain;
    k.relcast = s.isRelcast;
    k.relcastScale = s.rateScale;
    k.relcastAmount = s.relcastAmount;
    // The plain release, since `isFull` excludes programme release and its override.
    k.releaseCoef = left.env1.releaseCoef;
    k.attack1 = left.env1.attackCoef;
    k.holdSamples1 = left.env1.holdSamples;
    k.mode1 = left.env1.detectionMode;
    k.rmsCoef1 = left.env1.rmsCoef;
    k.env2Enabled = s.env2Enabled;
    k.attack2 = left.env2.attackCoef;
    // The second release with no relcast term, as `process` passes it.
    k.env2Release = left.env2.effectiveRelease (0.0f, 1.0f);
    k.holdSamples2 = left.env2.holdSamples;
    k.mode2 = left.env2.detectionMode;
    k.rmsCoef2 = left.env2.rmsCoef;
    k.attackCurve = s.attackcurve;
    k.env2Curve = s.env2Curve;
    k.isAuto = s.isAuto;
    k.autoMax = s.autoMax;
    k.env2Mix = s.env2Mix;
    k.gainCurve = s.gainCurve;
    k.kneeFloor = s.kneeFloor;
    k.thresholdDb = s.thresholdDb;
    k.knee = s.knee;
    k.halfKnee = s.halfKnee;
    k.slope = s.slope;
    k.meterInterval = s.meterInterval;
    // Meter coefficients also come from the left; the partner's were checked equal.
    k.meterAttack = left.grEnvelope.attackCoef;
    k.meterRelease = left.grEnvelope.releaseCoef;
    // Constant over the block because `isFull` requires that no mix ramp is running.
    k.mix = static_cast<double> (left.mix.getCurrentValue());

    // Copies one compressor's state into locals. A non-finite meter starts at 0, as `process`
    // would leave it.
    const auto load = [] (AnalogCompressorV2& c) noexcept
    {
        FullState f;
        f.env1 = c.env1.state;
        f.rms1 = c.env1.rmsState;
        f.hold1 = c.env1.holdCounter;
        f.env2 = c.env2.state;
        f.rms2 = c.env2.rmsState;
        f.hold2 = c.env2.holdCounter;
        f.gain = c.previousGain;
        f.output = c.previousOutput;
        f.previousEnv2 = c.previousEnv2;
        f.held = c.meterHeld;
        f.counter = c.meterCounter;
        f.meter = isFiniteSample (c.grEnvelope.state) ? c.grEnvelope.state : 0.0;
        return f;
    };

    // Writes the block's end state back and leaves the override and domain as `process` sets them
    // in model 0 without programme release. Each follower's `lastOutput` equals its state.
    const auto store = [] (AnalogCompressorV2& c, const FullState& f, float key) noexcept
    {
        c.env1.state = f.env1;
        c.env1.lastOutput = f.env1;
        c.env1.rmsState = f.rms1;
        c.env1.holdCounter = f.hold1;
        c.env1.releaseOverride = c.env1.releaseCoef;
        c.env1.logDomain = false;
        c.env2.state = f.env2;
        c.env2.lastOutput = f.env2;
        c.env2.rmsState = f.rms2;
        c.env2.holdCounter = f.hold2;
        c.env2.logDomain = false;
        c.previousGain = f.gain;
        c.lastGain = f.gain;
        c.previousOutput = f.output;
        c.previousEnv2 = f.previousEnv2;
        c.meterHeld = f.held;
        c.meterCounter = f.counter;
        c.grEnvelope.state = f.meter;
        c.gainReduction = static_cast<float> (f.meter);
        c.keySample = key;
    };

    // `k.mix` is the current mix, which holds over the block.
    const auto mixed = [&k] (float x, float wet) noexcept
    {
        if constexpr (unityMix)
            return wet;
        else
            return static_cast<float> ((1.0 - k.mix) * static_cast<double> (x) + k.mix * static_cast<double> (wet));
    };

    FullState a = load (left);
    // Without a pair the second state stays unused.
    FullState b = pair ? load (right) : FullState {};
    // The last keys are written back as `keySample`; a block with no samples returns them
    // unchanged.
    float keyLeft = left.keySample, keyRight = right.keySample;

    for (size_t j = 0; j < numSamples; ++j)
    {
        const float xl = l[j];

        if constexpr (pair)
        {
            const float xr = r[j];
            // Linked channels share the mid as their key; unlinked, each keys on its own input.
            keyLeft = linked ? (xl + xr) * 0.5f : xl;
            keyRight = linked ? keyLeft : xr;
            // The two independent steps sit side by side, so their dependent chains can overlap.
            const float wl = fullStep (k, a, xl, keyLeft);
            const float wr = fullStep (k, b, xr, keyRight);
            l[j] = mixed (xl, wl);
            r[j] = mixed (xr, wr);
        }
        else
        {
            // A single channel keys on its own input.
            keyLeft = xl;
            l[j] = mixed (xl, fullStep (k, a, xl, xl));
        }
    }

    // This runs even for an empty block and then rewrites the loaded state unchanged.
    store (left, a, keyLeft);
    if constexpr (pair)
        store (right, b, keyRight);
}

//==============================================================================
// StereoCompressorModelling

StereoCompressorModelling::StereoCompressorModelling()
{
    // Two compressors: the first serves channel 0, the last serves channel 1.
    compressors.add (new AnalogCompressorV2());
    compressors.add (new AnalogCompressorV2());
}

void StereoCompressorModelling::setParameter (int index, float value)
{
    // Every parameter goes to both compressors, so they keep identical settings.
    for (auto* c : compressors)
        c->setParameter (index, value);
}

void StereoCompressorModelling::reset (float sampleRate)
{
    for (auto* c : compressors)
        c->reset (sampleRate);
}

void StereoCompressorModelling::beginChanges() noexcept
{
    // Opens a batch on each compressor, so a group of parameters is published once per compressor
    // by `endChanges`.
    for (auto* c : compressors)
        c->beginChanges();
}

void StereoCompressorModelling::endChanges() noexcept
{
    for (auto* c : compressors)
        c->endChanges();
}

void StereoCompressorModelling::processBlock (juce::dsp::ProcessContextReplacing<float> context,
                                              juce::dsp::ProcessContextReplacing<float>* sidechain) noexcept
{
    // Denormals are flushed for the whole block, covering every path below.
    juce::ScopedNoDenormals noDenormals;

    auto& block = context.getOutputBlock();
    const size_t numChannels = block.getNumChannels();
    const size_t numSamples = block.getNumSamples();

    // A block without channels, or a wrapper without compressors, is left untouched.
    if (numChannels == 0 || compressors.isEmpty())
        return;

    auto& first = *compressors.getUnchecked (0);
    auto& last = *compressors.getUnchecked (compressors.size() - 1);
    float* left = block.getChannelPointer (0);
    // A one-channel block uses only the first compressor.
    float* right = numChannels > 1 ? block.getChannelPointer (1) : nullptr;

    // The key block: a one-channel key serves both compressors, a shorter one reads 0 past
    // its end, one without channels counts as no key.
    const float* keyLeft = nullptr;
    // A one-channel key feeds the same data to both compressors.
    const float* keyRight = nullptr;
    size_t keyLength = 0;

    if (sidechain != nullptr)
    {
        const auto& key = sidechain->getInputBlock();

        // A key with no channels counts as no key at all.
        if (key.getNumChannels() > 0)
        {
            keyLeft = key.getChannelPointer (0);
            keyRight = key.getNumChannels() > 1 ? key.getChannelPointer (1) : keyLeft;
            keyLength = key.getNumSamples();
        }
    }

    const bool hasKey = keyLeft != nullptr;
    const bool link = linked.load (std::memory_order_relaxed);
    // Both compressors read `keySample` whenever there is an external key or the pair is linked.
    first.useKey = hasKey || link;
    last.useKey = hasKey || link;

    // Without an external key every compressor hears its own channel, or both the mid of
    // the pair when linked: the plain path serves those when the compressors qualify.
    if (! hasKey && plainPathAllowed)
    {
        // Mono without a key: the plain path first, then the full path, then the per-sample loop.
        if (right == nullptr)
        {
            if (first.takePlainPath (nullptr))
            {
                first.processPlain (nullptr, left, nullptr, numSamples);
                // The meter value is published with release ordering for a reader on another
                // thread.
                gainReductionValue.store (first.gainReduction, std::memory_order_release);
                return;
            }
        }
        else if (&first != &last)
        {
            // Unlinked, both compressors pick up their settings before either is judged.
            const bool firstPlain = first.takePlainPath (link ? &last : nullptr);
            // When linked, the first compressor's call has already refreshed and judged the last,
            // so the second call is skipped.
            const bool lastPlain = link || last.takePlainPath (nullptr);
            const bool plain = firstPlain && lastPlain;
            if (plain)
            {
                if (link)
                {
                    // Linked: one pass over both channels with the shared envelope.
                    first.processPlain (&last, left, right, numSamples);
                }
                else
                {
                    // Unlinked: each compressor runs its own channel as a mono plain block.
                    first.processPlain (nullptr, left, nullptr, numSamples);
                    last.processPlain (nullptr, right, nullptr, numSamples);
                }

                // The published reduction is the average of the two channels.
                gainReductionValue.store ((first.gainReduction + last.gainReduction) * 0.5f, std::memory_order_release);
                return;
            }
        }

        // The full path, both channels in one pass.
        if (right == nullptr)
        {
            if (first.takeFullPath (nullptr))
            {
                first.processFull (nullptr, left, nullptr, numSamples, false);
                // Counts the blocks served by the full path.
                ++fullPathBlocks;
                gainReductionValue.store (first.gainReduction, std::memory_order_release);
                return;
            }
        }
        else if (&first != &last && first.takeFullPath (&last))
        {
            // The full path also takes linked blocks that the plain path refused.
            first.processFull (&last, left, right, numSamples, link);
            ++fullPathBlocks;
            gainReductionValue.store ((first.gainReduction + last.gainReduction) * 0.5f, std::memory_order_release);
            return;
        }
    }

    // The per-sample loop, used with an external key or when neither block path qualifies.
    if (right == nullptr)
    {
        for (size_t j = 0; j < numSamples; ++j)
        {
            // Past the key's end the key is 0. Linked mono keys on its own sample.
            if (hasKey)
                first.keySample = j < keyLength ? keyLeft[j] : 0.0f;
            else if (link)
                first.keySample = left[j];

            // Each sample gets its key before `process` reads it.
            left[j] = first.process (left[j]);
        }

        gainReductionValue.store (first.gainReduction, std::memory_order_release);
        return;
    }

    for (size_t j = 0; j < numSamples; ++j)
    {
        // With a key, both compressors read past its end as 0.
        if (hasKey)
        {
            const bool inKey = j < keyLength;
            first.keySample = inKey ? keyLeft[j] : 0.0f;
            last.keySample = inKey ? keyRight[j] : 0.0f;
        }
        else if (link)
        {
            // The mid is taken from both inputs before either channel is overwritten.
            const float mid = (left[j] + right[j]) * 0.5f;
            first.keySample = mid;
            last.keySample = mid;
        }

        // Each compressor runs its own channel, one sample at a time.
        left[j] = first.process (left[j]);
        right[j] = last.process (right[j]);
    }

    // The reduction is averaged over both channels and published once per block.
    gainReductionValue.store ((first.gainReduction + last.gainReduction) * 0.5f, std::memory_order_release);
}

//==============================================================================
// AnalogCompressorModel

namespace
{
    // Maps one EQ id to a band and to a `Filter` parameter field.
    struct EqualiserId
    {
        const char* id;
        int band;  ///< 0 to 2 peaking bands, 3 the high shelf
        int field; ///< `Filter` parameter: 0 frequency, 1 Q, 3 gain
    };

    // Peaking bands B1–B3 and the high shelf, each with frequency, Q and gain.
    constexpr EqualiserId equaliserIds[] = {
        { "B1Freq", 0, 0 }, { "B1Q", 0, 1 },    { "B1Gain", 0, 3 }, { "B2Freq", 1, 0 },
        { "B2Q", 1, 1 },    { "B2Gain", 1, 3 }, { "B3Freq", 2, 0 }, { "B3Q", 2, 1 },
        { "B3Gain", 2, 3 }, { "HSFreq", 3, 0 }, { "HSQ", 3, 1 },    { "HSGain", 3, 3 },
    };

    /** Ids whose value becomes exactly 1 (when it equals 1) or 0 before it reaches the compressors. */
    bool isSwitchId (const juce::String& id) noexcept
    {
        // These four ids are normalised before they reach the compressors.
        return id == "env2Enabled" || id == "isAuto" || id == "isDumb" || id == "isProgram";
    }
} // namespace

AnalogCompressorModel::AnalogCompressorModel()
{
    // A default spec at 44100 Hz, so the object is usable before the host prepares it.
    prepare (juce::dsp::ProcessSpec { 44100.0, 512, 2 });
}

// One id is checked against the EQ table, the link switch and the compressor ids in turn, so it
// could reach more than one.
void AnalogCompressorModel::parameterChanged (const juce::String& id, float value)
{
    for (const auto& e : equaliserIds)
    {
        if (id == e.id)
        {
            // The post EQ gets the opposite gain: +6 dB before the compressor becomes -6 dB after
            // it. Frequency and Q are the same in both.
            preEq.getBand (e.band).setParameter (e.field, value);
            postEq.getBand (e.band).setParameter (e.field, e.field == 3 ? -value : value);
        }
    }

    // Only exactly 1 links the pair.
    if (id == "linked")
        stereoCompressor.linked.store (value == 1.0f);

    const int index = AnalogCompressorV2::parameterIndex (id);

    if (index >= 0)
    {
        // For example, 0.5 becomes 0. Without this, `isAuto`, which accepts any nonzero value,
        // would switch on at 0.5.
        const float v = isSwitchId (id) ? (value == 1.0f ? 1.0f : 0.0f) : value;
        stereoCompressor.setParameter (index, v);
    }
}

void AnalogCompressorModel::prepare (juce::dsp::ProcessSpec processSpec)
{
    // Only the sample rate of the spec is used.
    const auto rate = static_cast<float> (processSpec.sampleRate);
    preEq.reset (rate);
    postEq.reset (rate);
    stereoCompressor.reset (rate);
}

void AnalogCompressorModel::process (const juce::dsp::ProcessContextReplacing<float>& context,
                                     juce::dsp::ProcessContextReplacing<float>* sidechain) noexcept
{
    // The pre EQ runs on the block in place before the compressor.
    if (eqEnabled)
        preEq.process (context);

    // The sidechain, if any, goes to the compressor unchanged; the EQ does not touch it.
    stereoCompressor.processBlock (context, sidechain);

    // The post EQ undoes the pre EQ's gains after compression.
    if (eqEnabled)
        postEq.process (context);
}

//==============================================================================
// SimpleGate

SimpleGate::Settings SimpleGate::initialSettings() noexcept
{
    // A gate with a 3 ms attack and a 100 ms release, with the threshold starting at a linear 0.
    Settings s;
    s.timing.attackMs = 3.0f;
    s.timing.holdMs = 0.0f;
    s.timing.releaseMs = 100.0f;
    s.timing.timeConstantFactor = -2.0f;
    s.timing.detectionMode = 0;
    // Coefficients are computed after the timing fields are set, because it reads them.
    s.timing.updateCoefficients();
    s.thresholdLinear = 0.0f;
    return s;
}

SimpleGate::SimpleGate (juce::String)
    : designing (initialSettings()),
      handover (designing)
{
    // The name argument is unused. The follower takes the default timing and always runs in the
    // linear domain.
    env.copySettingsFrom (designing.timing);
    env.logDomain = false;

    // Q is 0.7 rounded to float and then widened, so it equals the float 0.7.
    constexpr double q = static_cast<double> (0.7f);
    // Two high-pass/low-pass pairs at 22 Hz and 22 kHz, designed for 44100 Hz until `reset` gives
    // them the real rate.
    for (size_t pair = 0; pair < 2; ++pair)
    {
        keyFilters[pair * 2].calc_filter_coeffs (FilterDesign::FilterType::highPass, 22.0, 44100.0, q, 0.0);
        keyFilters[pair * 2 + 1].calc_filter_coeffs (FilterDesign::FilterType::lowPass, 22000.0, 44100.0, q, 0.0);
    }
}

void SimpleGate::publish() noexcept
{
    // The gate has no derived values, so its settings are handed over as they stand.
    handover.publish (designing);
}

void SimpleGate::reset (float newSampleRate)
{
    // One usable rate serves both the timing and the key filters.
    const float rate = usableSampleRate (newSampleRate);
    designing.timing.setSampleRate (rate);
    publish();

    // Each key filter is given the new rate.
    for (auto& f : keyFilters)
        f.reset (static_cast<double> (rate));

    // The new timing is taken at once, as the compressor's `reset` does.
    if (handover.refresh())
        env.copySettingsFrom (handover.current().timing);
}

void SimpleGate::setParameter (int index, float v)
{
    // A non-finite value changes nothing and is not published.
    if (! isFinite (v))
        return;

    switch (index)
    {
    case Parameter::attack: designing.timing.setAttack (v); break;
    case Parameter::release: designing.timing.setRelease (v); break;
    // The threshold is stored linear for comparison with the filtered key.
    case Parameter::threshold: designing.thresholdLinear = decibelsToLinear (v); break;
    case Parameter::hold: designing.timing.setHold (v); break;
    // An unknown index returns without publishing.
    default: return;
    }

    publish();
}

float SimpleGate::getGain (float key) noexcept
{
    // Takes new timing before the follower steps.
    if (handover.refresh())
        env.copySettingsFrom (handover.current().timing);

    // The key passes the high-pass and then the low-pass in double precision before it is compared
    // with the threshold.
    const double k = keyFilters[1].filter (keyFilters[0].filter (static_cast<double> (key)));
    // The target is a hard 1 or 0, and the follower turns it into a ramped gain.
    const float target = gateOpens (k, handover.current().thresholdLinear) ? 1.0f : 0.0f;
    // No curve and no relcast term: the follower smooths the 0/1 target with its attack, hold and
    // release.
    currentGain = env.processSingleSample (target, 1.0f, 0.0f, 1.0f);

    // The hold counts from the last sample the key kept the gate open, also once the gain has
    // reached 1 and the follower has stopped rising (otherwise a long note would have used up
    // its hold before it ends).
    if (target == 1.0f)
        env.holdCounter = env.holdSamples;
    // The smoothed gain, also stored in `currentGain`.
    return currentGain;
}

} // namespace ModellingDSP::ZentrivoDSP
