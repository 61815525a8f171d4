// Module preset files: any bytes as a module preset loaded into a slot, both ways a
// user can load one (the menu and the dialog).
#include "FuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& host = calderwyn::fuzz::Host::get();
    static const juce::File file = juce::File (getUserDataFolder()).getChildFile ("fuzz-module.zvpreset");
    file.replaceWithData (data, size);
    auto& slot = *host.processor->getRack()[(int) (size % 8)];
    host.processor->getPresets().loadModulePreset (&slot, file);
    PresetManager::loadModulePresetAsStored (slot, file);
    host.render();
    juce::MemoryBlock saved;
    host.processor->getStateInformation (saved);
    return 0;
}
