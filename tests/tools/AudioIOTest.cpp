/*
 * Tests the render tool's file handling. PendingFile and PendingFolder write under a temporary
 * name in the target's folder and put the target in place only on commit. WavWriter and FileSource
 * must carry float samples through a file bit for bit, and FileSource must explain why an input
 * cannot be read. NoiseSource must be reproducible per seed and silent past its length, and
 * folderOf must split paths correctly. Each test works in its own TempFolder and lists its entries
 * afterwards to show that no temporary file or folder is left behind.
 */
#include "render/AudioIO.h"

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace calderwyn::render;
using calderwyn::test::TempFolder;

TEST (AudioIO, PendingFileAppearsOnlyOnCommit)
{
    TempFolder folder;
    const auto target = folder / "out.wav";

    {
        // Construction already creates the temporary file, in the same folder as the target.
        PendingFile pending (target);
        EXPECT_FALSE (calderwyn::test::fileExists (target));
        EXPECT_TRUE (calderwyn::test::fileExists (pending.temporaryPath()));
        EXPECT_EQ (folderOf (pending.temporaryPath()), folder.path);
        pending.commit();
        EXPECT_TRUE (calderwyn::test::fileExists (target));
    }

    // After the commit only out.wav remains, so the temporary file was not left beside it.
    EXPECT_EQ (folder.entries(), (std::vector<std::string> { "out.wav" }));

    // Abandoned: no trace, and an existing file of that name is left alone.
    {
        PendingFile pending (target);
        // The caller now owns the descriptor: it writes and closes it itself. The pending file is
        // then destroyed without a commit.
        const int fd = pending.releaseDescriptor();
        ASSERT_EQ (::write (fd, "xyz", 3), 3);
        ::close (fd);
    }

    EXPECT_EQ (folder.entries(), (std::vector<std::string> { "out.wav" }));
    // The first PendingFile committed an empty file, and the abandoned "xyz" never reached it.
    EXPECT_EQ (calderwyn::test::readText (target), "");

    // Errors show up at construction, before anything is written: a missing parent folder, or a
    // target that is itself a folder.
    EXPECT_THROW (PendingFile (folder / "missing-folder/out.wav"), RenderError);
    EXPECT_THROW (PendingFile (folder.path), RenderError); // a folder is no output file
}

TEST (AudioIO, OutputsNeverReplaceDevicesPipesOrLinks)
{
    TempFolder folder;

    // A pipe stands for every non-regular file (devices such as /dev/null included).
    ASSERT_EQ (::mkfifo ((folder / "pipe").c_str(), 0600), 0);
    // Refused at construction. The lstat below shows the pipe is still a FIFO, not replaced by a
    // regular file.
    EXPECT_THROW (PendingFile (folder / "pipe"), RenderError);

    struct stat st
    {
    };
    ASSERT_EQ (::lstat ((folder / "pipe").c_str(), &st), 0);
    EXPECT_TRUE (S_ISFIFO (st.st_mode));

    // A link: the file it leads to is replaced and the link kept.
    std::ofstream (folder / "real.wav") << "old";
    // A relative link. Committing through it must write to real.wav and keep the link as a link.
    ASSERT_EQ (::symlink ("real.wav", (folder / "link.wav").c_str()), 0);
    {
        PendingFile pending (folder / "link.wav");
        const int fd = pending.releaseDescriptor();
        ASSERT_EQ (::write (fd, "new", 3), 3);
        ::close (fd);
        pending.commit();
    }

    ASSERT_EQ (::lstat ((folder / "link.wav").c_str(), &st), 0);
    EXPECT_TRUE (S_ISLNK (st.st_mode));
    EXPECT_EQ (calderwyn::test::readText (folder / "real.wav"), "new");

    ASSERT_EQ (::symlink ("nowhere.wav", (folder / "dangling.wav").c_str()), 0);
    // A link that leads to no existing file is refused, and no file is created at the place it
    // points to.
    EXPECT_THROW (PendingFile (folder / "dangling.wav"), RenderError);

    auto entries = folder.entries();
    // Sorted so the check does not depend on the order in which entries() lists names. The list
    // shows that nothing else was created.
    std::sort (entries.begin(), entries.end());
    EXPECT_EQ (entries, (std::vector<std::string> { "dangling.wav", "link.wav", "pipe", "real.wav" }));
}

