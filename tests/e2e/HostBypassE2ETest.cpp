// The LV2 host's bypass (the "enabled" port at 0) through the real binary: the input comes
// out untouched and exactly as late as the latency port says, so the host's delay
// compensation keeps a bypassed track in time.
#ifdef CALDERWYN_RENDER_EXECUTABLE

#include "tools/ToolTestSupport.h"

#include <gtest/gtest.h>

using namespace calderwyn::test;

TEST (HostBypassThroughBinary, EnabledPortOffGivesTheInputDelayedByTheLatencyPort)
{
    TempFolder folder;
    const auto input = noise (2, 48000, 24000, 8, 0.4f);
    const auto out = renderRack (folder, "urn:zentrivo:calderwyn", "Compressor:threshold=-30:qxoversampling=3", input,
                                 14400, { "--set", "enabled=0" });
    ASSERT_EQ (out.audio.frames(), input.frames());
    ASSERT_GT (out.latency, 0);

    const auto delay = (std::size_t) out.latency;
    float worst = 0.0f;
    for (std::size_t n = delay; n < input.frames(); ++n)
        for (int ch = 0; ch < 2; ++ch)
            worst = std::max (worst, std::abs (out.audio.at (n, ch) - input.at (n - delay, ch)));
    EXPECT_EQ (worst, 0.0f);
}

#endif
