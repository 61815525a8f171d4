#pragma once

#include "dsp/DryWetMix.h"
#include "dsp/InputOutput.h"

#include <juce_dsp/juce_dsp.h>

namespace ViduZuvodari2
{

/**
    The output end several modules share: a level ramped over its ramp time, then a linear
    dry/wet blend against the signal as it entered the module. keepDry() before the module
    works on a block, finish() after it. Blocks have at most two channels and at most the
    prepared length.

    prepare() allocates (message thread); everything else belongs to the audio thread.
*/
class LevelAndMix
{
public:
    explicit LevelAndMix (double levelRampSeconds)
        : rampSeconds (levelRampSeconds)
    {
        level.setGainLinear (1.0f);
        level.setRampDurationSeconds (rampSeconds);
    }

    void prepare (double sampleRate, juce::uint32 maximumBlock)
    {
        const auto block = juce::jmax<juce::uint32> (1, maximumBlock);
        dry.setSize (2, (int) block, false, false, true);
        mixer.prepare (sampleRate);
        level.prepare ({ sampleRate, block, 2 });
        level.setRampDurationSeconds (rampSeconds);
    }

    void setLevelDecibels (float dB) noexcept { level.setGainLinear (ModellingDSP::ZentrivoDSP::decibelsToGain (dB)); }
    void setMixPercent (float percent) noexcept { mixer.setWetProportion (percent / 100.0f); }

    /** Level and blend start at their targets instead of ramping to them. */
    void jumpToTargets() noexcept
    {
        level.reset();
        mixer.reset();
    }

    /** Keeps the block as it is now when the blend will need it. */
    void keepDry (const juce::dsp::AudioBlock<float>& audio) noexcept
    {
        dryKept = mixer.needsDry();
        if (dryKept)
            dryBlock (audio).copyFrom (audio);
    }

    /** The level, then the blend with what keepDry() kept. */
    void finish (juce::dsp::AudioBlock<float>& audio) noexcept
    {
        ModellingDSP::ZentrivoDSP::processGain (level, audio);
        if (dryKept)
            mixer.mix (juce::dsp::AudioBlock<const float> (dryBlock (audio)), audio);
    }

private:
    juce::dsp::AudioBlock<float> dryBlock (const juce::dsp::AudioBlock<float>& audio) noexcept
    {
        return juce::dsp::AudioBlock<float> (dry)
            .getSubBlock (0, audio.getNumSamples())
            .getSubsetChannelBlock (0, audio.getNumChannels());
    }

    const double rampSeconds;
    juce::dsp::Gain<float> level;
    ModellingDSP::ZentrivoDSP::DryWetMix mixer;
    juce::AudioBuffer<float> dry;
    bool dryKept = false;
};

} // namespace ViduZuvodari2
