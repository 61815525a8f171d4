// Rack preset files: any bytes as a .zvpreset loaded through the preset manager.
#include "FuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& host = calderwyn::fuzz::Host::get();
    static const juce::File file = juce::File (getUserPresetFolder()).getChildFile ("fuzz.zvpreset");
    file.replaceWithData (data, size);
    host.processor->getPresets().setIgnoreOptions ((size & 1) != 0, true, true);
    host.processor->getPresets().loadRackPreset (file);
    host.render();
    return 0;
}
