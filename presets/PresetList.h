#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

/**
    The rack presets found in the factory and the user preset folders: every folder below
    each (sorted by path, the folder itself first) and the ".zvpreset" files in each.

    The scan runs on the worker pool at start-up and again after a save; readers wait for
    isReady() before they use the lists.
*/
class PresetList
{
public:
    /** Lists the presets of both folders; appends only files not listed yet. Stops early,
        leaving the lists not ready, as soon as keepGoing turns false. */
    void scan (const juce::File& factoryFolder, const juce::File& userFolder, const std::atomic<bool>& keepGoing);

    bool isReady() const noexcept { return ready.load(); }
    void clearReady() noexcept { ready = false; }

    juce::Array<juce::File> files;
    juce::StringArray names;
    juce::Array<juce::Array<juce::File>> folders;

private:
    std::mutex scanLock; // one scan at a time over the lists
    std::atomic<bool> ready { false };
};
