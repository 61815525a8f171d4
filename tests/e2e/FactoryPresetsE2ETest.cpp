// The factory rack presets ship in the bundle as LV2 presets: hosts list them in their
// own preset menus and restore them through the plug-in's state interface.
#include "e2e/LilvHost.h"
#include "support/TextbookCompressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

using calderwyn::test::LilvHost;

namespace
{
constexpr const char* uri = "urn:zentrivo:calderwyn";

/** RMS in dB, relative to `inputRms`, of the second half of a 1 s render of `signal` (sample
    index to value, both channels) after loading `preset` (none when empty). */
template <typename Signal> double renderDb (const std::string& preset, Signal&& signal, double inputRms)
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
            inL[(size_t) i] = inR[(size_t) i] = signal (start + i);
        host.run ((uint32_t) block);
        if (start >= total / 2)
            for (int i = 0; i < block; ++i, ++counted)
                sum += (double) outL[(size_t) i] * outL[(size_t) i];
    }
    return 10.0 * std::log10 (sum / counted / (inputRms * inputRms));
}

/** The same for a sine of amplitude 0.5 at `hz`. */
double renderSineDb (const std::string& preset, double hz)
{
    return renderDb (
        preset, [hz] (int i) { return (float) (0.5 * std::sin (2.0 * M_PI * hz * i / 48000.0)); },
        0.5 / std::sqrt (2.0));
}
} // namespace

TEST (FactoryPresets, HostsListEveryFactoryRackPreset)
{
    LilvHost host (uri, 48000.0, 256);
    ASSERT_TRUE (host.ok());
    std::set<std::string> labels;
    host.forEachPreset ([&] (const LilvNode*, const std::string& label) { labels.insert (label); });

    EXPECT_GE (labels.size(), 12u);
    for (const char* expected : { "Vocal Clarity", "Kick Punch", "Telephone", "Gentle Smile", "Tight Bass",
                                  "Drum Bus Glue", "Vocal Chain", "Bus Glue", "Bass Leveler" })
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

TEST (FactoryPresets, CompressorRackCompressesByItsStaticCurve)
{
    // "Bus Glue": RED Comp at threshold -10 dB, ratio 1.5, knee 10 dB, level +1 dB. A square
    // wave of +-0.5 keeps the peak detector at exactly -6.02 dB, 3.98 dB over the threshold
    // and so inside the knee, where the textbook soft knee takes
    // (1 - 1/1.5) (3.98 + 10/2)^2 / (2 * 10) dB off; the level gives 1 dB back.
    const double expected = calderwyn::test::textbookGainChangeDb (20.0 * std::log10 (0.5), -10.0, 1.5, 10.0) + 1.0;
    const auto square = [] (int i) { return (i / 480) % 2 == 0 ? 0.5f : -0.5f; };
    EXPECT_NEAR (renderDb ("Bus Glue", square, 0.5), expected, 0.01);

    // A quiet square stays below the knee: only the level applies.
    const auto quiet = [] (int i) { return (i / 480) % 2 == 0 ? 0.01f : -0.01f; };
    EXPECT_NEAR (renderDb ("Bus Glue", quiet, 0.01), 1.0, 0.01);
}
