#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace ModellingDSP::ZentrivoDSP
{

/**
    The fade that hides a change of a module's fixed filter network: the output ramps
    linearly down to silence, the network is changed at the silent sample, the output stays
    silent for a hold (the samples the changed network's first output needs to come through
    a section with latency, such as an oversampler) and ramps linearly back up.

    A ramp takes floor (0.08 fs) samples (0.08 in single precision, the product in double:
    3527 at 44.1 kHz). The gain is kept in double precision and the last step of a ramp lands
    exactly on its target, so the envelope is k / steps to within rounding.

    The owner drives it at block boundaries: fadeOut() when a change is wanted,
    silentSampleWithin() tells where in the coming block the gain reaches 0 (so the owner can
    change its network at exactly that sample), and process() applies the envelope after the
    owner's other stages. Everything belongs to one thread (the audio thread), except
    prepare(), which runs while no audio does. Nothing allocates.
*/
class QuickSwitch
{
public:
    /** The ramp length at a rate: floor (0.08f * fs) in double, at least one step. */
    static int stepsForRate (double sampleRate) noexcept
    {
        const double steps = std::floor ((double) 0.08f * sampleRate);
        return steps >= 1.0 ? (int) std::min (steps, 1.0e8) : 1;
    }

    /** A new rate: the ramp length for it, and the gain back at rest (1, no ramp). */
    void prepare (double sampleRate) noexcept
    {
        stepsPerRamp = stepsForRate (sampleRate);
        settle();
    }

    /** Gain 1, no ramp, no hold. */
    void settle() noexcept
    {
        current = target = 1.0;
        step = 0.0;
        remaining = hold = 0;
    }

    /** Starts the ramp down from the present gain, unless one is already going down. */
    void fadeOut() noexcept
    {
        if (target == 0.0)
            return;

        target = 0.0;
        hold = 0;
        remaining = stepsPerRamp;
        step = -current / (double) stepsPerRamp;
    }

    /** True while the gain is exactly 0 on its way back up (holding, or its first step not
        taken yet): the network may change before the next sample. */
    bool isSilent() const noexcept { return current == 0.0 && target != 0.0; }

    /** Starts the way back up from silence: holdSamples samples at 0, then the ramp. */
    void fadeInAfter (int holdSamples) noexcept
    {
        current = 0.0;
        target = 1.0;
        hold = std::max (0, holdSamples);
        remaining = stepsPerRamp;
        step = 1.0 / (double) stepsPerRamp;
    }

    /** The index of the sample in the next numSamples at which the ramp down reaches 0, or -1. */
    int silentSampleWithin (size_t numSamples) const noexcept
    {
        if (target != 0.0 || remaining <= 0)
            return -1;
        return (size_t) (remaining - 1) < numSamples ? remaining - 1 : -1;
    }

    /** True while the gain is not resting at 1. */
    bool isActive() const noexcept { return remaining > 0 || hold > 0 || current != 1.0; }

    /** Multiplies channels 0 and 1 (when the block has them) by the envelope, sample by sample.
        At the silent sample the way back up starts, with holdSamples of silence first. */
    void process (const juce::dsp::AudioBlock<float>& block, int holdSamples) noexcept
    {
        if (! isActive())
            return;

        const auto numSamples = block.getNumSamples();
        const auto numChannels = block.getNumChannels();
        float* left = numChannels > 0 ? block.getChannelPointer (0) : nullptr;
        float* right = numChannels > 1 ? block.getChannelPointer (1) : nullptr;

        for (size_t i = 0; i < numSamples; ++i)
        {
            if (hold > 0)
                --hold;
            else if (remaining > 0)
                current = --remaining == 0 ? target : current + step;

            const float g = (float) current;
            if (left != nullptr)
                left[i] *= g;
            if (right != nullptr)
                right[i] *= g;

            if (current == 0.0 && target == 0.0)
                fadeInAfter (holdSamples);
        }
    }

    double getGain() const noexcept { return current; }
    int getStepsPerRamp() const noexcept { return stepsPerRamp; }

private:
    double current = 1.0, target = 1.0, step = 0.0;
    int remaining = 0, hold = 0;
    int stepsPerRamp = 3527;
};

} // namespace ModellingDSP::ZentrivoDSP
