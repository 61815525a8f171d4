// The host's state chunk: any bytes through setStateInformation, then a render and a save.
#include "FuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& host = calderwyn::fuzz::Host::get();
    host.processor->setStateInformation (data, (int) size);
    host.render();
    juce::MemoryBlock saved;
    host.processor->getStateInformation (saved);
    return 0;
}
