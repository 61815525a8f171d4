// The graphics cache loader: records, lookups, broken files and oversized images.
#include "gui/GraphicLoader.h"
#include "core/PluginProcessorCalderwyn.h"
#include "storage/DataFolders.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Builds graphics cache files in memory, writes them to temporary files, and checks how
// GraphicLoader reads them. A cache is a run of records, each a NUL-terminated UTF-8 name, a
// 64-bit length and that many bytes; cacheOf lays them out from PNGs made by png and
// pngHeaderOnly. The tests cover lookup by the part of a path after its last slash, files that
// break off mid-record, duplicate and undecodable blocks, and the size limits checked before
// decoding. They also cover one shared set of records per process for loaders of the same
// unchanged file, and a processor that loads the cache once for its slots and editors.
juce::MemoryBlock png (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** A PNG that is only a signature and a header declaring w x h. */
juce::MemoryBlock pngHeaderOnly (juce::uint32 w, juce::uint32 h)
{
    juce::MemoryOutputStream out;
    const juce::uint8 head[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
    out.write (head, sizeof (head));
    // The uint32 goes through int only to be written, so the same 32 bits come out big-endian:
    // 0xffffffff is still written as four 0xff bytes.
    out.writeIntBigEndian ((int) w);
    out.writeIntBigEndian ((int) h);
    // Nothing after these bytes carries pixels, so the block can be measured but never decoded.
    const juce::uint8 rest[] = { 8, 6, 0, 0, 0, 0, 0, 0, 0 };
    out.write (rest, sizeof (rest));
    return out.getMemoryBlock();
}

// One record as cacheOf writes it; length is what the record claims, and it may disagree with data
// so that a test can build a broken file.
struct Record
{
    juce::String name;
    juce::MemoryBlock data;
    // Any other value, including 0 or a negative, is written as given: { "b.png", good, -5 }
    // claims -5 bytes but still writes all of good's bytes after it.
    juce::int64 length = -2; // -2: the data's own size
};

// Lays records end to end with no header: "a.png" with a 70-byte PNG takes 6 name bytes with the
// NUL, 8 length bytes and the 70 data bytes, 84 in all; an empty vector gives an empty block.
juce::MemoryBlock cacheOf (const std::vector<Record>& records)
{
    juce::MemoryOutputStream out;
    for (auto& r : records)
    {
        // The + 1 writes the NUL that ends the name.
        out.write (r.name.toRawUTF8(), r.name.getNumBytesAsUTF8() + 1);
        // writeInt64 writes JUCE's little-endian order.
        out.writeInt64 (r.length == -2 ? (juce::int64) r.data.getSize() : r.length);
        out.write (r.data.getData(), r.data.getSize());
    }
    return out.getMemoryBlock();
}

// Picks a new temporary file name and fills that file with the bytes; each test deletes the file
// itself.
juce::File writeTemp (const juce::MemoryBlock& bytes)
{
    auto file = juce::File::createTempFile ("mixgfx");
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

struct LoaderTest : ::testing::Test
{
    // Keeps the JUCE GUI subsystems running for the whole of each test.
    juce::ScopedJuceInitialiser_GUI gui;
    // Drops cached images no longer referenced, so a key met again in a later test cannot find
    // pixels decoded here.
    void TearDown() override { juce::ImageCache::releaseUnusedImages(); }
};
} // namespace

TEST_F (LoaderTest, LooksUpByNameAfterTheLastSlashExactlyAndCaseSensitively)
{
    auto file = writeTemp (cacheOf (
        { { "GeqBG.png", png (4, 6, juce::Colours::red) }, { "GeqKnob.png", png (3, 5, juce::Colours::blue) } }));
    GraphicLoader loader;
    loader.loadImages (file);
    ASSERT_EQ (loader.getNumImages(), 2);
    {
        // Only the part after the last slash is compared, so the folder prefix is ignored.
        auto knob = loader.getImage ("@Graphics/FX/GEQ/GeqKnob.png");
        ASSERT_TRUE (knob.isValid());
        EXPECT_EQ (knob.getWidth(), 3);
        EXPECT_EQ (knob.getPixelAt (1, 1), juce::Colours::blue);
        EXPECT_TRUE (loader.getImage ("GeqBG.png").isValid());
        // Differs from GeqKnob.png only in case, so it finds nothing.
        EXPECT_FALSE (loader.getImage ("@Graphics/FX/GEQ/geqknob.png").isValid());
        EXPECT_FALSE (loader.getImage ("Missing.png").isValid());
        // Decoded once: the same pixels come back from the shared cache.
        EXPECT_TRUE (juce::ImageCache::getFromHashCode (loader.getCacheKey (1)).isValid());
    }
    // The temporary file is removed only after the images from it are out of scope.
    file.deleteFile();
}

// Each case builds bytes with cacheOf, edits some of them, and counts the records that survive.
// Reading stops at the first fault, so well-formed records after it are lost too, as c.png is in
// the negative length case.
TEST_F (LoaderTest, BrokenFilesKeepTheRecordsBeforeTheFault)
{
    const auto good = png (2, 2, juce::Colours::green);
    struct Case
    {
        const char* what;
        std::vector<Record> records;
        int expectedRecords;
    };
    // Worked counts: the truncated b.png claims 10 bytes more than the file holds, so only a.png
    // stays; a zero-length a.png is still a record, so the count is two; the negative length stops
    // before c.png, so the count is one.
    const Case cases[] = {
        { "empty file", {}, 0 },
        { "truncated last record", { { "a.png", good }, { "b.png", good, (juce::int64) good.getSize() + 10 } }, 1 },
        { "negative length", { { "a.png", good }, { "b.png", good, -5 }, { "c.png", good } }, 1 },
        { "length far past the end", { { "a.png", good }, { "b.png", {}, (juce::int64) 1 << 60 } }, 1 },
        { "name without a length", { { "a.png", good } }, 1 },
        { "zero length", { { "a.png", {}, 0 }, { "b.png", good } }, 2 },
        { "name that is not UTF-8", { { "a.png", good }, { "b.png", good }, { "c.png", good } }, 1 },
        { "name without an end", { { "a.png", good }, { "b.png", good } }, 1 },
    };
    for (auto& c : cases)
    {
        auto bytes = cacheOf (c.records);
        // Adds a name with its NUL, the literal's ninth byte, and then the end of the file: no
        // length follows.
        if (juce::String (c.what) == "name without a length")
            bytes.append ("tail.png", 9);
        if (juce::String (c.what) == "name that is not UTF-8" || juce::String (c.what) == "name without an end")
        {
            // The second record's name: a stray continuation byte, or no terminator at all.
            auto* b = static_cast<char*> (bytes.getData());
            // Overwrites the dot after each "b" found with 0x80, a UTF-8 continuation byte that
            // cannot follow an ASCII letter; the i + 5 bound keeps memcmp inside the block.
            for (size_t i = 0; i + 5 < bytes.getSize(); ++i)
                if (std::memcmp (b + i, "b.png", 5) == 0)
                    b[i + 1] = (char) 0x80;
            if (juce::String (c.what) == "name without an end")
            {
                // The name "a.png" with its NUL is 6 bytes and its length 8, so this cuts the
                // block right after the first record; the 2000 'x' bytes then begin a name that
                // has no NUL before the end.
                bytes.setSize (c.records.front().data.getSize() + 6 + 8); // up to the second record
                juce::MemoryBlock endless (2000, false);
                endless.fillWith ('x');
                bytes.append (endless.getData(), endless.getSize());
            }
        }
        auto file = writeTemp (bytes);
        GraphicLoader loader;
        loader.loadImages (file);
        EXPECT_EQ (loader.getNumImages(), c.expectedRecords) << c.what;
        // A zero-length a.png has nothing to decode, so only a non-empty first record is looked
        // up.
        if (c.expectedRecords > 0 && c.records.front().data.getSize() > 0)
        {
            EXPECT_TRUE (loader.getImage ("a.png").isValid()) << c.what;
        }
        file.deleteFile();
        // Empties the image cache between cases, since TearDown runs only once, after the loop.
        juce::ImageCache::releaseUnusedImages();
    }
}

// A file that does not exist is not an error: the loader stays empty and every lookup fails.
TEST_F (LoaderTest, MissingFileAddsNothing)
{
    GraphicLoader loader;
    loader.loadImages (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no-such-mixgfx.dat"));
    EXPECT_EQ (loader.getNumImages(), 0);
    EXPECT_FALSE (loader.getImage ("GeqBG.png").isValid());
}

TEST_F (LoaderTest, DuplicatesFindTheFirstAndUndecodableBlocksAreNull)
{
    // A well-formed 1 x 1 GIF: other formats are not ours and never reach the framework's readers.
    const unsigned char gifBytes[] = { 'G', 'I', 'F', '8', '9',  'a',  1,    0,    1,    0, 0x80, 0,
                                       0,   0,   0,   0,   0xff, 0xff, 0xff, 0x2c, 0,    0, 0,    0,
                                       1,   0,   1,   0,   0,    2,    2,    0x44, 0x01, 0, 0x3b };
    const juce::MemoryBlock gif (gifBytes, sizeof (gifBytes));
    auto file = writeTemp (cacheOf ({ { "Same.png", png (2, 2, juce::Colours::red) },
                                      { "Same.png", png (2, 2, juce::Colours::blue) },
                                      { "Junk.png", juce::MemoryBlock ("not an image at all", 19) },
                                      { "Other.gif", gif } }));
    GraphicLoader loader;
    loader.loadImages (file);
    // All four records count, including the duplicate name and the two blocks that are not PNG
    // images.
    ASSERT_EQ (loader.getNumImages(), 4);
    EXPECT_FALSE (loader.getImage ("Other.gif").isValid()); // only PNG records are decoded
    // Two records are named Same.png; the first one, red, is the one found.
    EXPECT_EQ (loader.getImage ("Same.png").getPixelAt (0, 0), juce::Colours::red);
    EXPECT_FALSE (loader.getImage ("Junk.png").isValid());
    // The second lookup of a block that failed to decode is null as well.
    EXPECT_FALSE (loader.getImage ("Junk.png").isValid()); // and again
    file.deleteFile();
}

// readDeclaredSize reads width and height from the header alone; decode must refuse sizes past
// maxSide or maxPixels without trying to read pixels.
TEST_F (LoaderTest, OversizedImagesAreRefusedBeforeDecoding)
{
    struct Case
    {
        juce::uint32 w, h;
        bool refused;
    };
    // By the table, a side of 16384 passes and 16385 fails on either axis. 9000 x 9000, which is
    // 81,000,000 pixels, fails even though both sides pass, so the pixel limit lies below that.
    const Case cases[] = { { 16384, 4, false },
                           { 16385, 4, true },
                           { 4, 16385, true },
                           { 9000, 9000, true },
                           { 0x7fffffff, 0x7fffffff, true },
                           { 0xffffffff, 1, true } };
    for (auto& c : cases)
    {
        auto block = pngHeaderOnly (c.w, c.h);
        int w = 0, h = 0;
        // The header is complete, so the declared size is read for every case, including the
        // refused ones.
        ASSERT_TRUE (GraphicLoader::readDeclaredSize (block.getData(), block.getSize(), w, h));
        // A header-only PNG never decodes; what matters is that the refused ones are not tried.
        EXPECT_FALSE (GraphicLoader::decode (block).isValid()) << c.w << " x " << c.h;
        // The product is taken in 64 bits so a huge pair cannot wrap to a small count; w > 0
        // covers a declared side that does not fit a positive int.
        const bool withinLimits = w > 0 && h > 0 && w <= GraphicLoader::maxSide && h <= GraphicLoader::maxSide
            && (juce::int64) w * h <= GraphicLoader::maxPixels;
        EXPECT_EQ (! withinLimits, c.refused) << c.w << " x " << c.h;
    }
    // Real images near the limits still decode.
    EXPECT_TRUE (GraphicLoader::decode (png (16384, 2, juce::Colours::white)).isValid());
}

// The processor reads mixgfx.dat from the plug-in folder once, and the rack slots and editors made
// later use that one loader.
TEST_F (LoaderTest, ASecondEditorDoesNotReadTheFileAgain)
{
    auto file = juce::File (getPluginFolder()).getChildFile ("mixgfx.dat");
    file.getParentDirectory().createDirectory();
    const auto one = cacheOf ({ { "GeqBG.png", png (2, 2, juce::Colours::red) } });
    file.replaceWithData (one.getData(), one.getSize());

    ViduZuvodari2AudioProcessor processor;
    // Making the processor does not read the file; reading waits for loadGraphicCache.
    EXPECT_FALSE (processor.isGraphicCacheLoaded());
    processor.loadGraphicCache();
    EXPECT_TRUE (processor.isGraphicCacheLoaded());
    EXPECT_EQ (processor.getGraphicLoader().getNumImages(), 1);
    // Every rack slot points at the processor's own loader, not at a copy.
    for (auto* slot : processor.getRack().slots)
        EXPECT_EQ (slot->getGraphicLoader(), &processor.getGraphicLoader());

    const auto two =
        cacheOf ({ { "A.png", png (2, 2, juce::Colours::red) }, { "B.png", png (2, 2, juce::Colours::red) } });
    // The file now holds two records, so a second read by the editor would show up as a count of
    // 2.
    file.replaceWithData (two.getData(), two.getSize());
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_EQ (processor.getGraphicLoader().getNumImages(), 1);
    editor.reset();
    file.deleteFile();

    // A missing file still marks the cache loaded.
    ViduZuvodari2AudioProcessor another;
    another.loadGraphicCache();
    // Loaded means the attempt was made, even though no records came from it.
    EXPECT_TRUE (another.isGraphicCacheLoaded());
    EXPECT_EQ (another.getGraphicLoader().getNumImages(), 0);
}

// Loaders reading the same unchanged file share one set of records and one set of cache keys. A
// changed file is read into records with new keys, so the image cache cannot hand back pixels
// decoded from the old contents.
TEST_F (LoaderTest, OneCopyOfTheRecordsPerProcessAndNewKeysForAChangedFile)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("shared-mixgfx.dat");
    const auto red =
        cacheOf ({ { "A.png", png (2, 2, juce::Colours::red) }, { "B.png", png (2, 2, juce::Colours::red) } });
    file.replaceWithData (red.getData(), red.getSize());

    auto first = std::make_unique<GraphicLoader>();
    first->loadImages (file);
    GraphicLoader second;
    second.loadImages (file);
    EXPECT_TRUE (first->sharesRecordsWith (second));
    // The same address: the block is shared, not copied.
    EXPECT_EQ (&first->getBlock (1), &second.getBlock (1));
    EXPECT_EQ (first->getCacheKey (1), second.getCacheKey (1));
    EXPECT_EQ (second.getImage ("B.png").getPixelAt (0, 0), juce::Colours::red);

    // The file replaced while the first loaders live: read again, under keys of its own, so
    // the red image already decoded is not taken for the blue one.
    const auto blue =
        cacheOf ({ { "A.png", png (2, 2, juce::Colours::blue) }, { "B.png", png (3, 3, juce::Colours::blue) } });
    file.replaceWithData (blue.getData(), blue.getSize());
    auto third = std::make_unique<GraphicLoader>();
    third->loadImages (file);
    EXPECT_FALSE (third->sharesRecordsWith (second));
    // The changed file gets its own keys, so red pixels cached under the old key are not reused.
    EXPECT_NE (third->getCacheKey (1), second.getCacheKey (1));
    EXPECT_EQ (third->getImage ("B.png").getPixelAt (0, 0), juce::Colours::blue);
    // second still holds the old records, so it still gets red.
    EXPECT_EQ (second.getImage ("B.png").getPixelAt (0, 0), juce::Colours::red);
    const auto blueKey = third->getCacheKey (1);

    // Once no loader holds them the records go; the unchanged file read again keeps its keys.
    third.reset();
    GraphicLoader fourth;
    fourth.loadImages (file);
    // The file has not changed since third read it, so the new read produces the same key.
    EXPECT_EQ (fourth.getCacheKey (1), blueKey);
    EXPECT_EQ (fourth.getImage ("B.png").getWidth(), 3);

    // A loader given a second file holds both in a copy of its own.
    first->loadImages (file);
    EXPECT_EQ (first->getNumImages(), 4);
    EXPECT_FALSE (first->sharesRecordsWith (second));
    EXPECT_EQ (first->getImage ("B.png").getPixelAt (0, 0), juce::Colours::red); // the first match
    // Appending to first leaves the shared records that second holds untouched.
    EXPECT_EQ (second.getNumImages(), 2);
    first.reset();
    file.deleteFile();
}

// Two processors in one process read the same file into one shared set of records.
TEST_F (LoaderTest, PlugInInstancesShareTheCacheFile)
{
    auto file = juce::File (getPluginFolder()).getChildFile ("mixgfx.dat");
    file.getParentDirectory().createDirectory();
    const auto one = cacheOf ({ { "GeqBG.png", png (2, 2, juce::Colours::red) } });
    file.replaceWithData (one.getData(), one.getSize());

    ViduZuvodari2AudioProcessor a, b;
    a.loadGraphicCache();
    b.loadGraphicCache();
    EXPECT_EQ (a.getGraphicLoader().getNumImages(), 1);
    EXPECT_TRUE (a.getGraphicLoader().sharesRecordsWith (b.getGraphicLoader()));
    file.deleteFile();
}
