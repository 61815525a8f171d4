// The settings file: any bytes read at processor construction.
#include "FuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    calderwyn::fuzz::Host::get();
    juce::File (getUserSettings()).replaceWithData (data, size);
    ViduZuvodari2AudioProcessor processor;
    return 0;
}
