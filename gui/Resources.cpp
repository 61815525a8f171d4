/*
 * Finds compiled-in resources by their original file name in the generated BinaryData tables.
 * Images are decoded through juce::ImageCache, and the interface typeface is created once from
 * embedded font data under a mutex.
 */
#include "gui/Resources.h"

#include "BinaryData.h"

namespace ZentrivoGUI::Resources
{
BinaryRawData::BinaryRawData (const juce::String& fileName)
{
    // Linear scan where the first matching name wins; no match leaves data null and size 0.
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        if (fileName == BinaryData::originalFilenames[i])
        {
            data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
            return;
        }
    }
}

juce::Image fetchImage (juce::String name, juce::String folder)
{
    if (folder.isNotEmpty() && name.contains ("@"))
        name = name.fromLastOccurrenceOf ("/", false, true);
    BinaryRawData raw (name);
    if (raw.data == nullptr)
        return {};
    return juce::ImageCache::getFromMemory (raw.data, raw.size);
}

juce::Typeface::Ptr InterfaceTypeface::get()
{
    // The lock makes concurrent first calls create a single typeface.
    std::lock_guard<std::mutex> guard (lock);
    if (typeface == nullptr)
        typeface = juce::Typeface::createSystemTypefaceFor (fontData::MontserratMedium_ttf,
                                                            (size_t) fontData::MontserratMedium_ttfSize);
    return typeface;
}
} // namespace ZentrivoGUI::Resources
