#pragma once

// Saturation blocks: the normalised tanh saturator with its signal-following cross-fade
// between a symmetric and a biased curve (`Transformer`, two of them in `StereoTransformer`),
// the two-stage tube model (`NonLinearBasic`, one per channel in `NonLinearBasicStereo`) and
// the preamp built from the tube pair between a pre-emphasis and a de-emphasis equaliser
// (`AnalogPreamp`). All of them are configured by string ids through `parameterChanged`.
//
// Threading: `parameterChanged` runs on one designing thread at a time (usually the parameter
// thread) while the audio thread runs process. Settings travel to the audio thread as one
// whole record (CoefficientHandover); ramp targets travel as atomics, and only the audio
// thread starts and steps a ramp, so a ramp is never torn between its current value, its step
// and its count. `prepare` / `reset` must not run concurrently with processing.
//
// Degenerate settings give the limit of the curve instead of a division by zero: a drive
// (or tube gain) of 0 is the straight line the curve tends to, a non-positive input gain
// leaves the stage out, and a shape exponent is only applied for a positive "mixShape".
//
// Non-finite values: a NaN or an Inf that reaches an envelope, the feedback pole or a ramp
// resets that state to its rest value, so the output is finite again as soon as the input is.

#include "dsp/BiquadCascade.h"
#include "dsp/Filters.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ModellingDSP::ZentrivoDSP
{

//==============================================================================
namespace SaturationCurves
{
    /** tanh in float by a rational approximation on [-7.9053, 7.9053] (beyond it tanh rounds
        to +-1 in float): within a few float roundings of std::tanh, a fraction of its cost, and
        without branches, so loops over it vectorise. Below 4e-4 it returns x. */
    inline float tanh (float x) noexcept
    {
        constexpr float clamp = 7.90531110763549805f;
        const float c = x > clamp ? clamp : (x < -clamp ? -clamp : x);
        const float x2 = c * c;

        float p = -2.76076847742355e-16f;
        p = p * x2 + 2.00018790482477e-13f;
        p = p * x2 + -8.60467152213735e-11f;
        p = p * x2 + 5.12229709037114e-08f;
        p = p * x2 + 1.48572235717979e-05f;
        p = p * x2 + 6.37261928875436e-04f;
        p = p * x2 + 4.89352455891786e-03f;
        p = p * c;

        float q = 1.19825839466702e-06f;
        q = q * x2 + 1.18534705686654e-04f;
        q = q * x2 + 2.26843463243900e-03f;
        q = q * x2 + 4.89352518554385e-03f;

        return std::abs (x) < 0.0004f ? x : p / q;
    }

#if defined(__SSE2__)
    /** `tanh` on four values at once: each lane is exactly what `tanh` gives it (the same
        operations in the same order, and the same choices for NaN and the clamp). */
    inline __m128 tanh4 (__m128 x) noexcept
    {
        const __m128 clamp = _mm_set1_ps (7.90531110763549805f);
        // min (clamp, x) is clamp only where x > clamp, max (-clamp, .) -clamp only below it: a
        // NaN stays.
        const __m128 c = _mm_max_ps (_mm_set1_ps (-7.90531110763549805f), _mm_min_ps (clamp, x));
        const __m128 x2 = _mm_mul_ps (c, c);

        __m128 p = _mm_set1_ps (-2.76076847742355e-16f);
        p = _mm_add_ps (_mm_mul_ps (p, x2), _mm_set1_ps (2.00018790482477e-13f));
        p = _mm_add_ps (_mm_mul_ps (p, x2), _mm_set1_ps (-8.60467152213735e-11f));
        p = _mm_add_ps (_mm_mul_ps (p, x2), _mm_set1_ps (5.12229709037114e-08f));
        p = _mm_add_ps (_mm_mul_ps (p, x2), _mm_set1_ps (1.48572235717979e-05f));
        p = _mm_add_ps (_mm_mul_ps (p, x2), _mm_set1_ps (6.37261928875436e-04f));
        p = _mm_add_ps (_mm_mul_ps (p, x2), _mm_set1_ps (4.89352455891786e-03f));
        p = _mm_mul_ps (p, c);

        __m128 q = _mm_set1_ps (1.19825839466702e-06f);
        q = _mm_add_ps (_mm_mul_ps (q, x2), _mm_set1_ps (1.18534705686654e-04f));
        q = _mm_add_ps (_mm_mul_ps (q, x2), _mm_set1_ps (2.26843463243900e-03f));
        q = _mm_add_ps (_mm_mul_ps (q, x2), _mm_set1_ps (4.89352518554385e-03f));

        const __m128 ratio = _mm_div_ps (p, q);
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
        const __m128 small = _mm_cmplt_ps (magnitude, _mm_set1_ps (0.0004f));
        return _mm_or_ps (_mm_and_ps (small, x), _mm_andnot_ps (small, ratio));
    }
#endif

    /** Below this drive the tanh curves are replaced by their limit, the straight line. */
    constexpr float linearDrive = 1.0e-4f;

    /** tanh (k u) / tanh (k), and u where k tends to 0. `inverseTanhK` is 1 / tanh (k). */
    inline float normalisedTanh (float u, float k, float inverseTanhK) noexcept
    {
        return std::abs (k) < linearDrive ? u : SaturationCurves::tanh (k * u) * inverseTanhK;
    }

    /** 1 / tanh (k), or 1 where k tends to 0 (the factor the linear limit needs). */
    inline float inverseTanh (float k) noexcept
    {
        return std::abs (k) < linearDrive ? 1.0f : 1.0f / std::tanh (k);
    }
} // namespace SaturationCurves

//==============================================================================
/**
    A linear ramp stepped by the audio thread: each step adds the step until the last one,
    which lands on the target exactly. A new target restarts the ramp over `stepsPerRamp`
    steps (or jumps with 0 steps); a target approximately equal to the current one changes
    nothing. A ramp whose value stops being finite lands on its target.
*/
struct LinearRamp
{
    float current = 1.0f, target = 1.0f, step = 0.0f;
    int remaining = 0;
    int stepsPerRamp = 881;

    void setTarget (float value) noexcept
    {
        if (juce::approximatelyEqual (value, target))
            return;

        target = value;

        if (stepsPerRamp <= 0)
        {
            jump (value);
            return;
        }

        remaining = stepsPerRamp;
        step = (target - current) / static_cast<float> (remaining);
    }

    void jump (float value) noexcept
    {
        current = target = value;
        step = 0.0f;
        remaining = 0;
    }

    float next() noexcept
    {
        if (remaining <= 0)
            return current;

        --remaining;
        current = remaining > 0 ? current + step : target;

        if (! isFiniteSample (current))
            jump (target);

        return current;
    }
};

/** A ramp target from another thread: the audio thread takes it over when it changed. */
struct RampRequest
{
    std::atomic<float> value;
    float seen;

    explicit RampRequest (float initial) noexcept
        : value (initial),
          seen (initial)
    {
    }

    /** Any thread; non-finite values are ignored. */
    void request (float v) noexcept
    {
        if (isFiniteSample (v))
            value.store (v, std::memory_order_relaxed);
    }

    /** Audio thread: hands a changed request to the ramp. */
    void update (LinearRamp& ramp) noexcept
    {
        const float v = value.load (std::memory_order_relaxed);
        if (v != seen)
        {
            seen = v;
            ramp.setTarget (v);
        }
    }

    /** Audio thread (or prepare): the ramp jumps to the request. */
    void jump (LinearRamp& ramp) noexcept
    {
        seen = value.load (std::memory_order_relaxed);
        ramp.jump (seen);
    }
};

//==============================================================================
/**
    Normalised tanh saturator that cross-fades between the symmetric curve
    tanh (k x) / tanh (k) and a biased one, by an amount that follows the signal (its rising
    level, or the moments it starts and stops rising), fed back through an 80 Hz low-pass.
    A ramped input gain drives the curve and is divided out afterwards.
*/
class Transformer
{
public:
    Transformer() noexcept;

    /** "attack", "release" (ms), "gain" (drive k), "bias", "mixShape", "isTransient",
        "isTransientMultiply", "feedbackGain", "feedbackBiasEnabled", "feedbackBias",
        "altGain" (input gain, ramped). Other ids and non-finite values are ignored. */
    void parameterChanged (const juce::String& id, float value) noexcept;

    /** "altGain" without the id: the input gain's new target (any thread). */
    void setInputGain (float gain) noexcept { gainRequest.request (gain); }

    /** New rate: the feedback pole at 80 Hz, the follower coefficients, ramps of
        floor (fs * 0.02) steps; the input gain jumps to its target. Envelopes keep their values. */
    void prepare (double sampleRate) noexcept;

    float process (float x) noexcept
    {
        refresh();
        return processSample (x);
    }

    /** `process` on every sample, the settings taken once for the block. The result is exactly
        what `process` gives sample by sample, worked out a batch at a time: first the
        followers (the only state: they never look at the curves), then the curves and the
        blend for the whole batch, a loop without state that the compiler vectorises. */
    void processBlock (float* samples, size_t numSamples) noexcept
    {
        refresh();
        Batch batch;
        for (size_t start = 0; start < numSamples; start += batchSize)
        {
            const auto n = std::min (batchSize, numSamples - start);
            float* x = samples + start;
            takeGains (n, batch);
            for (size_t i = 0; i < n; ++i)
                follow (x[i], i, batch);
            blend (x, n, batch);
        }
    }

    /** Two channels through two instances side by side (each channel's result is exactly what
        `processBlock` gives it; the two independent chains overlap). */
    static void processPair (Transformer& a, float* left, Transformer& b, float* right, size_t numSamples) noexcept
    {
        a.refresh();
        b.refresh();
        Batch batchA, batchB;
        for (size_t start = 0; start < numSamples; start += batchSize)
        {
            const auto n = std::min (batchSize, numSamples - start);
            float* l = left + start;
            float* r = right + start;
            a.takeGains (n, batchA);
            b.takeGains (n, batchB);
            for (size_t i = 0; i < n; ++i)
            {
                a.follow (l[i], i, batchA);
                b.follow (r[i], i, batchB);
            }
            a.blend (l, n, batchA);
            b.blend (r, n, batchB);
        }
    }

    /** The largest magnitude the shape envelope may take. The stock settings settle far
        inside it; a feedback gain of magnitude 1 or more would otherwise let it grow without
        bound. */
    static constexpr float shapeLimit = 8.0f;

    static constexpr float feedbackPoleHz = 80.0f;

    // Audio thread's view, for tests and meters.
    float getLevelEnvelope() const noexcept { return levelEnvelope; }
    float getShapeEnvelope() const noexcept { return shapeEnvelope; }
    float getFeedback() const noexcept { return feedback; }
    float getInputGain() const noexcept { return inputGain.current; }
    float getAttackCoefficient() const noexcept { return attackCoefficient; }
    float getReleaseCoefficient() const noexcept { return releaseCoefficient; }

private:
    struct Settings
    {
        float attackMs = 20.0f, releaseMs = 200.0f;
        float drive = 4.0f, inverseTanhDrive = SaturationCurves::inverseTanh (4.0f);
        float bias = 0.08f;
        float exponent = 1.0f;
        bool applyExponent = false; // an exponent of exactly 1 changes nothing
        bool transient = false;
        float transientMultiplier = 1.0f;
        float feedbackGain = 0.0f;
        bool feedbackBiasOn = false;
        float feedbackBias = 0.0f;
    };

    void refresh() noexcept
    {
        if (settings.refresh())
            takeSettings();
    }

    void takeSettings() noexcept;
    void computeCoefficients() noexcept;
    inline float processSample (float x) noexcept;

    /** A batch of samples between the passes: each sample's input gain, and what the
        followers left for its blend (the feedback before the sample, the shape). */
    static constexpr size_t batchSize = 64;
    struct Batch
    {
        float gain[batchSize];
        float feedbackBefore[batchSize];
        float shape[batchSize];
    };
    inline void takeGains (size_t n, Batch& batch) noexcept;
    inline void follow (float x, size_t i, Batch& batch) noexcept;
    inline void blend (float* x, size_t n, const Batch& batch) const noexcept;
    /** The followers for one sample (g > 0): returns the shape of its blend. */
    inline float followSample (float driven) noexcept;
    /** The curves and the blend of one sample (g > 0) with the feedback before it and its shape. */
    inline float blendSample (float x, float g, float feedbackBefore, float shape) const noexcept;

    // Designing thread.
    Settings draft;
    CoefficientHandover<Settings> settings;
    RampRequest gainRequest { 1.0f };

    // Audio thread.
    Settings current;
    float sampleRate = 44100.0f;
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
    float levelEnvelope = 0.0f, shapeEnvelope = 0.0f, feedback = 0.0f;
    float risingFlag = 0.0f;
    LinearRamp inputGain { 1.0f, 1.0f, 0.0f, 0, 882 };
    OnePole feedbackPole;
};

//==============================================================================
/** Two `Transformer`s: instance 0 for channel 0, instance 1 for channel 1. */
class StereoTransformer
{
public:
    void parameterChanged (const juce::String& id, float value) noexcept
    {
        for (auto& t : instances)
            t.parameterChanged (id, value);
    }

    /** "altGain" without the id, for both instances. */
    void setInputGain (float gain) noexcept
    {
        for (auto& t : instances)
            t.setInputGain (gain);
    }

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept
    {
        for (auto& t : instances)
            t.prepare (spec.sampleRate);
    }

    /** Channel 0 through instance 0 and, with two or more channels, channel 1 through instance 1. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
    {
        auto& block = context.getOutputBlock();
        const auto numChannels = block.getNumChannels();
        if (numChannels == 0)
            return;

        if (numChannels > 1)
            Transformer::processPair (instances[0], block.getChannelPointer (0), instances[1],
                                      block.getChannelPointer (1), block.getNumSamples());
        else
            instances[0].processBlock (block.getChannelPointer (0), block.getNumSamples());
    }

    Transformer& operator[] (size_t channel) noexcept { return instances[channel]; }

    std::array<Transformer, 2> instances;
};

//==============================================================================
/**
    Two inverting tube stages, a DC blocker and a final tanh, per channel. Each stage expands
    its input a little, adds its own low-passed negative swing scaled by the bias, compresses
    positive swings above the grid towards the positive clip and shapes negative ones with a
    tanh towards the negative clip. The two stages invert each other, so their asymmetries
    cancel at low level. A ramped input gain drives the stages and is divided out afterwards.
*/
class NonLinearBasic
{
public:
    NonLinearBasic() noexcept;

    /** Static settings for both stages (the ramps' targets go separately). */
    struct TubeSettings
    {
        bool smooth = false; // "smoothBias": grid and bias from their ramps
        float outputScale = 1.0f, outputNormaliser = 1.0f / (0.7615942f * 1.0f);
        float bias = 0.02f;
        float grid = 1.5f;
        float tubeGain = 1.0f, inverseTanhTubeGain = SaturationCurves::inverseTanh (1.0f);
        float clipPositive = 8.0f;
        float clipNegative = -1.5f;
    };

    // Designing thread.
    void setBias (float value) noexcept;
    void setGrid (float value) noexcept;
    void setTubeGain (float value) noexcept;
    void setClipPositive (float value) noexcept;
    void setClipNegative (float value) noexcept;
    void setSmooth (bool on) noexcept;
    void setFirstPoleFrequency (float hz) noexcept;
    void setSecondPoleFrequency (float hz) noexcept;
    void setDCBlockerTime (float time);
    void setInputGain (float gain) noexcept { gainRequest.request (gain); }

    /** New rate: DC blocker reset, stage poles re-tuned to their stored frequencies, ramps of
        floor (fs * 0.02) steps that jump to their targets. */
    void reset (double sampleRate) noexcept;

    float process (float x) noexcept
    {
        refresh();
        return processSample (x);
    }

    /** `process` on every sample, exactly: the stages and the DC blocker (the state) run
        sample by sample over a batch, the output curve and the division by the gain then go
        four samples at a time. */
    void processBlock (float* samples, size_t numSamples) noexcept
    {
        refresh();
        float gains[batchSize];
        for (size_t start = 0; start < numSamples; start += batchSize)
        {
            const auto n = std::min (batchSize, numSamples - start);
            float* x = samples + start;
            for (size_t i = 0; i < n; ++i)
                x[i] = stages (x[i], gains[i]);
            finish (x, gains, n);
        }
    }

    /** Two channels through two instances, sample by sample side by side (each channel's
        result is exactly what `processBlock` gives it; the two independent chains overlap). */
    static void processPair (NonLinearBasic& a, float* left, NonLinearBasic& b, float* right,
                             size_t numSamples) noexcept
    {
        a.refresh();
        b.refresh();
        float gainsA[batchSize], gainsB[batchSize];
        for (size_t start = 0; start < numSamples; start += batchSize)
        {
            const auto n = std::min (batchSize, numSamples - start);
            float* l = left + start;
            float* r = right + start;
            for (size_t i = 0; i < n; ++i)
            {
                const float outL = a.stages (l[i], gainsA[i]);
                const float outR = b.stages (r[i], gainsB[i]);
                l[i] = outL;
                r[i] = outR;
            }
            a.finish (l, gainsA, n);
            b.finish (r, gainsB, n);
        }
    }

    /** One tube stage on h after the stage's low-pass (the pure static curve), for tests:
        what `process` applies with the given knee, clips and tube gain. */
    static inline float tubeCurve (float h, float knee, float clipPositive, float clipNegative, float tubeGain,
                                   float inverseTanhTubeGain) noexcept;

    float getFirstPoleFrequency() const noexcept { return firstPoleHz.load (std::memory_order_relaxed); }
    float getSecondPoleFrequency() const noexcept { return secondPoleHz.load (std::memory_order_relaxed); }
    double getDCBlockerTime() const noexcept { return dcBlocker.time; }
    float getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    const OnePole& getFirstPole() const noexcept { return firstPole; }
    const OnePole& getSecondPole() const noexcept { return secondPole; }
    const DCBlocker& getDCBlocker() const noexcept { return dcBlocker; }
    float getInputGain() const noexcept { return inputGain.current; }

private:
    void refresh() noexcept
    {
        if (settings.refresh())
            current = settings.current();
        gainRequest.update (inputGain);
        gridRequest.update (gridRamp);
        biasRequest.update (biasRamp);
    }

    inline float processSample (float x) noexcept;
    inline float tube (float x, OnePole& pole) noexcept;

    static constexpr size_t batchSize = 64;
    /** The state part of a sample: the two stages and the DC blocker. Gives the blocker's
        output, or x itself where the gain (handed back in `gain`) is not positive. */
    inline float stages (float x, float& gain) noexcept;
    /** The output curve and the division by the gain, for a batch `stages` went through. */
    inline void finish (float* x, const float* gains, size_t n) const noexcept;
    void publish() noexcept { settings.publish (draft); }

    // Designing thread.
    TubeSettings draft;
    CoefficientHandover<TubeSettings> settings;
    RampRequest gainRequest { 1.0f }, gridRequest { 1.5f }, biasRequest { 0.02f };
    std::atomic<float> firstPoleHz { 10.0f }, secondPoleHz { 5.0f };
    std::atomic<float> sampleRate { 44100.0f };

    // Audio thread.
    TubeSettings current;
    LinearRamp inputGain { 1.0f, 1.0f, 0.0f, 0, 881 };
    LinearRamp gridRamp { 1.5f, 1.5f, 0.0f, 0, 881 };
    LinearRamp biasRamp { 0.02f, 0.02f, 0.0f, 0, 881 };
    OnePole firstPole, secondPole;
    DCBlocker dcBlocker;
};

//==============================================================================
/** One `NonLinearBasic` per channel (left for channel 0, right for channel 1). */
class NonLinearBasicStereo
{
public:
    NonLinearBasicStereo() noexcept { reset (juce::dsp::ProcessSpec { 44100.0, 512, 2 }); }

    void reset (const juce::dsp::ProcessSpec& spec) noexcept
    {
        sampleRate = static_cast<float> (spec.sampleRate);
        left.reset (spec.sampleRate);
        right.reset (spec.sampleRate);
    }

    float sampleRate = 44100.0f;
    NonLinearBasic left, right;
};

//==============================================================================
/**
    The tube pair between two `EQ4band`s: the pre-equaliser applies the band gains, the tubes
    saturate, the post-equaliser applies the opposite gains.

    The two `EQ4band`s hold the designs. Whenever a band changes, the designing thread hands
    the audio thread the whole set of sections of both equalisers at once, and the audio
    thread runs them as two pipelined cascades over both channels. Bands at 0 dB are identities
    in both equalisers and are left out.
*/
class AnalogPreamp
{
public:
    AnalogPreamp();

    /** Band settings ("B1Freq", "B1Q", "B1Gain" ... "HSGain"), tube settings ("bias", "grid",
        "tubegain", "clippos", "clipneg", "smoothBias", "dcOff1", "dcOff2", "dcBlock") and the
        input gain in dB ("gain"). Other ids and non-finite values are ignored. */
    void parameterChanged (const juce::String& id, float value);

    /** "gain" without the id: the tubes' input gain target from dB (0 at -100 dB or less). */
    void setInputGainDecibels (float dB) noexcept;

    /** Both equalisers at the new rate, then the tube pair. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Pre-equaliser, the tubes (channel 0 left, channel 1 right), post-equaliser. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    /** For tests: run the equalisers only, without the tubes. */
    void setTubesBypassed (bool bypassed) noexcept { tubesBypassed.store (bypassed); }

    /** For tests: the pre-equaliser alone on a block, as process runs it. */
    void processPreEqualiser (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    EQ4band preEqualiser, postEqualiser;
    NonLinearBasicStereo tubes;

private:
    static constexpr int numBands = 4;

    struct Sections
    {
        std::array<FilterDesign::Biquad, numBands> pre, post; // active bands first, then pass-through
    };

    /** Designing thread: the active bands' sections of both equalisers, handed over whole. */
    void publishSections() noexcept;
    void takeSections() noexcept;

    std::array<float, numBands> bandGains {}; // designing thread
    Sections draft;
    CoefficientHandover<Sections> sections;
    std::atomic<bool> tubesBypassed { false };

    // Audio thread.
    StereoBiquadCascade<numBands> preCascade, postCascade;
};

//==============================================================================
// The per-sample steps, here so that the loops over them inline them.

namespace SaturationCurves
{
    /** The value, or the rest value when it is not finite. */
    inline float orRest (float value, float rest) noexcept
    {
        return isFiniteSample (value) ? value : rest;
    }
} // namespace SaturationCurves

inline float Transformer::processSample (float x) noexcept
{
    gainRequest.update (inputGain);
    const float g = inputGain.next();

    // A stage with no positive input gain has nothing to divide out: it is left out.
    if (! (g > 0.0f))
        return x;

    const float feedbackBefore = feedback;
    const float shape = followSample (x * g);
    return blendSample (x, g, feedbackBefore, shape);
}

inline void Transformer::takeGains (size_t n, Batch& batch) noexcept
{
    for (size_t i = 0; i < n; ++i)
    {
        gainRequest.update (inputGain);
        batch.gain[i] = inputGain.next();
    }
}

inline void Transformer::follow (float x, size_t i, Batch& batch) noexcept
{
    const float g = batch.gain[i];
    batch.feedbackBefore[i] = feedback;
    batch.shape[i] = g > 0.0f ? followSample (x * g) : 0.0f;
}

inline void Transformer::blend (float* x, size_t n, const Batch& batch) const noexcept
{
    size_t i = 0;

#if defined(__SSE2__)
    // Four samples at a time, each exactly what blendSample gives it: the same operations in
    // the same order (float curves, the blend and the division in double). The straight-line
    // limit of a vanishing drive is left to the sample loop.
    const auto& s = current;
    if (! (std::abs (s.drive) < SaturationCurves::linearDrive))
    {
        const __m128 k = _mm_set1_ps (s.drive);
        const __m128 inverse = _mm_set1_ps (s.inverseTanhDrive);
        const __m128 bias = _mm_set1_ps (s.bias);
        const __m128 feedbackBias = _mm_set1_ps (s.feedbackBias);
        const __m128 signBit = _mm_set1_ps (-0.0f);
        const __m128 zero = _mm_setzero_ps();
        const __m128d one = _mm_set1_pd (1.0);
        const bool feedbackBiasOn = s.feedbackBiasOn;

        for (; i + 4 <= n; i += 4)
        {
            const __m128 input = _mm_loadu_ps (x + i);
            const __m128 g = _mm_loadu_ps (batch.gain + i);
            const __m128 shape = _mm_loadu_ps (batch.shape + i);
            const __m128 driven = _mm_mul_ps (input, g);

            const __m128 feedbackTerm =
                _mm_mul_ps (_mm_andnot_ps (signBit, _mm_loadu_ps (batch.feedbackBefore + i)), feedbackBias);
            const __m128 b = _mm_add_ps (bias, feedbackBiasOn ? feedbackTerm : zero);

            const __m128 clean = _mm_mul_ps (SaturationCurves::tanh4 (_mm_mul_ps (k, driven)), inverse);
            const __m128 biased =
                _mm_sub_ps (_mm_mul_ps (SaturationCurves::tanh4 (_mm_mul_ps (k, _mm_add_ps (driven, b))), inverse),
                            _mm_mul_ps (SaturationCurves::tanh4 (_mm_mul_ps (k, b)), inverse));

            auto half = [one] (__m128 biasedF, __m128 cleanF, __m128 shapeF, __m128 gF)
            {
                const __m128d sd = _mm_cvtps_pd (shapeF);
                const __m128d shaped = _mm_add_pd (_mm_mul_pd (_mm_cvtps_pd (biasedF), sd),
                                                   _mm_mul_pd (_mm_sub_pd (one, sd), _mm_cvtps_pd (cleanF)));
                return _mm_cvtpd_ps (_mm_div_pd (shaped, _mm_cvtps_pd (gF)));
            };
            const __m128 low = half (biased, clean, shape, g);
            const __m128 high = half (_mm_movehl_ps (biased, biased), _mm_movehl_ps (clean, clean),
                                      _mm_movehl_ps (shape, shape), _mm_movehl_ps (g, g));
            const __m128 y = _mm_movelh_ps (low, high);

            const __m128 kept = _mm_cmpgt_ps (g, zero);
            _mm_storeu_ps (x + i, _mm_or_ps (_mm_and_ps (kept, y), _mm_andnot_ps (kept, input)));
        }
    }
#endif

    for (; i < n; ++i)
    {
        const float g = batch.gain[i];
        if (g > 0.0f)
            x[i] = blendSample (x[i], g, batch.feedbackBefore[i], batch.shape[i]);
    }
}

inline float Transformer::followSample (float driven) noexcept
{
    const auto& s = current;

    // Level follower and its rising flag.
    const float level = std::abs (driven);
    const float rising = level > levelEnvelope ? 1.0f : 0.0f;
    const float levelCoefficient = level > levelEnvelope ? attackCoefficient : releaseCoefficient;
    levelEnvelope =
        SaturationCurves::orRest (levelCoefficient * levelEnvelope + (1.0f - levelCoefficient) * level, 0.0f);

    // The flag flips as often as the signal turns: chosen, not branched on.
    const float edge = rising != risingFlag ? 1.0f : 0.0f;
    risingFlag = rising;

    // Shape follower, kept inside its limit.
    const float shapeInput = feedback * s.feedbackGain + (s.transient ? edge : rising);
    const float shapeCoefficient = shapeInput > shapeEnvelope ? attackCoefficient : releaseCoefficient;
    shapeEnvelope =
        SaturationCurves::orRest (shapeCoefficient * shapeEnvelope + (1.0f - shapeCoefficient) * shapeInput, 0.0f);
    shapeEnvelope = juce::jlimit (-shapeLimit, shapeLimit, shapeEnvelope);

    float shape = shapeEnvelope;
    if (s.transient)
        shape *= s.transientMultiplier;
    if (s.applyExponent && shape >= 0.0f && shape <= 1.0f)
        shape = std::pow (shape, s.exponent);

    feedback = SaturationCurves::orRest (feedbackPole.processSampleLP (shape), 0.0f);
    return shape;
}

inline float Transformer::blendSample (float x, float g, float feedbackBefore, float shape) const noexcept
{
    const auto& s = current;
    const float driven = x * g;
    const float feedbackTerm = std::abs (feedbackBefore) * s.feedbackBias;
    const float b = s.bias + (s.feedbackBiasOn ? feedbackTerm : 0.0f);

    const float clean = SaturationCurves::normalisedTanh (driven, s.drive, s.inverseTanhDrive);
    const float biased = SaturationCurves::normalisedTanh (driven + b, s.drive, s.inverseTanhDrive)
        - SaturationCurves::normalisedTanh (b, s.drive, s.inverseTanhDrive);

    const double shaped = static_cast<double> (biased) * static_cast<double> (shape)
        + (1.0 - static_cast<double> (shape)) * static_cast<double> (clean);
    return static_cast<float> (shaped / static_cast<double> (g));
}

inline float NonLinearBasic::tubeCurve (float h, float knee, float clipPositive, float clipNegative, float tubeGain,
                                        float inverseTanhTubeGain) noexcept
{
    float y;

    if (h > knee)
    {
        if (h > clipPositive)
            y = clipPositive;
        else
        {
            float u = h - knee;
            if (clipPositive > 1.0f)
                u /= clipPositive - knee;
            y = knee + (clipPositive - knee) * (1.5f * u - 0.5f * u * u * u);
        }
    }
    else if (h > 0.0f)
        y = h;
    else if (h < clipNegative)
        y = clipNegative;
    else
    {
        float m = h;
        if (clipNegative < -1.0f)
            m /= std::abs (clipNegative);
        y = std::abs (clipNegative) * SaturationCurves::normalisedTanh (m, tubeGain, inverseTanhTubeGain);
    }

    return -0.38f * y;
}

inline float NonLinearBasic::tube (float x, OnePole& pole) noexcept
{
    const auto& s = current;
    const float knee = s.smooth ? gridRamp.next() : s.grid;
    const float beta = s.smooth ? biasRamp.next() : s.bias;

    float e = (x * 1.6f) * 1.5f;

    if (e > 0.0f)
    {
        // Below the knee the expansion factor is its constant at exp (0) = 1.
        const double over = static_cast<double> (e - knee);
        const double factor = over > 0.0 ? 0.5451584 * std::exp (-0.3241584 * over) + 0.4473253 : 0.5451584 + 0.4473253;
        e = static_cast<float> (static_cast<double> (e) * factor);
    }

    const float lp = pole.processSampleLP (e);
    const float h = beta * std::min (lp, 0.0f) + e;

    return tubeCurve (h, knee, s.clipPositive, s.clipNegative, s.tubeGain, s.inverseTanhTubeGain);
}

inline float NonLinearBasic::processSample (float x) noexcept
{
    float g;
    float y = stages (x, g);
    finish (&y, &g, 1);
    return y;
}

inline float NonLinearBasic::stages (float x, float& gain) noexcept
{
    const float g = inputGain.next();
    gain = g;

    // A stage with no positive input gain has nothing to divide out: it is left out.
    if (! (g > 0.0f))
        return x;

    const float a = x * g * 7.161e-4f;
    const float y = tube (tube (a * 0.82f * 1.2f, firstPole) * 1000.0f, secondPole);
    return dcBlocker.DCBlocker::process (y);
}

inline void NonLinearBasic::finish (float* x, const float* gains, size_t n) const noexcept
{
    size_t i = 0;
    const float scale = current.outputScale, normaliser = current.outputNormaliser;

#if defined(__SSE2__)
    // Lane for lane the sample path's operations; the straight-line limit of a vanishing
    // scale is left to the sample loop.
    if (! (std::abs (scale) < SaturationCurves::linearDrive))
    {
        const __m128 k = _mm_set1_ps (scale), one = _mm_set1_ps (1.0f), norm = _mm_set1_ps (normaliser);
        const __m128 zero = _mm_setzero_ps();
        for (; i + 4 <= n; i += 4)
        {
            const __m128 y = _mm_loadu_ps (x + i);
            const __m128 g = _mm_loadu_ps (gains + i);
            const __m128 curved = _mm_mul_ps (_mm_mul_ps (SaturationCurves::tanh4 (_mm_mul_ps (k, y)), one), norm);
            const __m128 out = _mm_div_ps (curved, g);
            const __m128 kept = _mm_cmpgt_ps (g, zero);
            _mm_storeu_ps (x + i, _mm_or_ps (_mm_and_ps (kept, out), _mm_andnot_ps (kept, y)));
        }
    }
#endif

    for (; i < n; ++i)
        if (gains[i] > 0.0f)
            x[i] = SaturationCurves::normalisedTanh (x[i], scale, 1.0f) * normaliser / gains[i];
}

} // namespace ModellingDSP::ZentrivoDSP
