#pragma once

#include "rack/GearManager.h"
#include "rack/ParameterManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

/**
    Writes and reads the rack state tree (the plug-in state chunk and rack preset files),
    applies the "ignore" options on load, and serves each slot's module preset menu.
*/
class PresetManager
{
public:
    PresetManager (ZentrivoGUI::ParameterManager& parameters, ViduZuvodari2::GearManagerContainer& rack);
    virtual ~PresetManager() = default;

    //==============================================================================
    // Rack state and rack presets

    /**
        Writes the rack state tree into dest (replacing its content). A non-empty name becomes
        the preset name. addProperties may set further properties (the notes) on the tree
        written. Safe from the host's state thread: the chunk is built from a copy.
    */
    void getState (juce::MemoryBlock& dest, const juce::String& name,
                   const std::function<void (juce::ValueTree&)>& addProperties = {});

    /** Rebuilds the rack from a rack state tree; a tree of any other type changes nothing. Message thread.
        `immediate`: no audio runs, so the restored modules are in force from the next block (GearManager::setGear). */
    void setStateProper (juce::ValueTree tree, bool immediate = false);

    /** True when the tree is a rack state tree this manager accepts. */
    static bool isRackState (const juce::ValueTree& tree);

    /**
        Saves the rack as a preset named `typedName` in `folder`. The name is made a legal
        file name inside the folder, ".zvpreset" is appended unless it already ends the name
        (any case), and the file is replaced in one step. The preset name is adopted only
        once the file is written. Returns the file written, or a null File on failure (nothing
        created or changed; `reason`, when given, says why).
    */
    juce::File saveRackPreset (const juce::File& folder, const juce::String& typedName, juce::String* reason = nullptr);

    /** The file a typed preset name maps to in `folder`; a null File when the name is unusable. */
    static juce::File presetFileFor (const juce::File& folder, const juce::String& typedName);

    /** Loads a rack preset file with the ignore options as they are set. False when it changed nothing. */
    bool loadRackPreset (const juce::File& file);

    /** Sets the three ignore options at once (callers set them before every load). */
    void setIgnoreOptions (bool inputOutputGate, bool routing, bool doubler) noexcept;

    //==============================================================================
    // Module presets

    /** The slot's module preset menu: save, load, default, and the factory and user presets of
        its module. Nothing for an empty slot. */
    void buildModulePresetMenu (ViduZuvodari2::GearManager& slot, juce::PopupMenu& menu);

    /** action 0 saves, 1 loads (both through file dialogs), 2 resets the slot's module to its defaults. */
    virtual void doAction (juce::Component* slot, int action);

    /** The module preset files of the slot's module, from the installed (factory) or the user folder. */
    virtual juce::Array<juce::File> getPresetList (bool factory, juce::Component* slot);

    /** Loads a module preset file into the slot, recording its name in the module state. */
    virtual void loadModulePreset (juce::Component* slot, juce::File file);

    /** Writes the slot's module state as a module preset file; returns the file written (null on failure). */
    juce::File saveModulePreset (ViduZuvodari2::GearManager& slot, const juce::File& chosen);

    /** Loads a module preset file into the slot as it is stored (its preset name untouched). */
    static void loadModulePresetAsStored (ViduZuvodari2::GearManager& slot, const juce::File& file);

    static constexpr const char* stateType = "ViduZuvodari2";
    static constexpr const char* stateVersion = "1.0.1";
    static constexpr const char* noPresetName = "PRESETS";
    static constexpr const char* presetExtension = ".zvpreset";

    juce::String presetName { noPresetName };
    bool ignoreInputOutputGate = false;
    bool ignoreRouting = false;
    bool ignoreDoubler = false;
    juce::String factoryPresetFolder;

private:
    void applyIgnoreOptions (juce::ValueTree& tree);

    ZentrivoGUI::ParameterManager& parameters;
    ViduZuvodari2::GearManagerContainer& rack;
    std::unique_ptr<juce::FileChooser> chooser;
};
