#pragma once

#include <juce_graphics/juce_graphics.h>

/** The graphics cache file (mixgfx.dat): named image records held raw, decoded on first use
    and shared through juce::ImageCache under the key record index + 42069. */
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

    int getNumImages() const noexcept { return names.size(); }
    const juce::StringArray& getNames() const noexcept { return names; }
    const juce::MemoryBlock& getBlock (int index) const { return blocks.getReference (index); }

    /** Width and height an encoded image declares (PNG, JPEG or GIF); false when unreadable. */
    static bool readDeclaredSize (const void* data, size_t size, int& width, int& height);
    /** Decodes a block when its declared size is within the limits; null otherwise. */
    static juce::Image decode (const juce::MemoryBlock& block);

private:
    juce::StringArray names;
    juce::Array<juce::MemoryBlock> blocks;
};
