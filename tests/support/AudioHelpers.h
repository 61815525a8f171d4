/*
 * Test helpers for audio buffers: seeded noise for repeatable input, an exact bit-for-bit
 * comparison, and the largest per-sample difference between two arrays.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>

namespace calderwyn::test
{

/** Deterministic white noise in [-amplitude, amplitude]. */
inline void fillNoise (juce::AudioBuffer<float>& buffer, std::uint32_t seed = 1, float amplitude = 0.5f)
{
    // One generator feeds the channels in order, so channel 1 continues the sequence rather than
    // repeating channel 0.
    juce::Random random ((juce::int64) seed);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}

/** True when both buffers hold exactly the same bits in the first `channels` channels. */
inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels)
{
    if (a.getNumSamples() != b.getNumSamples())
        return false;
    // channels must not exceed either buffer's channel count. NaNs with equal bits compare
    // identical, while 0.0 and -0.0 differ.
    for (int ch = 0; ch < channels; ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples())
            != 0)
            return false;
    return true;
}

inline float maxAbsDifference (const float* a, const float* b, int n)
{
    // Starting at zero means n ≤ 0 returns 0.
    float m = 0.0f;
    for (int i = 0; i < n; ++i)
        m = std::max (m, std::abs (a[i] - b[i]));
    return m;
}

} // namespace calderwyn::test
