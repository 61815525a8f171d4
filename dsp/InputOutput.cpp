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

    if (left != nullptr && numSamples > 0)
    {
        // The loop is written once per case so the hot one (ballistic and publishing) has
        // no flag tests inside; an integer count exceeds the real hold limit exactly when
        // it exceeds its floor.
        const auto holdLimit = (long long) std::floor ((double) sampleRate * (double) holdSeconds);
        const bool joined = stereo && ! separate;
        const bool twoSides = stereo && separate;

        double eL = envLeft.state, eR = envRight.state;
        const double attackL = envLeft.attackCoef, releaseL = envLeft.releaseCoef;
        const double attackR = envRight.attackCoef, releaseR = envRight.releaseCoef;
        float pL = peakLeft, pR = peakRight;
        long long hL = holdCountLeft, hR = holdCountRight;

        for (size_t i = 0; i < numSamples; ++i)
        {
            const float a = joined ? std::abs ((left[i] + right[i]) * 0.5f) : std::abs (left[i]);
            const float b = twoSides ? std::abs (right[i]) : a;

            if (ballistic)
            {
                const double wa = a;
                eL = (eL - wa) * (wa > eL ? attackL : releaseL) + wa;
                if (twoSides)
                {
                    const double wb = b;
                    eR = (eR - wb) * (wb > eR ? attackR : releaseR) + wb;
                }
                else
                {
                    eR = eL;
                }
            }

            if (publish)
            {
                if (a > pL)
                {
                    pL = a;
                    hL = 0;
                }
                if (b > pR)
                {
                    pR = b;
                    hR = 0;
                }
            }

            if (ballistic)
            {
                if (++hL > holdLimit)
                    pL *= 0.75f;
                if (++hR > holdLimit)
                    pR *= 0.75f;
            }
        }

        envLeft.state = eL;
        envRight.state = eR;
        peakLeft = pL;
        peakRight = pR;
        holdCountLeft = (int) std::min<long long> (hL, std::numeric_limits<int>::max());
        holdCountRight = (int) std::min<long long> (hR, std::numeric_limits<int>::max());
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
