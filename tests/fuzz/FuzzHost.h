#pragma once

// One processor for the whole fuzzing run, with the test modules registered and a
// private HOME, built on first use.
#include "core/PluginProcessorCalderwyn.h"
#include "storage/DataFolders.h"
#include "support/TestModules.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace calderwyn::fuzz
{
struct Host
{
    Host()
    {
        std::string home = "/tmp/calderwyn-fuzz-XXXXXX";
        if (mkdtemp (home.data()) != nullptr)
            setenv ("HOME", home.c_str(), 1);
        processor = std::make_unique<ViduZuvodari2AudioProcessor>();
        processor->prepareToPlay (48000.0, 256);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    calderwyn::test::RegisterTestModules modules;
    std::unique_ptr<ViduZuvodari2AudioProcessor> processor;

    /** A short render, so that whatever a restore built is also run. */
    void render()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    /** A state chunk as the host hands it over, then a render and a save. */
    void restoreRenderAndSave (const void* data, size_t size)
    {
        processor->setStateInformation (data, (int) size);
        render();
        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
    }

    static Host& get()
    {
        static Host host;
        return host;
    }
};
} // namespace calderwyn::fuzz
