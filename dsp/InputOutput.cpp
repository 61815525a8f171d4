#include "dsp/InputOutput.h"

namespace ModellingDSP::ZentrivoDSP
{

float LEDMeter::getGain (const juce::dsp::AudioBlock<float>& block, bool publish, bool separate) noexcept
{
    if (! ballistic)
    {
        peakLeft = 0.0f;
        peakRight = 0.0f;
    }

    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();
    const bool stereo = numChannels >= 2;
    const float* left = numChannels > 0 ? block.getChannelPointer (0) : nullptr;
    const float* right = stereo ? block.getChannelPointer (1) : nullptr;
    const auto holdLimit = (double) sampleRate * (double) holdSeconds;

    for (size_t i = 0; left != nullptr && i < numSamples; ++i)
    {
        float s = left[i];
        if (stereo && ! separate)
            s = (left[i] + right[i]) * 0.5f;

        const float a = std::abs (s);
        const float b = (separate && stereo) ? std::abs (right[i]) : a;

        if (ballistic)
        {
            envLeft.step (a);
            if (separate && stereo)
                envRight.step (b);
            else
                envRight.state = envLeft.state;
        }

        if (publish)
        {
            if (a > peakLeft)
            {
                peakLeft = a;
                holdCountLeft = 0;
            }
            if (b > peakRight)
            {
                peakRight = b;
                holdCountRight = 0;
            }
        }

        if (ballistic)
        {
            if (++holdCountLeft > holdLimit)
                peakLeft *= 0.75f;
            if (++holdCountRight > holdLimit)
                peakRight *= 0.75f;
        }
    }

    if (publish)
    {
        outLeft.store (peakLeft, std::memory_order_relaxed);
        outRight.store (peakRight, std::memory_order_relaxed);
        if (ballistic)
        {
            envOutLeft.store ((float) envLeft.state, std::memory_order_relaxed);
            envOutRight.store ((float) envRight.state, std::memory_order_relaxed);
        }
    }

    return (publish && ballistic) ? (float) envRight.state : 0.0f;
}

InputOutputGate::InputOutputGate()
{
    inputGain.setGainLinear (1.0f);
    outputGain.setGainLinear (1.0f);
}

void InputOutputGate::prepare (const juce::dsp::ProcessSpec& spec)
{
    inputGain.prepare (spec);
    outputGain.prepare (spec);
    // Gain::reset() makes the current value jump to the target after prepare.
    inputGain.setRampDurationSeconds (0.2);
    outputGain.setRampDurationSeconds (0.2);
    inputGain.reset();
    outputGain.reset();
}

void InputOutputGate::processIn (const juce::dsp::AudioBlock<float>& block, bool gateOn) noexcept
{
    if (gateOn)
    {
        for (size_t ch = 0; ch < std::min<size_t> (block.getNumChannels(), 2); ++ch)
        {
            auto& gate = gates[ch];
            if (gate.isTransparent())
                continue;
            auto* data = block.getChannelPointer (ch);
            for (size_t i = 0; i < block.getNumSamples(); ++i)
                data[i] = gate.process (data[i]);
        }
    }

    auto copy = block;
    inputGain.process (juce::dsp::ProcessContextReplacing<float> (copy));
}

void InputOutputGate::processOut (const juce::dsp::AudioBlock<float>& block) noexcept
{
    auto copy = block;
    outputGain.process (juce::dsp::ProcessContextReplacing<float> (copy));
}

} // namespace ModellingDSP::ZentrivoDSP
