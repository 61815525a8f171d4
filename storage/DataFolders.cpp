/*
 * Builds the plug-in's folder and file paths under the user's home directory. Each function passes
 * its path through ensureFolder, or creates the settings file, so anything handed out has had one
 * attempt to exist on disk.
 */
#include "storage/DataFolders.h"

namespace
{
juce::String fullPath (const char* pathFromHome)
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (pathFromHome).getFullPathName();
}

// Any creation failure is ignored; the path is returned whatever happened.
juce::String ensureFolder (const juce::String& path)
{
    juce::File (path).createDirectory();
    return path;
}
} // namespace

juce::String getUserDataFolder()
{
    return ensureFolder (fullPath ("Zentrivo/UserData/") + "/Calderwyn/");
}

juce::String getUserPresetFolder()
{
    return ensureFolder (fullPath ("Zentrivo/UserData/") + "/Calderwyn/User Presets/");
}

juce::String getPluginFolder()
{
    // This path has no trailing separator, so every caller adds its own "/" before appending the
    // next part.
    return ensureFolder (fullPath ("Zentrivo/PluginData/") + "/Zentrivo/" + "CalderwynData");
}

juce::String getUserSettings()
{
    const auto path = getUserDataFolder() + "settings.ini";
    juce::File file (path);
    if (! file.existsAsFile())
        file.create();
    return path;
}

juce::String getFactoryPresetFolder()
{
    return ensureFolder (getPluginFolder() + "/" + "Presets/");
}

juce::String getUserModulePresetFolder (const juce::String& displayName)
{
    return ensureFolder (getUserDataFolder() + "Module Presets/" + displayName + "/");
}

juce::String getFactoryModulePresetFolder (const juce::String& displayName)
{
    return ensureFolder (getPluginFolder() + "/" + "Module Presets/" + displayName + "/");
}
