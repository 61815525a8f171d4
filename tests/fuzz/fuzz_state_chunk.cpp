// The host's state chunk: any bytes through setStateInformation, then a render and a save.
#include "FuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    calderwyn::fuzz::Host::get().restoreRenderAndSave (data, size);
    return 0;
}
