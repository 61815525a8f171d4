#pragma once

#include "rack/GearProcessor.h"
#include "rack/GearRegistry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace calderwyn::test
{

/**
    A gain behind a fixed delay, with the slot parameters declared: enough of a module
    to exercise the slot, the processor and the state code before real modules exist.
    Power off passes the audio untouched.
*/
class DelayGainModule : public ViduZuvodari2::GearProcessor
{
public:
    static constexpr const char* id = "TestDelayGain";

    explicit DelayGainModule (int latencySamples = 7);
    ~DelayGainModule() override;

    const juce::String getName() const override { return "Test Delay Gain"; }
    ZentrivoGUI::ParameterManager* getParameterManager() override { return &parameters; }
    void prepareToPlay (juce::dsp::ProcessSpec spec) override;
    void process (Context context) override;
    void parameterChanged (const juce::String& id, float value) override;
    int getLatency() override { return latency; }

    int latency;
    std::atomic<float> gain { 1.0f };
    std::atomic<bool> on { true };
    int processedBlocks = 0;

    static const char* document();

private:
    std::vector<float> lines[2];
    int writeIndex = 0;
    ZentrivoGUI::ParameterManager parameters;
};

/** Registers the test modules with the rack's registry for the lifetime of the object. */
struct RegisterTestModules
{
    RegisterTestModules();
    ~RegisterTestModules();
};

} // namespace calderwyn::test
