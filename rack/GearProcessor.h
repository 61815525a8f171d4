#pragma once

#include "rack/ParameterManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace ModellingDSP
{

/** An unhosted audio processor that only exists so a module can own parameters. */
class ProcessorBase : public juce::AudioProcessor
{
public:
    ProcessorBase()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

} // namespace ModellingDSP

namespace ViduZuvodari2
{

/** Raw values of the slot parameters a module declares, looked up once when the module is built. */
struct SlotParameterValues
{
    std::atomic<float>* volume = nullptr;
    std::atomic<float>* solo = nullptr;
    std::atomic<float>* routing = nullptr;
    std::atomic<float>* power = nullptr;
    bool emptyModule = false; // the "None" module: nothing to meter, nothing to mix

    bool hasSlotParameters() const noexcept { return volume != nullptr; }
};

/** Base of every gear module; its virtual operations are the module contract. */
class GearProcessor : public ModellingDSP::ProcessorBase,
                      public juce::AudioProcessorValueTreeState::Listener
{
public:
    using Context = juce::dsp::ProcessContextReplacing<float>;

    const juce::String getName() const override { return "Gain"; }

    virtual void process (Context) {}
    void parameterChanged (const juce::String&, float) override {}
    virtual void prepareToPlay (juce::dsp::ProcessSpec) {}
    virtual ZentrivoGUI::ParameterManager* getParameterManager() { return nullptr; }
    virtual juce::String getGUI() { return {}; }
    virtual void doAutomation (int slot, float value)
    {
        if (auto* pm = getParameterManager())
            pm->performAutomation (slot, value);
    }
    virtual juce::StringArray getModuleSettings() { return {}; }
    virtual void setOversampling (int) {}
    virtual void setTempo (int bpm) { tempo = bpm; }
    virtual juce::Component* getInternalComponent (int) { return nullptr; }
    virtual void nullInternalComponent (int) {}
    virtual void fakeDelete() {}
    virtual juce::Value getArbitratyValue (int, float) { return {}; }
    virtual void doSomethingWithFile (juce::File) {}
    virtual juce::String getDisplayName() { return getName(); }
    virtual void getStateCalled() {}
    virtual void setStateCalled() {}
    virtual float getVU (int) { return 0.0f; }
    virtual bool hasVU() { return false; }
    virtual bool hasCalderwynMenu() { return false; }
    virtual void makeCalderwynMenu (juce::PopupMenu&) {}
    virtual int getLatency() { return 0; }
    virtual void specialConvertSlider (juce::Slider*) {}

    /** The side-chain key for the current block; valid only during process(). */
    void setKeyContext (Context* key) noexcept { keyContext = key; }

    // Filled by the rack slot on the message thread before the module reaches the audio thread.
    SlotParameterValues slotParameters;

    int tempo = 120;
    Context* keyContext = nullptr;

    // Hide the AudioProcessor overload so that prepareToPlay(spec) is the one modules see.
    using ModellingDSP::ProcessorBase::prepareToPlay;
};

/** The empty module ("None"). Its parameter manager is not exposed, so slots see no parameters. */
class BlankFXProcessor : public GearProcessor
{
public:
    BlankFXProcessor();
    const juce::String getName() const override { return "None"; }
    juce::String getGUI() override;

private:
    ZentrivoGUI::ParameterManager parameters;
};

} // namespace ViduZuvodari2