TEST (AudioIO, PendingFolderAppearsOnlyOnCommitAndReplacesFiles)
{
    TempFolder folder;
    const auto target = folder / "state";

    {
        // Files go into the temporary folder. The target folder does not exist until the commit.
        PendingFolder pending (target);
        std::ofstream (pending.temporaryPath() + "/state.ttl") << "one";
        EXPECT_FALSE (calderwyn::test::fileExists (target));
        pending.commit();
    }

    EXPECT_EQ (calderwyn::test::readText (target + "/state.ttl"), "one");

    {
        // A second commit replaces the existing folder. The old state.ttl takes its new content
        // and the new manifest.ttl appears beside it.
        PendingFolder pending (target);
        std::ofstream (pending.temporaryPath() + "/state.ttl") << "two";
        std::ofstream (pending.temporaryPath() + "/manifest.ttl") << "m";
        pending.commit();
    }

    EXPECT_EQ (calderwyn::test::readText (target + "/state.ttl"), "two");
    EXPECT_EQ (calderwyn::test::readText (target + "/manifest.ttl"), "m");

    {
        // Abandoned without a commit: the earlier content stays, and the entries check below shows
        // that no temporary folder remains.
        PendingFolder pending (target);
        std::ofstream (pending.temporaryPath() + "/state.ttl") << "abandoned";
    }

    EXPECT_EQ (calderwyn::test::readText (target + "/state.ttl"), "two");
    EXPECT_EQ (folder.entries(), (std::vector<std::string> { "state" }));

    std::ofstream (folder / "plain") << "x";
    // A regular file where the folder should go is refused with RenderError.
    EXPECT_THROW (PendingFolder (folder / "plain"), RenderError);
}

TEST (AudioIO, FloatSamplesSurviveWriteAndReadBitForBit)
{
    TempFolder folder;
    const auto path = folder / "bits.wav";

    // Signed zero, the smallest denormal, the smallest normal, 1e-30 and 0.1 are values whose bits
    // any conversion or rounding could alter, which the memcmp below would catch.
    const float special[] = { 0.0f,
                              -0.0f,
                              1.0f,
                              -1.0f,
                              2.5f,
                              -7.25f,
                              std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::min(),
                              1.0e-30f,
                              0.1f,
                              1000.0f };
    const std::size_t frames = sizeof (special) / sizeof (special[0]);
    std::vector<std::vector<float>> channels { std::vector<float> (special, special + frames),
                                               std::vector<float> (frames) };

    // Channel 1 holds the values reversed and negated, so a swapped or duplicated channel would
    // show.
    for (std::size_t i = 0; i < frames; ++i)
        channels[1][i] = -special[frames - 1 - i];

    {
        WavWriter writer (path, 2, 44100, frames);
        const float* pointers[] = { channels[0].data(), channels[1].data() };
        // With 11 frames, the writes cover frames 0 to 3 and then 4 to 10. This checks the offset
        // argument and that framesWritten adds up to 11.
        writer.write (pointers, 0, 4);
        writer.write (pointers, 4, (std::uint32_t) frames - 4);
        EXPECT_EQ (writer.framesWritten(), frames);
        // The writer is pending as well: the path appears only on commit.
        EXPECT_FALSE (calderwyn::test::fileExists (path));
        writer.commit();
    }

    FileSource source (path, "test");
    ASSERT_EQ (source.channels(), 2);
    ASSERT_EQ (source.sampleRate(), 44100.0);
    ASSERT_EQ (source.frames(), frames);

    // Reading past the end gives silence.
    std::vector<std::vector<float>> back (2, std::vector<float> (frames + 5, 99.0f));
    float* pointers[] = { back[0].data(), back[1].data() };
    source.read (pointers, (std::uint32_t) frames + 5);

    for (int c = 0; c < 2; ++c)
    {
        // memcmp compares bits, so it tells -0.0 from 0.0, which EXPECT_EQ on floats would not.
        EXPECT_EQ (
            0, std::memcmp (back[(std::size_t) c].data(), channels[(std::size_t) c].data(), frames * sizeof (float)));

        for (std::size_t i = frames; i < frames + 5; ++i)
            EXPECT_EQ (back[(std::size_t) c][i], 0.0f);
    }
}

