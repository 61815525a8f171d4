// The level meter and the ballistic envelope against their closed forms.
#include "dsp/InputOutput.h"

#include <gtest/gtest.h>

using namespace ModellingDSP::ZentrivoDSP;

TEST (BallisticEnvelope, StepResponseReaches63PercentAfterOneTimeConstant)
{
    BallisticEnvelope env;
    env.setTimes (10.0, 100.0);
    env.recalculate (48000.0);
    for (int i = 0; i < 480; ++i)
        env.step (1.0);
    EXPECT_NEAR (env.state, 1.0 - std::exp (-1.0), 1e-9);
    for (int i = 0; i < 4800; ++i)
        env.step (0.0);
    EXPECT_NEAR (env.state, (1.0 - std::exp (-1.0)) * std::exp (-1.0), 1e-9);

    BallisticEnvelope instant;
    instant.setTimes (0.0, 0.0);
    instant.recalculate (44100.0);
    EXPECT_EQ (instant.attack, 0.0001);
    instant.step (0.8);
    EXPECT_NEAR (instant.state, 0.8, 1e-12);
}

TEST (LEDMeter, EmptyBlockPublishesHeldPeaksAndSilentEnvelopes)
{
    juce::AudioBuffer<float> empty (2, 0);
    juce::dsp::AudioBlock<float> block (empty);

    LEDMeter plain;
    plain.peakLeft = 0.7f;
    plain.peakRight = 0.6f;
    EXPECT_EQ (plain.getGain (block, true, true), 0.0f);
    EXPECT_EQ (plain.outLeft.load(), 0.0f); // cleared first when not ballistic
    EXPECT_EQ (plain.outRight.load(), 0.0f);

    LEDMeter held;
    held.configureForRack();
    held.reset (48000.0f);
    held.peakLeft = 0.7f;
    held.peakRight = 0.6f;
    EXPECT_EQ (held.getGain (block, true, true), 0.0f);
    EXPECT_EQ (held.outLeft.load(), 0.7f);
    EXPECT_EQ (held.outRight.load(), 0.6f);
    EXPECT_EQ (held.envOutLeft.load(), 0.0f);
}

TEST (LEDMeter, PeaksHoldThenDecayByAQuarterPerSample)
{
    LEDMeter meter;
    meter.configureForRack();
    meter.holdSeconds = 1.25f;
    meter.reset (1000.0f); // hold = 1250 samples
    juce::AudioBuffer<float> buffer (2, 1);
    buffer.setSample (0, 0, -0.8f);
    buffer.setSample (1, 0, 0.4f);
    juce::dsp::AudioBlock<float> one (buffer);
    meter.getGain (one, true, true);
    EXPECT_EQ (meter.outLeft.load(), 0.8f);
    EXPECT_EQ (meter.outRight.load(), 0.4f);

    juce::AudioBuffer<float> silence (2, 1249);
    silence.clear();
    juce::dsp::AudioBlock<float> hold (silence);
    meter.getGain (hold, true, true);
    EXPECT_EQ (meter.outLeft.load(), 0.8f); // 1250 samples since the peak: still held

    juce::AudioBuffer<float> two (2, 2);
    two.clear();
    juce::dsp::AudioBlock<float> decay (two);
    meter.getGain (decay, true, true);
    EXPECT_FLOAT_EQ (meter.outLeft.load(), 0.8f * 0.75f * 0.75f);
}

TEST (LEDMeter, JoinedMeteringUsesTheMidSignal)
{
    LEDMeter meter;
    juce::AudioBuffer<float> buffer (2, 2);
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, -1.0f);
    buffer.setSample (0, 1, 0.5f);
    buffer.setSample (1, 1, 0.3f);
    juce::dsp::AudioBlock<float> block (buffer);
    meter.getGain (block, true, false);
    EXPECT_FLOAT_EQ (meter.outLeft.load(), 0.4f);
    EXPECT_FLOAT_EQ (meter.outRight.load(), 0.4f);
}

TEST (InputOutputGate, UnityGainsWithTheGateOnReturnTheBlockBitForBit)
{
    InputOutputGate stage;
    stage.prepare ({ 44100.0, 256, 2 });
    juce::AudioBuffer<float> buffer (2, 256);
    juce::Random random (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    juce::AudioBuffer<float> copy (buffer);
    juce::dsp::AudioBlock<float> block (buffer);
    stage.processIn (block, true);
    stage.processOut (block);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (buffer.getReadPointer (ch), copy.getReadPointer (ch), 256 * sizeof (float)), 0);
}
