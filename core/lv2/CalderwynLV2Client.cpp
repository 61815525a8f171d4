// The LV2 entry points: JUCE's LV2 client, compiled from the patched copy that
// cmake/CalderwynPatchLV2Client.cmake writes into the build folder.

// Used by the patched state restore, so it comes first.
#include "storage/StateText.h"

#include "core/SideChainConnection.h"

#include "juce_LV2_Client_patched.cpp"
