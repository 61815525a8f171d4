#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

/** The graphics cache file (mixgfx.dat): named image records held raw, decoded on first use
    and shared through juce::ImageCache under the key record index + 42069.

    The raw records of a file are read once per process and shared by every loader that loads
    the same unchanged file (every plug-in instance's loader): sixteen instances hold one copy.
    They are freed with the last loader that holds them. A file that changed on disk since it
    was read (another size, time or inode) is read again and its images get keys of their own,
    so an instance opened after the file was replaced never shows a decoded image of the old one. */
class GraphicLoader
{
public:
    static constexpr juce::int64 keyOffset = 42069;
    /** Images larger than this on a side, or in pixels, are refused before decoding. */
    static constexpr int maxSide = 16384;
    static constexpr juce::int64 maxPixels = 64 * 1024 * 1024;

    /** Appends every record of the file. A missing file adds nothing; a negative length or one
        reaching past the end of the file ends the reading (the records before it stay). */
    void loadImages (const juce::File& file);

    /** The image named after the last "/" of name (exact, first match); null when there is none,
        when its block does not decode or when it declares a size over the limits. */
    juce::Image getImage (juce::String name) const;

    /** Decodes the named images that the image cache does not hold yet, on several threads at
        once, and puts them there, so the getImage calls that follow find them. The calling
        thread waits; names without a record are skipped. */
    void prepareImages (const juce::StringArray& names) const;

    int getNumImages() const noexcept { return records->names.size(); }
    const juce::StringArray& getNames() const noexcept { return records->names; }
    const juce::MemoryBlock& getBlock (int index) const { return records->blocks.getReference (index); }
    /** The juce::ImageCache key of a record: its index + 42069 for the first file read in the
        process, moved on by a multiple of 2^32 for a file read after it changed. */
    juce::int64 getCacheKey (int index) const noexcept { return records->keyBase + index; }
    /** True when both loaders hold the very same records in memory. */
    bool sharesRecordsWith (const GraphicLoader& other) const noexcept { return records == other.records; }

    /** Width and height an encoded image declares (PNG, JPEG or GIF); false when unreadable. */
    static bool readDeclaredSize (const void* data, size_t size, int& width, int& height);
    /** Decodes a block when its declared size is within the limits; null otherwise. */
    static juce::Image decode (const juce::MemoryBlock& block);

    /** The records of one file. */
    struct Records
    {
        juce::StringArray names;
        juce::Array<juce::MemoryBlock> blocks;
        juce::int64 keyBase = keyOffset;
    };

private:
    std::shared_ptr<const Records> records = std::make_shared<const Records>();
};
