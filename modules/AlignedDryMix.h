#pragma once

#include "dsp/DryWetMix.h"

#include <juce_dsp/juce_dsp.h>

namespace ViduZuvodari2
{

/**
    The dry/wet blend of a module whose wet path runs through the oversampler: the dry copy is
    delayed by the oversampler's exact (fractional) latency with the same linear interpolation
    as the oversampler's bypass delay, so dry and wet meet in time. Mix 0 then gives what power
    off gives, sample for sample, and the output never arrives earlier than the latency the
    module reports.

    keepDry() before the module works on a block (the block as it entered the module),
    finish() after it with the latency the oversampler has now: a change of factor takes the
    new length at the block of the switch. Blocks have at most two channels and at most the
    prepared length. prepare() allocates (message thread); the rest belongs to the audio thread.
*/
class AlignedDryMix
{
public:
    /** Longer than the largest oversampling latency (about 75 samples at 32x). */
    static constexpr int maximumDelay = 256;

    void prepare (double sampleRate, juce::uint32 maximumBlock, float latency)
    {
        const auto block = juce::jmax<juce::uint32> (1, maximumBlock);
        dry.setSize (2, (int) block, false, false, true);
        mixer.prepare (sampleRate);
        delay.prepare ({ sampleRate > 0.0 ? sampleRate : 44100.0, block, 2 });
        delay.reset();
        currentLatency = usable (latency);
        delay.setDelay (currentLatency);
    }

    void setMixPercent (float percent) noexcept { mixer.setWetProportion (percent / 100.0f); }

    /** The blend starts at its target instead of ramping to it. */
    void jumpToTarget() noexcept { mixer.reset(); }

    /** Keeps the block as it is now: the blend needs it, or the delay must keep its history. */
    void keepDry (const juce::dsp::AudioBlock<float>& audio) noexcept
    {
        dryKept = mixer.needsDry() || currentLatency > 0.0f;
        if (dryKept)
            dryBlock (audio).copyFrom (audio);
    }

    /** Delays the kept block by `latency` and blends it into `audio`. */
    void finish (juce::dsp::AudioBlock<float>& audio, float latency) noexcept
    {
        latency = usable (latency);
        if (latency != currentLatency)
        {
            currentLatency = latency;
            delay.setDelay (latency);
        }

        if (! dryKept)
            return;

        auto kept = dryBlock (audio);
        if (currentLatency > 0.0f)
        {
            for (size_t ch = 0; ch < kept.getNumChannels(); ++ch)
            {
                auto* samples = kept.getChannelPointer (ch);
                for (size_t i = 0; i < kept.getNumSamples(); ++i)
                {
                    delay.pushSample ((int) ch, samples[i]);
                    samples[i] = delay.popSample ((int) ch);
                }
            }
        }

        if (mixer.needsDry())
            mixer.mix (juce::dsp::AudioBlock<const float> (kept), audio);
    }

    float getDelay() const noexcept { return currentLatency; }

private:
    static float usable (float latency) noexcept
    {
        return latency > 0.0f ? juce::jmin (latency, (float) (maximumDelay - 2)) : 0.0f;
    }

    juce::dsp::AudioBlock<float> dryBlock (const juce::dsp::AudioBlock<float>& audio) noexcept
    {
        return juce::dsp::AudioBlock<float> (dry)
            .getSubBlock (0, audio.getNumSamples())
            .getSubsetChannelBlock (0, juce::jmin<size_t> (2, audio.getNumChannels()));
    }

    ModellingDSP::ZentrivoDSP::DryWetMix mixer;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> delay { maximumDelay };
    juce::AudioBuffer<float> dry;
    float currentLatency = 0.0f;
    bool dryKept = false;
};

} // namespace ViduZuvodari2
