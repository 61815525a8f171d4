#pragma once

#include <juce_graphics/juce_graphics.h>

#include <mutex>

namespace ZentrivoGUI::Resources
{
/** A compiled-in resource found by its file name: data is null (size 0) when there is none. */
struct BinaryRawData
{
    explicit BinaryRawData (const juce::String& fileName);

    const char* data = nullptr;
    int size = 0;
};

/** A compiled-in image by file name. With a folder given, a name holding "@" is first cut to
    the part after its last "/". Null when no resource has that name. */
juce::Image fetchImage (juce::String name, juce::String folder);

/** Montserrat Medium, made once per process. The processor keeps one alive with a
    juce::SharedResourcePointer; the editor installs it as the default sans-serif face. */
class InterfaceTypeface
{
public:
    /** Made on first use (from the message thread), kept while any holder lives. */
    juce::Typeface::Ptr get();

private:
    std::mutex lock;
    juce::Typeface::Ptr typeface;
};
} // namespace ZentrivoGUI::Resources
