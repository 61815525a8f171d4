#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>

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
