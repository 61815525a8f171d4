// The factory rack presets ship in the bundle as LV2 presets: hosts list them in their
// own preset menus and restore them through the plug-in's state interface.
#include "e2e/LilvHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

using calderwyn::test::LilvHost;

namespace
{
constexpr const char* uri = "urn:zentrivo:calderwyn";

/** RMS in dB of the second half of a 1 s render of a sine at `hz`, after loading `preset` (none when empty). */
double renderSineDb (const std::string& preset, double hz)
{
    const int block = 256, total = 48000;
    LilvHost host (uri, 48000.0, block);
    EXPECT_TRUE (host.ok());
    std::vector<float> inL (block), inR (block), outL (block), outR (block);
    host.connectControlsAndAtoms();
    host.connectAudio ("audio_in_1", inL.data());
    host.connectAudio ("audio_in_2", inR.data());
    host.connectAudio ("audio_out_1", outL.data());
    host.connectAudio ("audio_out_2", outR.data());
    if (! preset.empty())
    {
        EXPECT_TRUE (host.loadPreset (preset)) << preset;
    }
    host.activate();

    double sum = 0.0;
    int counted = 0;
    for (int start = 0; start < total; start += block)
    {
        for (int i = 0; i < block; ++i)
            inL[(size_t) i] = inR[(size_t) i] = (float) (0.5 * std::sin (2.0 * M_PI * hz * (start + i) / 48000.0));
        host.run ((uint32_t) block);
        if (start >= total / 2)
            for (int i = 0; i < block; ++i, ++counted)
                sum += (double) outL[(size_t) i] * outL[(size_t) i];
    }
    return 10.0 * std::log10 (sum / counted / (0.5 * 0.5 / 2.0));
}
} // namespace

TEST (FactoryPresets, HostsListEveryFactoryRackPreset)
{
    LilvHost host (uri, 48000.0, 256);
    ASSERT_TRUE (host.ok());
    std::set<std::string> labels;
    host.forEachPreset ([&] (const LilvNode*, const std::string& label) { labels.insert (label); });

    EXPECT_GE (labels.size(), 12u);
    for (const char* expected : { "Vocal Clarity", "Kick Punch", "Telephone", "Gentle Smile", "Tight Bass" })
        EXPECT_EQ (labels.count (expected), 1u) << expected;
    EXPECT_EQ (labels.count (""), 0u); // no unnamed entries in a host's menu
}

TEST (FactoryPresets, LoadingOneThroughLilvRestoresItsRack)
{
    // "Telephone" band-limits the signal to about 400 Hz - 3.4 kHz.
    EXPECT_NEAR (renderSineDb ("", 100.0), 0.0, 0.01);
    EXPECT_LT (renderSineDb ("Telephone", 100.0), -20.0);
    EXPECT_GT (renderSineDb ("Telephone", 1000.0), -3.0);
}
