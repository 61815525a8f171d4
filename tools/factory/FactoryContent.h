#pragma once

// Factory content built from readable sources in data/: rack presets (.rack), module
// presets (.module) and the LV2 presets that let any host list the factory racks.

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

namespace calderwyn::factory
{

/**
    A rack preset source: one "key = value" per line, '#' starts a comment.
        slot = ID[:param=value[:param=value...]]   one line per slot, in order ("None" for empty)
        inVolume = -3                               top-level parameters by id
    The preset's name is the file name; its folder below data/presets is kept.
*/
struct RackPresetSource
{
    juce::String name;
    juce::String folder; // relative, "" for the top folder
    std::vector<std::string> slots;
    std::vector<std::pair<juce::String, float>> parameters;
};

/**
    A module preset source: the module is the folder name, the preset the file name, and
    each "param = value" line sets one of the module's parameters.
*/
struct ModulePresetSource
{
    juce::String moduleId;
    juce::String name;
    std::vector<std::pair<std::string, double>> settings;
};

bool parseRackPreset (const juce::String& text, RackPresetSource& out, juce::String& error);
bool parseModulePreset (const juce::String& text, ModulePresetSource& out, juce::String& error);

/** The rack preset file's bytes (the state chunk with the preset name), or empty with `error` set. */
juce::MemoryBlock buildRackPreset (const RackPresetSource& source, juce::String& error);

/** The module preset document (CRLF lines) and the module's display name, or empty with `error` set. */
juce::String buildModulePreset (const ModulePresetSource& source, juce::String& displayName, juce::String& error);

struct Lv2Preset
{
    juce::String label;
    juce::MemoryBlock chunk;
};

/** The URI of a factory preset in the bundle, from its label. */
juce::String presetUri (const juce::String& pluginUri, const juce::String& label);

/** presets.ttl: one pset:Preset per rack preset, its state the chunk under the plug-in's state property. */
juce::String presetsTurtle (const juce::String& pluginUri, const std::vector<Lv2Preset>& presets);

/**
    The bundle's manifest with the factory presets listed (seeAlso presets.ttl) and the
    framework's unnamed program preset left out. Running it twice gives the same text.
*/
juce::String manifestWithPresets (const juce::String& manifest, const juce::String& pluginUri,
                                  const std::vector<Lv2Preset>& presets);

} // namespace calderwyn::factory
