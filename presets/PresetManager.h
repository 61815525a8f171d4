#pragma once

#include "rack/GearManager.h"
#include "rack/ParameterManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

/**
    Writes and reads the rack state tree (the plug-in state chunk and rack preset files),
    applying the "ignore" options on load.
*/
class PresetManager
{
public:
    PresetManager (ZentrivoGUI::ParameterManager& parameters, ViduZuvodari2::GearManagerContainer& rack);
    virtual ~PresetManager() = default;

    /** Writes the rack state tree into dest (replacing its content). A non-empty name becomes the preset name. */
    void getState (juce::MemoryBlock& dest, const juce::String& name);

    /** Rebuilds the rack from a rack state tree; a tree of any other type changes nothing. Message thread. */
    void setStateProper (juce::ValueTree tree);

    /** True when the tree is a rack state tree this manager accepts. */
    static bool isRackState (const juce::ValueTree& tree);

    static constexpr const char* stateType = "ViduZuvodari2";
    static constexpr const char* stateVersion = "1.0.1";
    static constexpr const char* noPresetName = "PRESETS";

    juce::String presetName { noPresetName };
    bool ignoreInputOutputGate = false;
    bool ignoreRouting = false;
    bool ignoreDoubler = false;

private:
    void applyIgnoreOptions (juce::ValueTree& tree);

    ZentrivoGUI::ParameterManager& parameters;
    ViduZuvodari2::GearManagerContainer& rack;
};
