// Any bytes as a graphics cache file: loading must end, every record's name must look up
// without a crash, and nothing may decode an image over the size limits.
#include "gui/GraphicLoader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::File file = juce::File::createTempFile ("fuzz-mixgfx");
    file.replaceWithData (data, size);
    GraphicLoader loader;
    loader.loadImages (file);
    for (auto& name : loader.getNames())
    {
        auto image = loader.getImage (name);
        if (image.isValid()
            && (image.getWidth() > GraphicLoader::maxSide || image.getHeight() > GraphicLoader::maxSide))
            __builtin_trap();
    }
    loader.getImage ("@Graphics/FX/GEQ/GeqBG.png");
    juce::ImageCache::releaseUnusedImages();
    return 0;
}
