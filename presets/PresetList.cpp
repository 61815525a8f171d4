/*
 * Builds the preset lists by walking the factory folder tree and then the user tree, reading each
 * preset's stored name. scan holds scanLock and checks keepGoing between steps. It writes files,
 * names and folders only at the end and sets ready last, so a stop partway leaves the previous
 * lists in place.
 */
#include "presets/PresetList.h"

#include "storage/StateStream.h"

#include <cstring>

bool PresetList::isPresetFile (const juce::File& file)
{
    // Matched in any case: the save accepts the extension as typed ("Drums.ZVPRESET").
    const auto name = file.getFileName();
    // The length check rejects a name that is only the extension, such as ".zvpreset", while
    // "Drums.ZVPRESET" (14 characters against 9) passes.
    return name.endsWithIgnoreCase (extension) && name.length() > (int) std::strlen (extension);
}

juce::Array<juce::File> PresetList::findPresetFiles (const juce::File& folder, bool recursive)
{
    juce::Array<juce::File> found;
    // Every file is enumerated and then filtered by isPresetFile; symbolic links are followed.
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, recursive, "*", juce::File::findFiles, juce::File::FollowSymlinks::yes))
        if (isPresetFile (entry.getFile()))
            found.add (entry.getFile());
    return found;
}

void PresetList::scan (const juce::File& factoryFolder, const juce::File& userFolder,
                       const std::atomic<bool>& keepGoing)
{
    std::lock_guard<std::mutex> guard (scanLock);

    auto listFolders = [] (const juce::File& root)
    {
        // Takes all subfolders at any depth, sorted by full path, with the root inserted first, so
        // each root's own files come before those of its subfolders.
        auto found = root.findChildFiles (juce::File::findDirectories, true, "*", juce::File::FollowSymlinks::yes);
        std::sort (found.begin(), found.end(),
                   [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
        found.insert (0, root);
        return found;
    };

    if (! keepGoing)
        return;
    auto roots = listFolders (factoryFolder);
    if (! keepGoing)
        return;
    roots.addArray (listFolders (userFolder));

    juce::Array<juce::Array<juce::File>> folderLists;
    for (const auto& folder : roots)
    {
        if (! keepGoing)
            return;
        auto inFolder = findPresetFiles (folder, false);
        std::sort (inFolder.begin(), inFolder.end(),
                   [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
        folderLists.add (inFolder);
    }

    // Every file is one entry, factory and user alike, and each scan lists the folders
    // as they are now: a preset named like another one is still listed, a deleted one
    // is gone.
    juce::Array<juce::File> foundFiles;
    juce::StringArray foundNames;
    for (const auto& inFolder : folderLists)
    {
        for (const auto& file : inFolder)
        {
            if (! keepGoing)
                return;
            if (foundFiles.contains (file))
                continue; // reached twice through a symbolic link

            juce::String listed = file.getFileNameWithoutExtension();
            juce::MemoryBlock data;
            // The listed name stays the file name without extension when the file can't be read or
            // holds no non-empty presetName.
            if (file.loadFileAsData (data))
            {
                const auto tree = calderwyn::readValueTreeSafely (data.getData(), data.getSize());
                const auto stored = tree["presetName"].toString();
                if (stored.isNotEmpty())
                    listed = stored;
            }
            foundFiles.add (file);
            foundNames.add (listed);
        }
    }

    if (! keepGoing)
        return;
    // Assigned only after a complete pass; ready is set after the lists, so a reader that sees it
    // true finds them filled.
    files = foundFiles;
    names = foundNames;
    folders = folderLists;
    ready = true;
}
