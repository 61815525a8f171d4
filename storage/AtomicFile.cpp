#include "storage/AtomicFile.h"

#include <cstdio>

namespace calderwyn
{
bool replaceFileSafely (const juce::File& target, const void* data, size_t size)
{
    if (target.isDirectory() || ! target.getParentDirectory().createDirectory())
        return false;

    const auto temp = target.getSiblingFile ("." + target.getFileName() + ".tmp-"
                                             + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
    {
        juce::FileOutputStream out (temp);
        if (! out.openedOk() || ! out.write (data, size))
        {
            temp.deleteFile();
            return false;
        }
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
