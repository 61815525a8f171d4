#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

namespace ModellingDSP::ZentrivoDSP
{

/** dB to linear gain; anything at or below -100 dB is silence. */
inline float decibelsToGain (float dB) noexcept
{
    return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f;
}

/** Linear gain to dB, floored at -100 dB. */
inline float gainToDecibels (float gain) noexcept
{
    return gain > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (gain)) : -100.0f;
}

/** Runs a gain stage with exactly the result of its process(), without the per-sample ramp
    when the gain holds still: at unity the block is left as it is, any other steady gain is
    one multiply per sample. */
inline void processGain (juce::dsp::Gain<float>& gain, const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (gain.isSmoothing())
    {
        auto copy = block;
        gain.process (juce::dsp::ProcessContextReplacing<float> (copy));
        return;
    }

    const float g = gain.getGainLinear();

    if (g != 1.0f)
        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
            juce::FloatVectorOperations::multiply (block.getChannelPointer (ch), g, (int) block.getNumSamples());
}

/** One-pole attack/release follower used by the meters and the compressors. */
struct BallisticEnvelope
{
    double attack = 0.01;   // ms
    double release = 100.0; // ms
    double sampleRate = 44100.0;
    double attackCoef = 0.0;
    double releaseCoef = 0.0;
    double state = 0.0;

    void setTimes (double attackMs, double releaseMs) noexcept
    {
        attack = attackMs;
        release = releaseMs;
    }

    /** Recomputes both coefficients for a new rate; a time of 0 becomes 0.0001 ms. */
    void recalculate (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        if (attack == 0.0)
            attack = 0.0001;
        if (release == 0.0)
            release = 0.0001;
        attackCoef = std::exp (-1.0 / (attack / 1000.0 * sampleRate));
        releaseCoef = std::exp (-1.0 / (sampleRate * release / 1000.0));
    }

    /** One step with a non-negative input. */
    double step (double w) noexcept
    {
        if (w > state)
            state = (state - w) * attackCoef + w;
        else
            state = (state - w) * releaseCoef + w;
        return state;
    }
};

/** Peak and ballistic level meter. The audio thread writes, the editor reads the published values. */
struct LEDMeter
{
    float sampleRate = 44100.0f;
    float peakLeft = 0.0f, peakRight = 0.0f;
    bool ballistic = false;
    int holdCountLeft = 0, holdCountRight = 0;
    float holdSeconds = 3.0f;
    std::atomic<float> outLeft { 0.0f }, outRight { 0.0f };
    std::atomic<float> envOutLeft { 0.0f }, envOutRight { 0.0f };
    BallisticEnvelope envLeft, envRight;

    /** The configuration the processor and the rack slots use. */
    void configureForRack() noexcept
    {
        envLeft.setTimes (1.0, 50.0);
        envRight.setTimes (1.0, 50.0);
        ballistic = true;
        holdSeconds = 1.3f;
    }

    /** Stores the rate and recomputes the envelopes; peaks, counters and states are kept. */
    void reset (float newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        envLeft.recalculate (newSampleRate);
        envRight.recalculate (newSampleRate);
    }

    /** Meters one block. Returns the right-hand envelope when publishing a ballistic meter, else 0. */
    float getGain (const juce::dsp::AudioBlock<float>& block, bool publish, bool separate) noexcept;
    float getGain (juce::dsp::ProcessContextReplacing<float> context, bool publish, bool separate) noexcept
    {
        return getGain (context.getOutputBlock(), publish, separate);
    }
};

/**
    Meters several ballistic, publishing `LEDMeter`s in one pass at the end of a round,
    with exactly the results of calling `getGain (block, true, separate)` on each.

    A meter's envelope is a chain of dependent double operations per sample, so one meter
    at a time leaves the processor waiting most of the time; stepping the envelopes of up
    to four meters side by side costs little more than one. `add` takes what the meter
    needs from the block at once (the rectified levels), so the block may change before
    `run`. A meter that is not ballistic, a block of another length than the round's or
    one past the prepared room is metered at once by `getGain` instead.

    `prepare` allocates; `begin`, `add` and `run` run on the audio thread and do not.
*/
class LEDMeterBatch
{
public:
    /** Room for `maxMeters` meters over blocks of up to `maxSamples` samples. */
    void prepare (int maxMeters, int maxSamples);

    /** Starts a round of blocks of `numSamples` samples; anything queued and not run is dropped. */
    void begin (size_t numSamples) noexcept;

    /** Queues `meter` for `block` (one or two channels are used, as getGain uses them). */
    void add (LEDMeter& meter, const juce::dsp::AudioBlock<float>& block, bool separate) noexcept;

    /** Meters and publishes everything queued since `begin`. */
    void run() noexcept;

    static constexpr int metersPerGroup = 4;
    static constexpr int lanesPerGroup = metersPerGroup * 2;

private:
    struct Entry
    {
        LEDMeter* meter = nullptr;
        bool twoSides = false;
    };

    template <int numMeters> void runGroup (const Entry* group, const float* levels) noexcept;

    std::vector<Entry> entries;
    std::vector<float> levels; ///< per group: numSamples frames of lanesPerGroup levels
    size_t capacitySamples = 0, length = 0;
    int queued = 0;
};

/** A per-channel gate that is transparent at its fixed -150 dB threshold. */
struct OneKnobGate
{
    float thresholdDb = -150.0f;

    bool isTransparent() const noexcept { return thresholdDb <= -149.0f; }
    float process (float x) const noexcept { return x; }
};

/** Input gain, (transparent) gate and output gain around the rack. */
class InputOutputGate
{
public:
    InputOutputGate();

    void prepare (const juce::dsp::ProcessSpec& spec);
    void processIn (const juce::dsp::AudioBlock<float>& block, bool gateOn) noexcept;
    void processOut (const juce::dsp::AudioBlock<float>& block) noexcept;

    void setInputGainDecibels (float dB) noexcept { inputGain.setGainLinear (decibelsToGain (dB)); }
    void setOutputGainDecibels (float dB) noexcept { outputGain.setGainLinear (decibelsToGain (dB)); }

    juce::dsp::Gain<float> inputGain, outputGain;
    OneKnobGate gates[2];
};

} // namespace ModellingDSP::ZentrivoDSP
