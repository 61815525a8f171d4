// Closing the plug-in right after a short render, over and over, as a host does when it scans
// or bounces: the slots' posted calls and timers run on the plug-in's message thread while the
// host's thread destroys the instance, and none of them may find a slot half taken apart.
#ifdef CALDERWYN_RENDER_EXECUTABLE

#include "tools/ToolTestSupport.h"

#include <gtest/gtest.h>

using namespace calderwyn::test;

TEST (TeardownThroughBinary, QuickRendersOfAFullRackAllEndCleanly)
{
    TempFolder folder;
    ASSERT_TRUE (writeWav (folder / "in.wav", noise (2, 48000, 2400, 3, 0.3f)));
    const std::string rack = "G-EQ,HPLP,Compressor:threshold=-20,Gate,Chorus,Tolvane:gain=8,Veldor,ZVVerb";

    int failures = 0;
    for (int run = 0; run < 40; ++run)
    {
        const auto r =
            runTool ({ "--rack", rack, "urn:zentrivo:calderwyn", folder / "in.wav", folder / "out.wav" }, folder);
        if (r.exitCode != 0)
        {
            ++failures;
            ADD_FAILURE() << "run " << run << " exit " << r.exitCode << "\n" << r.err;
        }
    }
    EXPECT_EQ (failures, 0);
}

#endif
