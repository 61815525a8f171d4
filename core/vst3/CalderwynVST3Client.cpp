// The VST3 entry points: JUCE's VST3 client, compiled from the patched copy that
// cmake/CalderwynPatchVST3Client.cmake writes into the build folder.

// Used by the patched process call, so they come first.
#include "core/SideChainConnection.h"
#include "core/vst3/HostBlocks.h"

#include "juce_VST3_Wrapper_patched.cpp"
