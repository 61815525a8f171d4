// The level meter and the ballistic envelope against their closed forms.
#include "dsp/InputOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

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
    held.envLeft.state = 0.3;
    held.envRight.state = 0.2;
    EXPECT_EQ (held.getGain (block, true, true), 0.0f);
    EXPECT_EQ (held.outLeft.load(), 0.7f);
    EXPECT_EQ (held.outRight.load(), 0.6f);
    EXPECT_EQ (held.envOutLeft.load(), 0.0f);
    EXPECT_EQ (held.envOutRight.load(), 0.0f);
    EXPECT_EQ (held.envLeft.state, 0.3); // kept for the next block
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

namespace
{
/** Everything a meter keeps and publishes, for exact comparisons. */
struct MeterSnapshot
{
    float out[4];
    double env[2];
    float peak[2];
    int hold[2];

    explicit MeterSnapshot (const LEDMeter& m)
        : out { m.outLeft.load(), m.outRight.load(), m.envOutLeft.load(), m.envOutRight.load() },
          env { m.envLeft.state, m.envRight.state },
          peak { m.peakLeft, m.peakRight },
          hold { m.holdCountLeft, m.holdCountRight }
    {
    }

    bool operator== (const MeterSnapshot& o) const { return std::memcmp (this, &o, sizeof (*this)) == 0; }
};

/** How a meter looks at its block: channels and the separate flag. */
struct MeterShape
{
    int channels;
    bool separate;
};

void makeRackMeter (LEDMeter& m, float rate)
{
    m.configureForRack();
    m.holdSeconds = 0.05f; // short, so that held peaks fall inside the test
    m.reset (rate);
}

/** A block whose level changes from round to round and meter to meter, with silences. */
void fillRound (juce::AudioBuffer<float>& b, int round, int meter)
{
    juce::Random random ((juce::int64) (round * 131 + meter * 7 + 1));
    const float level = (round + meter) % 4 == 3 ? 0.0f : 0.2f + 0.25f * (float) ((round + meter) % 4);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f) * (ch == 1 ? 0.5f : 1.0f));
}
} // namespace

TEST (LEDMeterBatch, GivesExactlyWhatMeteringEachBlockInTurnGives)
{
    // Stepping meters side by side must not change what any of them shows: every published
    // value, envelope, peak and hold count equals that of calling getGain on each block.
    const std::vector<MeterShape> shapes = { { 2, true }, { 2, false }, { 1, false }, { 1, true }, { 2, false },
                                             { 2, true }, { 2, false }, { 1, false }, { 2, false } };

    for (size_t count = 1; count <= shapes.size(); ++count)
    {
        const float rate = 48000.0f;
        std::vector<LEDMeter> batched (count), alone (count);
        for (size_t m = 0; m < count; ++m)
        {
            makeRackMeter (batched[m], rate);
            makeRackMeter (alone[m], rate);
        }

        LEDMeterBatch batch;
        batch.prepare ((int) count, 700);

        for (int round = 0; round < 30; ++round)
        {
            const int length = round % 3 == 0 ? 700 : 1 + (round * 37) % 600;
            batch.begin ((size_t) length);

            for (size_t m = 0; m < count; ++m)
            {
                juce::AudioBuffer<float> b (shapes[m].channels, length);
                fillRound (b, round, (int) m);
                juce::dsp::AudioBlock<float> block (b);
                // Now and then a meter changes how it looks at its block, so that its
                // two sides part and join again.
                const bool separate = shapes[m].separate != (round % 5 == 4);
                alone[m].getGain (block, true, separate);
                batch.add (batched[m], block, separate);
                b.clear(); // the batch took what it needs when the meter was added
            }

            batch.run();

            for (size_t m = 0; m < count; ++m)
                ASSERT_TRUE (MeterSnapshot (batched[m]) == MeterSnapshot (alone[m]))
                    << count << " meters, meter " << m << ", round " << round;
        }
    }
}

TEST (LEDMeterBatch, MetersAtOnceWhatItCannotQueue)
{
    // Not ballistic, a block of another length, and one meter past the prepared room are
    // each metered when added, with getGain's results.
    LEDMeter plain, other, extra, queued;
    LEDMeter plainRef, otherRef, extraRef, queuedRef;
    for (auto* m : { &other, &extra, &queued, &otherRef, &extraRef, &queuedRef })
        makeRackMeter (*m, 44100.0f);

    juce::AudioBuffer<float> a (2, 256), b (2, 100);
    fillRound (a, 1, 0);
    fillRound (b, 2, 1);
    juce::dsp::AudioBlock<float> blockA (a), blockB (b);

    LEDMeterBatch batch;
    batch.prepare (1, 256);
    batch.begin (256);
    batch.add (queued, blockA, false);
    batch.add (plain, blockA, true);
    batch.add (other, blockB, true);
    batch.add (extra, blockA, true);

    plainRef.getGain (blockA, true, true);
    otherRef.getGain (blockB, true, true);
    extraRef.getGain (blockA, true, true);
    EXPECT_TRUE (MeterSnapshot (plain) == MeterSnapshot (plainRef));
    EXPECT_TRUE (MeterSnapshot (other) == MeterSnapshot (otherRef));
    EXPECT_TRUE (MeterSnapshot (extra) == MeterSnapshot (extraRef));

    EXPECT_EQ (queued.outLeft.load(), 0.0f); // still waiting for run()
    batch.run();
    queuedRef.getGain (blockA, true, false);
    EXPECT_TRUE (MeterSnapshot (queued) == MeterSnapshot (queuedRef));
}

TEST (LEDMeter, RecoversFromANonFiniteBlock)
{
    // A NaN or an Inf reaching the ballistic envelope would stay there for good; the meter
    // restarts that envelope from silence and shows the next block normally.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        for (bool batched : { false, true })
        {
            LEDMeter meter;
            makeRackMeter (meter, 48000.0f);
            LEDMeterBatch batch;
            batch.prepare (1, 64);

            const auto meterBlock = [&] (juce::AudioBuffer<float>& b)
            {
                juce::dsp::AudioBlock<float> block (b);
                if (batched)
                {
                    batch.begin ((size_t) b.getNumSamples());
                    batch.add (meter, block, true);
                    batch.run();
                }
                else
                {
                    meter.getGain (block, true, true);
                }
            };

            juce::AudioBuffer<float> burst (2, 64);
            burst.clear();
            burst.setSample (0, 10, bad);
            burst.setSample (1, 20, bad);
            meterBlock (burst);

            juce::AudioBuffer<float> tone (2, 64);
            for (int i = 0; i < 64; ++i)
                tone.setSample (0, i, 0.5f), tone.setSample (1, i, 0.5f);
            for (int k = 0; k < 100; ++k)
                meterBlock (tone);

            EXPECT_TRUE (std::isfinite (meter.envOutLeft.load())) << bad << (batched ? " batched" : "");
            EXPECT_TRUE (std::isfinite (meter.envOutRight.load()));
            EXPECT_NEAR (meter.envOutLeft.load(), 0.5f, 1.0e-3f);
        }
    }
}
