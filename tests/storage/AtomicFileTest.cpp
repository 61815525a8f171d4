// Replacing a file in one step: the old content stays whole when anything fails, and the
// failure says why.
#include "storage/AtomicFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

// Successful writes must leave an empty reason and the new bytes. Failed writes must report a
// reason with the expected prefix and leave what was there untouched.
TEST (AtomicFile, FailuresLeaveTheTargetAndSayWhy)
{
    // The root is wiped and recreated, so leftovers from an earlier run cannot change the
    // outcomes.
    const auto root = juce::File (std::getenv ("CALDERWYN_TEST_TMP")).getChildFile ("atomic-file");
    root.deleteRecursively();
    root.createDirectory();
    const auto existing = root.getChildFile ("kept.bin");
    existing.replaceWithText ("old");
    // The blocker is a plain file, so any path running through it cannot become a folder.
    const auto blocker = root.getChildFile ("blocker");
    blocker.replaceWithText ("a file, not a folder");
    root.getChildFile ("folder").createDirectory();

    struct Case
    {
        juce::File target;
        bool ok;
        const char* reasonStart;
    };
    // The cases are: overwrite an existing file, create missing parent folders, a target that is a
    // directory, and a parent path that runs through a file. An empty reasonStart matches any
    // reason, so success cases rely on the isEmpty check instead.
    const Case cases[] = {
        { existing, true, "" },
        { root.getChildFile ("new/deeper/file.bin"), true, "" },
        { root.getChildFile ("folder"), false, "a folder of that name is in the way" },
        { blocker.getChildFile ("file.bin"), false, "the folder cannot be made (" },
    };
    const char bytes[] = "new";
    for (const auto& c : cases)
    {
        juce::String reason;
        EXPECT_EQ (calderwyn::replaceFileSafely (c.target, bytes, 3, &reason), c.ok) << c.target.getFullPathName();
        EXPECT_TRUE (reason.startsWith (c.reasonStart)) << reason;
        if (c.ok)
        {
            EXPECT_TRUE (reason.isEmpty());
            EXPECT_EQ (c.target.loadFileAsString(), "new");
        }
    }
    EXPECT_EQ (blocker.loadFileAsString(), "a file, not a folder");
    EXPECT_TRUE (root.getChildFile ("folder").isDirectory());

    if (geteuid() != 0) // the superuser writes into read-only folders
    {
        const auto locked = root.getChildFile ("locked");
        locked.createDirectory();
        const auto inside = locked.getChildFile ("file.bin");
        inside.replaceWithText ("old");
        locked.setReadOnly (true);
        juce::String reason;
        EXPECT_FALSE (calderwyn::replaceFileSafely (inside, bytes, 3, &reason));
        EXPECT_TRUE (reason.startsWith ("the folder cannot be written to (")) << reason;
        EXPECT_EQ (inside.loadFileAsString(), "old");
        // Exactly one child afterwards means no temporary file was left beside the target.
        EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        // Write permission is restored so the next run's deleteRecursively can remove the folder.
        locked.setReadOnly (false);
    }
    // Without a place for the reason it fails the same way.
    EXPECT_FALSE (calderwyn::replaceFileSafely (blocker.getChildFile ("file.bin"), bytes, 3));
}
