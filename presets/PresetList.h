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
    /** Lists the presets of both folders as they are now, one entry per file. Stops early,
        leaving the lists as they were and not ready, as soon as keepGoing turns false. */
    void scan (const juce::File& factoryFolder, const juce::File& userFolder, const std::atomic<bool>& keepGoing);

    static constexpr const char* extension = ".zvpreset";

    /** True for a preset file name: the extension in any case. */
    static bool isPresetFile (const juce::File& file);

    /** The preset files in a folder (and below it when recursive), in the order the file system gives them. */
    static juce::Array<juce::File> findPresetFiles (const juce::File& folder, bool recursive);

    bool isReady() const noexcept { return ready.load(); }
    void clearReady() noexcept { ready = false; }
    /** The ready flag itself, for views that poll it. */
    const std::atomic<bool>& readyFlag() const noexcept { return ready; }

    juce::Array<juce::File> files;
    juce::StringArray names;
    juce::Array<juce::Array<juce::File>> folders;

private:
    std::mutex scanLock; // one scan at a time over the lists
    std::atomic<bool> ready { false };
};
