// The host's bypass (VST3 "Bypass", LV2 "enabled"): the input comes out as late as the rack
// reports, so the host's delay compensation keeps the track in time, and switching fades
// instead of stepping. Expectations: a bypassed rack is exactly the input delayed by its
// latency; around a switch no sample moves further than a sine's own slope allows.
#include "support/AllocationTrap.h"
#include "support/ProcessorFixture.h"

#include <cmath>

using namespace calderwyn::test;

namespace
{
constexpr int latency = 37;

class HostBypassTest : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        prepare (48000.0, 256);
        ViduZuvodari2::GearRegistry::addExtraModule ("TestDelay" + juce::String (latency),
                                                     [] { return std::make_unique<DelayGainModule> (latency); });
        slot (2).setGear ("TestDelay" + juce::String (latency), nullptr, false);
        settle();
        setModuleValue (2, "gain", -12.0f);
        settle();
        ASSERT_EQ (processor->getLatencySamples(), latency);
    }

    /** Processes `buffer` in blocks of 256, bypassed from frame `from` on (never when < 0). */
    void render (juce::AudioBuffer<float>& buffer, int from)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += 256)
        {
            const int n = std::min (256, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            if (from >= 0 && start >= from)
                processor->processBlockBypassed (view, midi);
            else
                run (view);
        }
    }

    static juce::AudioBuffer<float> sine (int channels, int frames)
    {
        juce::AudioBuffer<float> b (channels, frames);
        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < frames; ++n)
                b.setSample (ch, n, 0.5f * (float) std::sin (2.0 * 3.141592653589793 * 100.0 * n / 48000.0));
        return b;
    }

    static float largestStep (const juce::AudioBuffer<float>& b, int channel, int from, int to)
    {
        float worst = 0.0f;
        for (int n = std::max (1, from); n < to; ++n)
            worst = std::max (worst, std::abs (b.getSample (channel, n) - b.getSample (channel, n - 1)));
        return worst;
    }
};
} // namespace

TEST_F (HostBypassTest, BypassedRackIsTheInputDelayedByItsLatency)
{
    juce::AudioBuffer<float> input (2, 48000);
    fillNoise (input, 3);
    juce::AudioBuffer<float> output (input);
    render (output, 0);

    // After the 20 ms fade, sample for sample.
    const int settled = 2048;
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (maxAbsDifference (output.getReadPointer (ch) + settled,
                                     input.getReadPointer (ch) + settled - latency, 48000 - settled),
                   0.0f);
    EXPECT_EQ (processor->getLatencySamples(), latency);
}

TEST_F (HostBypassTest, SwitchingFadesInsteadOfStepping)
{
    // A 100 Hz sine moves at most 0.0066 per sample; bypass on at 0.25 s and off at 0.5 s.
    const float slope = 0.5f * 2.0f * 3.1415927f * 100.0f / 48000.0f;
    auto buffer = sine (2, 48000);
    for (int start = 0; start < 48000; start += 256)
    {
        const int n = std::min (256, 48000 - start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, n);
        if (start >= 12032 && start < 24064)
            processor->processBlockBypassed (view, midi);
        else
            run (view);
    }
    EXPECT_LT (largestStep (buffer, 0, 2048, 48000), slope * 1.1f);
    EXPECT_LT (largestStep (buffer, 1, 2048, 48000), slope * 1.1f);

    // Bypassed, the level is the input's; processed, the module's -12 dB.
    EXPECT_NEAR (buffer.getMagnitude (0, 20000, 2400), 0.5f, 0.01f);
    EXPECT_NEAR (buffer.getMagnitude (0, 40000, 2400), 0.5f * std::pow (10.0f, -12.0f / 20.0f), 0.01f);
}

TEST_F (HostBypassTest, BypassAllocatesNothing)
{
    juce::AudioBuffer<float> buffer (2, 4096);
    fillNoise (buffer, 5);
    {
        AllocationTrap trap;
        render (buffer, 1024);
        EXPECT_EQ (trap.count(), 0);
    }
}

TEST_F (HostBypassTest, MonoInputToStereoOutputBypassedCarriesTheInputOnBothSides)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor->setBusesLayout (layout));
    prepare (48000.0, 256);
    settle();

    juce::AudioBuffer<float> buffer (2, 8192);
    fillNoise (buffer, 11);
    buffer.clear (1, 0, 8192);
    juce::AudioBuffer<float> input (buffer);
    render (buffer, 0);
    const int settled = 2048;
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (maxAbsDifference (buffer.getReadPointer (ch) + settled, input.getReadPointer (0) + settled - latency,
                                     8192 - settled),
                   0.0f)
            << ch;
}
