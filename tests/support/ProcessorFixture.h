#pragma once

#include "core/PluginProcessorCalderwyn.h"
#include "support/AudioHelpers.h"
#include "support/TestModules.h"

#include <gtest/gtest.h>

namespace calderwyn::test
{

/** A processor with the test modules registered, and helpers to drive it like a host. */
/** Removes the data folders a previous test left in the private HOME (settings included). */
struct FreshDataFolders
{
    FreshDataFolders()
    {
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Zentrivo").deleteRecursively();
    }
};

class ProcessorFixture : public ::testing::Test
{
protected:
    FreshDataFolders freshFolders;
    RegisterTestModules registration;
    std::unique_ptr<ViduZuvodari2AudioProcessor> processor = std::make_unique<ViduZuvodari2AudioProcessor>();
    juce::MidiBuffer midi;
    double sampleRate = 48000.0;
    int blockSize = 512;

    void prepare (double rate = 48000.0, int block = 512)
    {
        sampleRate = rate;
        blockSize = block;
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
    }

    void run (juce::AudioBuffer<float>& buffer) { processor->processBlock (buffer, midi); }

    /** Channels of the host buffer: the larger of all inputs and all outputs. */
    int channels() const
    {
        return std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    }

    /** Runs `seconds` of silence in prepared-size blocks (lets swaps, fades and ramps finish). */
    void settle (double seconds = 0.3)
    {
        juce::AudioBuffer<float> silence (channels(), blockSize);
        for (int done = 0; done < (int) (seconds * sampleRate); done += blockSize)
        {
            silence.clear();
            run (silence);
        }
    }

    ViduZuvodari2::GearManager& slot (int i) { return *processor->getRack()[i]; }

    /** Sets a parameter of an owner in its own units, as a control would. */
    static void setValue (ZentrivoGUI::ParameterManager& pm, const juce::String& id, float value)
    {
        auto* p = pm.state.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    static float getValue (ZentrivoGUI::ParameterManager& pm, const juce::String& id)
    {
        return pm.state.getRawParameterValue (id)->load();
    }

    void setModuleValue (int slotIndex, const juce::String& id, float value)
    {
        auto* pm = slot (slotIndex).getParameterManager();
        ASSERT_NE (pm, nullptr);
        setValue (*pm, id, value);
    }

    DelayGainModule* testModule (int slotIndex)
    {
        return dynamic_cast<DelayGainModule*> (slot (slotIndex).getCurrent());
    }

    juce::MemoryBlock saveState()
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }
};

} // namespace calderwyn::test
