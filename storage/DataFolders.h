#pragma once

#include <juce_core/juce_core.h>

/** Where Calderwyn keeps its files. Each function creates its folder (or file) when missing. */

/** The user data folder (settings, module presets, cab packs); ends with a separator. */
juce::String getUserDataFolder();

/** The user's rack preset folder. */
juce::String getUserPresetFolder();

/** The installed, read-only data folder (graphics cache, factory presets); no trailing separator. */
juce::String getPluginFolder();

/** The settings file path; the file is created empty when missing. */
juce::String getUserSettings();

/** The factory rack preset folder inside the plug-in data folder. */
juce::String getFactoryPresetFolder();

/** Module preset folders for a module's display name, in the user and the installed data. */
juce::String getUserModulePresetFolder (const juce::String& displayName);
juce::String getFactoryModulePresetFolder (const juce::String& displayName);
