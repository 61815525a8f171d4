/*
 * Turns fixed paths under the user's home folder into the plugin's data, preset and settings
 * locations, creating each folder, or the settings file, when it is asked for. Each getter returns
 * its path even if creation fails, and replaceFileSafely writes a file through a temporary sibling
 * that is renamed over the target.
 */
#include "core/DataFolders.h"

#include <cstdio>

namespace
{
juce::String fullPath (const char* pathFromHome)
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (pathFromHome).getFullPathName();
}

juce::String ensureFolder (const juce::String& path)
{
    juce::File (path).createDirectory();
    return path;
}
} // namespace

juce::String getUserDataFolder()
{
    // The result ends in a slash, which getUserSettings and getUserModulePresetFolder rely on when
    // they append names directly.
    return ensureFolder (fullPath ("Zentrivo/UserData/") + "/Calderwyn/");
}

juce::String getUserPresetFolder()
{
    return ensureFolder (fullPath ("Zentrivo/UserData/") + "/Calderwyn/User Presets/");
}

juce::String getPluginFolder()
{
    // There is no trailing slash here, so callers add "/" before their own subfolder.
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

namespace calderwyn
{
bool replaceFileSafely (const juce::File& target, const void* data, size_t size)
{
    if (target.isDirectory() || ! target.getParentDirectory().createDirectory())
        return false;

    // The random hex suffix keeps concurrent writers apart, and putting the file in the same
    // folder keeps the later rename on one file system.
    const auto temp = target.getSiblingFile ("." + target.getFileName() + ".tmp-"
                                             + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
    {
        juce::FileOutputStream out (temp);
        if (! out.openedOk() || ! out.write (data, size))
        {
            temp.deleteFile();
            return false;
        }
        // Buffered data only reaches the file on flush, so the status is checked after it; the
        // stream closes at the end of this scope, before the rename.
        out.flush();
        if (out.getStatus().failed())
        {
            temp.deleteFile();
            return false;
        }
    }

    // rename() replaces the old file in one step: readers see the old or the new content.
    if (std::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        temp.deleteFile();
        return false;
    }
    return true;
}
} // namespace calderwyn
