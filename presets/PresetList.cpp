#include "presets/PresetList.h"

#include "storage/StateStream.h"

void PresetList::scan (const juce::File& factoryFolder, const juce::File& userFolder,
                       const std::atomic<bool>& keepGoing)
{
    std::lock_guard<std::mutex> guard (scanLock);

    auto listFolders = [] (const juce::File& root)
    {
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
        auto inFolder =
            folder.findChildFiles (juce::File::findFiles, false, "*.zvpreset", juce::File::FollowSymlinks::yes);
        std::sort (inFolder.begin(), inFolder.end(),
                   [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
        folderLists.add (inFolder);
    }

    for (const auto& inFolder : folderLists)
    {
        for (const auto& file : inFolder)
        {
            if (! keepGoing)
                return;
            // A file already listed is skipped too: its display name may differ from its
            // file name, and a rescan must not list it a second time.
            const auto bareName = file.getFileNameWithoutExtension();
            if (names.contains (bareName) || files.contains (file))
                continue;

            juce::String listed = bareName;
            juce::MemoryBlock data;
            if (file.loadFileAsData (data))
            {
                const auto tree = calderwyn::readValueTreeSafely (data.getData(), data.getSize());
                const auto stored = tree["presetName"].toString();
                if (stored.isNotEmpty())
                    listed = stored;
            }
            files.add (file);
            names.add (listed);
        }
    }

    if (! keepGoing)
        return;
    folders = folderLists;
    ready = true;
}
