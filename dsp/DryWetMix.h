#pragma once

#include <juce_dsp/juce_dsp.h>

namespace ModellingDSP::ZentrivoDSP
{

/**
    A linear dry/wet blend for modules without latency: wet = wet w + dry (1 - w), the
    proportion w ramped linearly over 50 ms when it moves. It gives what the framework's
    mixer gives with its linear rule and no wet latency (the same products in the same
    order) without the mixer's delay line, and does nothing while the proportion rests at 1.

    Audio thread only after prepare().
*/
class DryWetMix
{
public:
    static constexpr double rampSeconds = 0.05;

    void prepare (double sampleRate) noexcept
    {
        wet.reset (sampleRate > 0.0 ? sampleRate : 44100.0, rampSeconds);
        wet.setCurrentAndTargetValue (wet.getTargetValue());
    }

    /** The proportion, 0 … 1, reached over the ramp. */
    void setWetProportion (float w) noexcept { wet.setTargetValue (juce::jlimit (0.0f, 1.0f, w)); }

    /** Jumps to the target. */
    void reset() noexcept { wet.setCurrentAndTargetValue (wet.getTargetValue()); }

    /** True while the dry signal is needed at all. */
    bool needsDry() const noexcept { return wet.isSmoothing() || wet.getTargetValue() != 1.0f; }

    /** Blends `dry` into `wetBlock` (same channels and length) in place. */
    void mix (const juce::dsp::AudioBlock<const float>& dry, juce::dsp::AudioBlock<float>& wetBlock) noexcept
    {
        const auto channels = juce::jmin (dry.getNumChannels(), wetBlock.getNumChannels());
        const auto n = juce::jmin (dry.getNumSamples(), wetBlock.getNumSamples());

        if (! wet.isSmoothing())
        {
            const float w = wet.getTargetValue();
            if (w == 1.0f)
                return;
            for (size_t ch = 0; ch < channels; ++ch)
            {
                auto* out = wetBlock.getChannelPointer (ch);
                juce::FloatVectorOperations::multiply (out, w, (int) n);
                juce::FloatVectorOperations::addWithMultiply (out, dry.getChannelPointer (ch), 1.0f - w, (int) n);
            }
            return;
        }

        // Ramping: one proportion per sample, shared by every channel.
        auto* out0 = wetBlock.getChannelPointer (0);
        auto* out1 = channels > 1 ? wetBlock.getChannelPointer (1) : nullptr;
        const auto* dry0 = dry.getChannelPointer (0);
        const auto* dry1 = channels > 1 ? dry.getChannelPointer (1) : nullptr;
        for (size_t i = 0; i < n; ++i)
        {
            const float w = wet.getNextValue();
            out0[i] = out0[i] * w + dry0[i] * (1.0f - w);
            if (out1 != nullptr)
                out1[i] = out1[i] * w + dry1[i] * (1.0f - w);
        }
    }

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wet { 1.0f };
};

} // namespace ModellingDSP::ZentrivoDSP
