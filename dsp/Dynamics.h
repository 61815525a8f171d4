#pragma once

// Dynamics blocks: the attack/hold/release envelope follower, the one-channel compressor with
// its linear-domain (model 0) and log-domain (model 1) detectors, the stereo compressor pair
// with linking and an external key, the compressor unit with pre- and de-emphasis
// equalisers, and the module gate.
//
// Threading: setters (setParameter, reset, parameterChanged) run on one designing thread at
// a time, usually the parameter thread; the audio thread runs process / processBlock. A
// compressor's or gate's settings live in one record that the setters edit in a private copy
// and hand to the audio thread whole (CoefficientHandover), so the audio thread never sees a
// ratio without its slope or a time without its coefficient. `prepare` / `reset` must not
// run concurrently with processing (the host guarantees this for prepareToPlay).
//
// Non-finite values: a NaN or an Inf that reaches an envelope, a gain or a feedback state
// resets that state to its rest value at once, so the output is finite again as soon as the
// input is. The audio path does not allocate, lock or throw.

#include "dsp/DynamicsCurves.h"
#include "dsp/Filters.h"
#include "dsp/InputOutput.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace ModellingDSP::ZentrivoDSP
{

//==============================================================================
/**
    One-pole attack/hold/release envelope follower with peak or RMS detection (a plain
    record, audio thread only; owners that take settings from another thread keep a second
    record as the designing copy and hand its settings over with `copySettingsFrom`).

    Linear domain: the attack branch runs while the input is above the state. Log domain
    (the follower tracks a gain change in dB): the attack branch runs while the input is
    below the state. After the last attack sample the state is held for `holdSamples`
    samples, then released.
*/
struct AnalogEnvelopeFollower
{
    bool logDomain = false;
    float releaseOverride = -1.0f; ///< release coefficient for the next sample when > 0
    float lastOutput = 0.0f;
    float state = 0.0f;
    int detectionMode = 0; ///< 0 or 1 peak, 2 RMS, anything else the input unchanged
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float attackMs = 0.0f;
    float holdMs = 0.0f;
    float releaseMs = 0.0f;
    float sampleRate = 44100.0f;
    float timeConstantFactor = -2.0f;
    int holdSamples = 0;
    int holdCounter = 0;
    float rmsState = 0.0f;
    float rmsCoef = 1.0f;

    //==========================================================================
    // Settings

    /** Stores the rate, sets the RMS coefficient (a 100 Hz one-pole) and recomputes the
        attack and release coefficients and the hold length. */
    void setSampleRate (float newSampleRate) noexcept;

    void setAttack (float ms) noexcept;
    void setRelease (float ms) noexcept;
    void setHold (float ms) noexcept;

    /** Time-constant index 0, 1 or 2 (k = -2, -1, -0.43533394; other indices keep k); both
        coefficients are recomputed. */
    void setTimeConstantIndex (int index) noexcept;

    /** Attack and release coefficients and hold length from the stored times and rate. */
    void updateCoefficients() noexcept;

    /** Takes the timing, detection and rate settings of `other`; states are kept. */
    void copySettingsFrom (const AnalogEnvelopeFollower& other) noexcept;

    /** Restarts the state at `value`: no hold pending, RMS cleared. */
    void restart (float value) noexcept;

    //==========================================================================
    // Processing

    /** One step; returns the new state raised to `curve` (the stored state is not raised). */
    float processSingleSample (float input, float curve, float relcastTerm, float relcastAmount) noexcept
    {
        const float relEff = effectiveRelease (relcastTerm, relcastAmount);
        return shape (advance (rectify (input), relEff), curve);
    }

    /** The release factor of this sample: the override when > 0, else the release
        coefficient, plus relcastAmount * relcastTerm * 0.001, kept inside [0, 1). */
    float effectiveRelease (float relcastTerm, float relcastAmount) const noexcept
    {
        const float rel = releaseOverride > 0.0f ? releaseOverride : releaseCoef;
        const double sum = static_cast<double> (rel)
            + static_cast<double> (relcastAmount) * (static_cast<double> (relcastTerm) * 0.001);
        return DynamicsCurves::limitReleaseFactor (rel, sum);
    }

    /** Detector by `detectionMode`. */
    float rectify (float input) noexcept
    {
        switch (detectionMode)
        {
        case 0:
        case 1: return std::abs (input);

        case 2:
            rmsState += (input * input - rmsState) * rmsCoef;

            if (! DynamicsCurves::isFinite (rmsState))
                rmsState = 0.0f;

            return std::sqrt (rmsState);

        default: return input;
        }
    }

    /** Attack, hold or release towards an already rectified input; returns the new state.
        A state that became non-finite restarts at 0 (silence, or 0 dB in the log domain). */
    float advance (float input, float relEff) noexcept
    {
        const float s = logDomain ? step<true> (state, input, attackCoef, relEff, holdSamples, holdCounter)
                                  : step<false> (state, input, attackCoef, relEff, holdSamples, holdCounter);
        state = s;
        lastOutput = s;
        return s;
    }

    /** The step of `advance` on a state `s` held outside a follower, with `hold` the samples
        still to hold: in the linear domain the attack runs while the input is above the
        state, in the log domain while it is below. */
    template <bool inLogDomain>
    static float step (float s, float input, float attack, float release, int holdSamples, int& hold) noexcept
    {
        if (inLogDomain ? s > input : input > s)
        {
            s = inLogDomain ? input * (1.0f - attack) + s * attack : (s - input) * attack + input;
            hold = holdSamples;
        }
        else if (hold > 0)
        {
            --hold;
        }
        else
        {
            s = inLogDomain ? input * (1.0f - release) + s * release : (s - input) * release + input;
        }

        if (! DynamicsCurves::isFinite (s))
        {
            s = 0.0f;
            hold = 0;
        }

        return s;
    }

    /** value^curve. A negative value with a fractional curve (which has no real power) is
        raised as -(|value|^curve) instead of giving a NaN. */
    static float shape (float value, float curve) noexcept
    {
        if (curve == 1.0f)
            return value;

        const float p = std::pow (value, curve);

        if (p == p || ! (value < 0.0f))
            return p;

        return -std::pow (-value, curve);
    }
};

//==============================================================================
/** The settings of one `AnalogCompressorV2`, handed to the audio thread as a whole. */
struct CompressorSettings
{
    float thresholdDb = 0.0f;
    float ratio = 24.0f; ///< clamped ratio used by the curve
    float knee = 8.9f;   ///< knee width, dB
    float halfKnee = 4.45f;
    float slope = -1.05f; ///< 1/ratio - 1, or the limiting extension
    float sampleRate = 44100.0f;
    float filterGain = 0.0f; ///< detector low shelf, dB; engaged above 22 dB
    int model = 1;           ///< 0 linear domain, 1 log domain
    bool isProgram = false;
    float dLow = 0.0f; ///< programme-release window, linear
    float dHigh = 0.0f;
    float dCurve = 1.0f;
    float dAmount = 10.0f; ///< ms
    float classicFeedback = 0.0f;
    float cfbgain = 1.0f;
    bool isAuto = false;
    float autoMax = 1.0f;
    float env2Curve = 1.0f;
    float gainCurve = 1.0f;
    float attackcurve = 1.0f;
    bool env2Enabled = false;
    float env2Mix = 0.0f;
    float mix = 1.0f; ///< wet proportion the mix ramp moves to
    float fgain = 0.0f;
    float relcastAmount = 1.0f;
    bool isRelcast = false;
    bool isDumb = false;

    /** Timing, detection and rate of the two envelopes (their states are not used). */
    AnalogEnvelopeFollower env1, env2;

    // Derived from the above whenever a setter runs.
    float rateScale = 1.0f;         ///< 44100 / sampleRate
    float feedback = 0.0f;          ///< rateScale * fgain
    float programmeExponent = 1.0f; ///< 1 / dCurve
    float meterInterval = 88.2f;    ///< sampleRate * 0.002 samples
    float kneeFloor = 0.0f;         ///< levels below this (linear) are surely below the knee
    int mixSteps = 882;             ///< floor (sampleRate * 0.02)
    std::uint32_t resetCount = 0;
};

//==============================================================================
/**
    One-channel compressor: detector (own input or a key, optional 80 Hz low shelf above
    22 dB), output feedback and classic feedback, programme-dependent release, release cast,
    main envelope in the linear domain (model 0) or the log domain (model 1), a second
    envelope blended in by a fixed or automatic weight, soft-knee static curve with a
    limiting extension above 23.9:1, gain curve, gain-reduction meter and dry/wet mix.

    Parameter indices as `Parameter` names them (string ids as
    `AnalogCompressorModel::parameterChanged` matches them): 0 "threshold", 1 "ratio",
    2 "attack", 3 "release", 4 "hold", 5 "knee", 6 "model", 7 "tcm", 8 "pdm", 9 "filter",
    10 "attackcurve", 11 "mix", 13 "env2Enabled", 14 "env2Attack", 15 "env2Release",
    16 "env2TCM", 17 "env2PDM", 18 "env2Mix", 19 "env2Curve", 20 "gainCurve", 21 "fgain",
    23 "isRelcast", 24 "relcastAmount", 25 "isAuto", 26 "autoMax", 28 "classicFeedback",
    29 "cfbgain", 30 "isDumb", 31 "isProgram", 32 "dLowLimitdB", 33 "dHighLimitdB",
    34 "dCurve", 35 "dAmount". 12, 22 and 27 are accepted and do nothing; other indices are
    ignored, and so are non-finite values.

    The envelopes start at rest: silence for model 0, unity gain for model 1. A change of
    model restarts them at the new model's rest value, since a level and a gain cannot stand
    in for each other.
*/
class AnalogCompressorV2 final : public SingleSampleProcess
{
public:
    AnalogCompressorV2();

    /** The `setParameter` indices, with the string ids `parameterIndex` maps to them. 12, 22
        and 27 have no name: they are accepted and do nothing. */
    struct Parameter
    {
        static constexpr int threshold = 0;            ///< "threshold", dB
        static constexpr int ratio = 1;                ///< "ratio"
        static constexpr int attack = 2;               ///< "attack", ms
        static constexpr int release = 3;              ///< "release", ms
        static constexpr int hold = 4;                 ///< "hold", ms
        static constexpr int knee = 5;                 ///< "knee", dB
        static constexpr int model = 6;                ///< "model": 0 linear domain, 1 log domain
        static constexpr int timeConstant = 7;         ///< "tcm", time-constant index
        static constexpr int detectionMode = 8;        ///< "pdm"
        static constexpr int filter = 9;               ///< "filter", detector shelf gain, dB
        static constexpr int attackCurve = 10;         ///< "attackcurve"
        static constexpr int mix = 11;                 ///< "mix"
        static constexpr int env2Enabled = 13;         ///< "env2Enabled"
        static constexpr int env2Attack = 14;          ///< "env2Attack", ms
        static constexpr int env2Release = 15;         ///< "env2Release", ms
        static constexpr int env2TimeConstant = 16;    ///< "env2TCM"
        static constexpr int env2DetectionMode = 17;   ///< "env2PDM"
        static constexpr int env2Mix = 18;             ///< "env2Mix"
        static constexpr int env2Curve = 19;           ///< "env2Curve"
        static constexpr int gainCurve = 20;           ///< "gainCurve"
        static constexpr int feedbackGain = 21;        ///< "fgain"
        static constexpr int isRelcast = 23;           ///< "isRelcast"
        static constexpr int relcastAmount = 24;       ///< "relcastAmount"
        static constexpr int isAuto = 25;              ///< "isAuto"
        static constexpr int autoMax = 26;             ///< "autoMax"
        static constexpr int classicFeedback = 28;     ///< "classicFeedback"
        static constexpr int classicFeedbackGain = 29; ///< "cfbgain"
        static constexpr int isDumb = 30;              ///< "isDumb"
        static constexpr int isProgram = 31;           ///< "isProgram"
        static constexpr int programmeLowLimit = 32;   ///< "dLowLimitdB", dB
        static constexpr int programmeHighLimit = 33;  ///< "dHighLimitdB", dB
        static constexpr int programmeCurve = 34;      ///< "dCurve"
        static constexpr int programmeAmount = 35;     ///< "dAmount", ms
    };

    using SingleSampleProcess::setParameter;

    /** New rate: envelope coefficients, hold lengths, RMS states cleared, detector filter
        cleared and redesigned, mix ramp length (the mix jumps to its target), meter
        envelope. Envelope states, previous gain and output and the meter values are kept.
        Not to be called while the audio thread processes. */
    void reset (float sampleRate) override;

    /** One sample; returns the processed sample. */
    float process (float x) noexcept override;

    void setParameter (int index, float value) override;

    /** The settings as the setters left them (the designing thread's view). */
    const CompressorSettings& getSettings() const noexcept { return designing; }

    /** Setters called between beginChanges and endChanges reach the audio thread as one set,
        handed over at endChanges (nothing is handed over when nothing changed). Designing
        thread; pairs may nest. */
    void beginChanges() noexcept { ++batchDepth; }
    void endChanges() noexcept;

    /** How many sets the designing thread has handed over so far (designing thread). */
    std::uint32_t getPublishCount() const noexcept { return publishCount; }

    /** The set the audio thread runs now (audio thread, or while it is not running). */
    const CompressorSettings& getRunningSettings() const noexcept { return handover.current(); }

    /** Parameter index for a string id, or -1. */
    static int parameterIndex (const juce::String& id) noexcept;

    /** String id of a parameter index, or nullptr for indices without one. */
    static const char* parameterId (int index) noexcept;

    static constexpr int numParameters = 36;

    /**
        The plain path: a block-at-a-time loop for the common case, with the results of
        running `process` on every sample. It serves compressors that use peak detection and
        a settled mix, with no detector shelf, feedback, programme release, release cast,
        second envelope or attack/gain curve, fed by their own signal or, for a linked pair,
        by the mid of both channels. Settings published during a block are picked up at the
        next block.

        `takePlainPath` picks up new settings and tells whether the compressor (and `partner`,
        when given: the right-hand compressor of a linked pair, which must hold the same
        settings and state) qualifies. `processPlain` then runs one channel keyed by itself
        (`partner` null, `r` unused) or a linked pair: `left` computes one gain per sample
        from the mid of `l` and `r`, both channels take it, and `partner` ends the block in
        exactly the state it would have reached stepping alongside.
    */
    bool takePlainPath (AnalogCompressorV2* partner) noexcept;
    void processPlain (AnalogCompressorV2* partner, float* l, float* r, size_t numSamples) noexcept;

    /**
        The full path: a block-at-a-time loop for the linear-domain detector (model 0) with
        everything else `process` offers except the detector shelf and the programme release:
        output and classic feedback, release cast, RMS detection, the second envelope with its
        fixed or automatic blend, attack and gain curves, on a settled mix. Settings are read
        once per block and both channels of a pair run in one pass, their steps interleaved;
        the curves' powers are taken as exp (c ln x), so the gain stays within 0.01 dB of
        `process` (the tests hold it to that; in practice it is a few float roundings).

        `takeFullPath` picks up new settings and tells whether the compressor (and `partner`,
        the right-hand compressor of a pair, which must hold the same settings) qualifies.
        `processFull` runs one channel keyed by itself (`partner` null) or a pair, each
        channel with its own states, keyed by the mid of both when `linked`, else each by
        its own channel.
    */
    bool takeFullPath (AnalogCompressorV2* partner) noexcept;
    void processFull (AnalogCompressorV2* partner, float* l, float* r, size_t numSamples, bool linked) noexcept;

    //==========================================================================
    // Audio-thread state. Owners may preset it (for example a settled condition after
    // `reset`) while the audio thread is not running.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mix;
    float keySample = 0.0f; ///< key for the next call when useKey is set
    bool useKey = false;
    float previousEnv2 = 0.0f;
    BallisticEnvelope grEnvelope;
    float previousGain = 0.0f;
    int meterCounter = 0;
    float meterHeld = 0.0f;
    float previousOutput = 0.0f;
    float lastGain = 0.0f;
    float gainReduction = 0.0f; ///< metered gain reduction, 0 none, 1 full
    AnalogEnvelopeFollower env1, env2;
    Filter detectorFilter;

private:
    /** The dB value of a log-domain envelope's linear state, remembered from the step that
        produced it, so that the next step need not take its logarithm again (nor its
        exponential, when the state did not move). Only values above -100 dB are remembered
        (below, the conversion floors them). */
    struct DecibelMemo
    {
        float linear = std::numeric_limits<float>::quiet_NaN();
        float decibels = 0.0f;

        float toDecibels (float value) const noexcept
        {
            return value == linear ? decibels : DynamicsCurves::linearToDecibels (value);
        }

        /** A state that did not move (held, or settled) needs no new exponential. */
        float fromDecibels (float dB) const noexcept
        {
            return dB == decibels && linear == linear ? linear : DynamicsCurves::decibelsToLinear (dB);
        }

        void remember (float value, float dB) noexcept
        {
            linear = dB > DynamicsCurves::silenceDb ? value : std::numeric_limits<float>::quiet_NaN();
            decibels = dB;
        }
    };

    template <bool logDomain, bool unityMix, bool pair>
    void runPlain (AnalogCompressorV2* partner, float* l, float* r, size_t numSamples) noexcept;

    /** The plain path's conditions on the settings and the mix. */
    bool isPlain() const noexcept;

    /** The full path's conditions, and whether `other` holds the settings it reads. */
    bool isFull() const noexcept;
    bool hasFullSettingsOf (const AnalogCompressorV2& other) const noexcept;

    template <bool pair, bool linked, bool unityMix>
    void runFull (AnalogCompressorV2* partner, float* l, float* r, size_t numSamples) noexcept;

    /** Same settings and state as `other`, as the linked pair's shared gain needs. */
    bool isInStepWith (const AnalogCompressorV2& other) const noexcept;

    static CompressorSettings initialSettings() noexcept;
    void publish() noexcept;
    void takeSettings() noexcept;
    void restartEnvelopes (int forModel) noexcept;

    /** One log-domain step of `env` towards the curve's gain change for `level`; the state
        stays linear between steps. Returns the new gain change in dB. */
    float logDomainStep (AnalogEnvelopeFollower& env, DecibelMemo& memo, float gainChangeDb, float relEff) noexcept;

    // Designing thread.
    CompressorSettings designing;
    CoefficientHandover<CompressorSettings> handover;
    int batchDepth = 0;
    bool batchChanged = false;
    std::uint32_t publishCount = 0;

    // Audio thread.
    std::uint32_t resetsSeen = 0;
    int runningModel = 1;
    bool programmeValid = false;
    float programmeQ = 0.0f;
    float programmeRelease = 0.0f;
    DecibelMemo env1Db, env2Db;
};

//==============================================================================
/**
    Two compressors for left and right (index 0 for the left or only channel, the last one
    for the right), linked through a mid key or driven by an external key block. The mean
    gain reduction is published in `gainReductionValue` for the editor's meter.
*/
class StereoCompressorModelling
{
public:
    StereoCompressorModelling();

    /** Processes the block in place; `sidechain` is null without an external key. A key
        block with one channel keys both compressors; key samples past the end of a shorter
        key block read as 0. Channels past the second pass unchanged. */
    void processBlock (juce::dsp::ProcessContextReplacing<float> context,
                       juce::dsp::ProcessContextReplacing<float>* sidechain) noexcept;

    /** Both compressors. */
    void setParameter (int index, float value);
    void reset (float sampleRate);

    /** Both compressors: the setters in between reach the audio thread as one set each. */
    void beginChanges() noexcept;
    void endChanges() noexcept;

    std::atomic<bool> linked { false };

    /** Lets a block without an external key take the compressors' plain path (same results)
        or full path (within 0.01 dB) when they qualify; off only to compare against the
        sample-by-sample path. */
    bool plainPathAllowed = true;

    /** Blocks the full path has run (audio thread; for tests and measurements). */
    std::uint32_t fullPathBlocks = 0;
    std::atomic<float> gainReductionValue { 0.0f };
    juce::OwnedArray<AnalogCompressorV2> compressors;
};

//==============================================================================
/**
    The compressor unit modules own: pre-emphasis equaliser, compressor pair, de-emphasis
    equaliser with the same frequencies and Qs and negated gains, so the tilt shapes what the
    compressor hears and works on and is taken out afterwards.
*/
class AnalogCompressorModel
{
public:
    /** Everything prepared for 44100 Hz. */
    AnalogCompressorModel();

    /** Exact, case-sensitive ids; every match is applied. Equaliser ids "B1Freq", "B1Q",
        "B1Gain" ... "B3Gain", "HSFreq", "HSQ", "HSGain"; "linked"; and every compressor id
        (to both compressors; "env2Enabled", "isAuto", "isDumb" and "isProgram" become
        exactly 1 or 0 first). Does not allocate. */
    void parameterChanged (const juce::String& id, float value);

    /** Resets every equaliser filter and both compressors at the rate. */
    void prepare (juce::dsp::ProcessSpec spec);

    /** preEq, the compressor pair (with the key when given), postEq. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context,
                  juce::dsp::ProcessContextReplacing<float>* sidechain) noexcept;

    const bool eqEnabled = true;
    EQ4band preEq, postEq;
    StereoCompressorModelling stereoCompressor;
};

//==============================================================================
/**
    Module gate: key through a high-pass and a low-pass (double precision), open target when
    the filtered key is strictly above the threshold, the follower opens with the attack and
    closes with the hold and release. Key filters 2 and 3 are the same pair for a second
    channel, for owners that let the user listen to the key; owners write the key filter
    frequencies directly.

    Parameters as `Parameter` names them; other indices (and non-finite values) are ignored.
*/
class SimpleGate final : public SingleSampleProcess
{
public:
    SimpleGate()
        : SimpleGate (juce::String())
    {
    }
    explicit SimpleGate (juce::String name);

    /** The `setParameter` indices. */
    struct Parameter
    {
        static constexpr int attack = 0;    ///< ms
        static constexpr int release = 1;   ///< ms
        static constexpr int threshold = 2; ///< dB
        static constexpr int hold = 3;      ///< ms
    };

    using SingleSampleProcess::setParameter;

    /** Envelope timing for the rate, key filters redesigned at the rate. */
    void reset (float sampleRate) override;

    float process (float x) noexcept override { return getGain (x) * x; }

    void setParameter (int index, float value) override;

    /** The gain for one key sample. */
    float getGain (float key) noexcept;

    /** Designing thread's view of the settings. */
    float getThresholdLinear() const noexcept { return designing.thresholdLinear; }
    const AnalogEnvelopeFollower& getTiming() const noexcept { return designing.timing; }

    // Audio thread.
    float currentGain = 0.0f;
    AnalogEnvelopeFollower env;
    std::array<RBJMatchedSample, 4> keyFilters;

private:
    struct Settings
    {
        AnalogEnvelopeFollower timing;
        float thresholdLinear = 0.0f;
    };

    static Settings initialSettings() noexcept;
    void publish() noexcept;

    Settings designing;
    CoefficientHandover<Settings> handover;
};

} // namespace ModellingDSP::ZentrivoDSP