TEST (AudioIO, UnreadableInputsAreClearErrors)
{
    TempFolder folder;
    std::ofstream (folder / "text.wav") << "this is not audio";

    struct Case
    {
        std::string path;
        const char* expected;
    };

    // Each message must contain its reason fragment and also the label "input" passed to
    // FileSource.
    const Case cases[] = {
        { folder / "absent.wav", "No such file" },
        { folder / "text.wav", "as audio" },
        { folder.path, "is a folder" },
    };

    for (const auto& c : cases)
    {
        try
        {
            FileSource source (c.path, "input");
            // Reached only when the constructor did not throw.
            ADD_FAILURE() << c.path << " was accepted";
        }
        catch (const RenderError& e)
        {
            EXPECT_NE (std::string (e.what()).find (c.expected), std::string::npos) << e.what();
            EXPECT_NE (std::string (e.what()).find ("input"), std::string::npos) << e.what();
        }
    }
}

TEST (AudioIO, NoiseSourceIsSeededBoundedAndEndsInSilence)
{
    // a and b are built with identical arguments. c differs only in the last one, the seed, so a
    // matching stream from a and b and a different one from c show that the output depends on the
    // seed.
    NoiseSource a (2, 48000, 1000, 5), b (2, 48000, 1000, 5), c (2, 48000, 1000, 6);
    std::vector<std::vector<float>> x (2, std::vector<float> (1200)), y = x, z = x;
    float* px[] = { x[0].data(), x[1].data() };
    float* py[] = { y[0].data(), y[1].data() };
    float* pz[] = { z[0].data(), z[1].data() };

    a.read (px, 700);
    b.read (py, 700);
    c.read (pz, 700);

    EXPECT_EQ (x, y);
    EXPECT_NE (x, z);
    // Within one source the two channels must differ, not copy one stream.
    EXPECT_NE (x[0], x[1]); // channels are independent

    // Every sample of the first 700 frames stays within plus or minus 0.5.
    for (const auto& ch : x)
        for (std::size_t i = 0; i < 700; ++i)
            EXPECT_LE (std::fabs (ch[i]), 0.5f);

    // Frames past the stream's length are silent.
    std::vector<std::vector<float>> tail (2, std::vector<float> (500, 1.0f));
    float* pt[] = { tail[0].data(), tail[1].data() };
    // a has 300 of its 1000 frames left, so this read gives 300 noise frames and then 200 zeros
    // over the buffer's initial 1.0 values.
    a.read (pt, 500);

    for (const auto& ch : tail)
    {
        float energy = 0.0f;

        for (std::size_t i = 0; i < 300; ++i)
            energy += ch[i] * ch[i];

        EXPECT_GT (energy, 1.0f);

        for (std::size_t i = 300; i < 500; ++i)
            EXPECT_EQ (ch[i], 0.0f) << i;
    }
}

TEST (AudioIO, FolderOf)
{
    // A bare name gives "." and a single leading slash gives "/", never an empty folder.
    EXPECT_EQ (folderOf ("out.wav"), ".");
    EXPECT_EQ (folderOf ("a/out.wav"), "a");
    EXPECT_EQ (folderOf ("/out.wav"), "/");
    EXPECT_EQ (folderOf ("/x/y/out.wav"), "/x/y");
}
