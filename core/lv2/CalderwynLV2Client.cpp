// The LV2 entry points: JUCE's LV2 client, compiled from the patched copy that
// cmake/CalderwynPatchLV2Client.cmake writes into the build folder.
#include "juce_LV2_Client_patched.cpp"
#include "storage/StateText.h" // used by the patched state restore
