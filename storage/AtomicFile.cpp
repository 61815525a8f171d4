/*
 * Writes a byte buffer to a file in two stages. The bytes first go into a randomly named,
 * dot-prefixed temporary file beside the target, and std::rename then moves that file over the
 * target. Each failure path deletes the temporary file and returns through one helper that fills
 * the optional reason text. The caller therefore gets false with a cause a person can read, and
 * the target is left as it was.
 */
#include "storage/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace calderwyn
{
bool replaceFileSafely (const juce::File& target, const void* data, size_t size, juce::String* reason)
{
    // Stores the text only when the caller passed a reason pointer, and yields false either way,
    // so each check can return its result directly.
    auto fail = [reason] (const juce::String& why)
    {
        if (reason != nullptr)
            *reason = why;
        return false;
    };
    if (target.isDirectory())
        return fail ("a folder of that name is in the way");
    // Creating the parent first lets a target in a folder that does not exist yet be written; the
    // call also succeeds when the folder is already there.
    if (const auto made = target.getParentDirectory().createDirectory(); made.failed())
        return fail ("the folder cannot be made (" + made.getErrorMessage() + ")");

    // The temporary file sits in the target's own folder, so the rename below stays within one
    // directory; the random hex suffix keeps concurrent writers from sharing a temporary name.
    const auto temp = target.getSiblingFile ("." + target.getFileName() + ".tmp-"
                                             + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
    {
        // The stream lives in its own scope so that it is closed before the rename.
        juce::FileOutputStream out (temp);
        if (! out.openedOk())
        {
            temp.deleteFile();
            return fail ("the folder cannot be written to (" + out.getStatus().getErrorMessage() + ")");
        }
        if (! out.write (data, size))
        {
            const auto status = out.getStatus();
            temp.deleteFile();
            return fail ("writing failed (" + (status.failed() ? status.getErrorMessage() : "the disk may be full")
                         + ")");
        }
        out.flush();
        if (out.getStatus().failed())
        {
            const auto status = out.getStatus();
            temp.deleteFile();
            return fail ("writing failed (" + status.getErrorMessage() + ")");
        }
    }

    // rename() replaces the old file in one step: readers see the old or the new content.
    if (std::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        // errno is copied into a string before deleteFile runs, since that call could overwrite
        // it.
        const juce::String why (std::strerror (errno));
        temp.deleteFile();
        return fail ("the file cannot be replaced (" + why + ")");
    }
    return true;
}
} // namespace calderwyn
