// ZOR Izar and RED Comp against outside references: the settled level of a steady sine
// against the textbook quadratic soft-knee curve, the gain-reduction needle at rest and at
// deep reduction, and the start of the output for a loud input.
#include "ModuleTestSupport.h"
#include "core/PluginProcessorCalderwyn.h"
#include "support/TextbookCompressor.h"

#include <algorithm>
#include <ostream>

using namespace calderwyn::test::modules;
using calderwyn::test::textbookGainChangeDb;

namespace
{
constexpr double rate = 48000.0;

std::vector<float> sine (double amplitude, double frequency, std::size_t length)
{
    std::vector<float> s (length);
    for (std::size_t n = 0; n < length; ++n)
        s[n] = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) n / rate));
    return s;
}

double rmsDb (const std::vector<float>& s, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += (double) s[n] * s[n];
    return 10.0 * std::log10 (sum / (double) (to - from));
}

/** Feeds the same sine to both channels of a module and returns the left output. */
std::vector<float> processStereo (Module& m, const std::vector<float>& x)
{
    std::vector<std::vector<float>> channels { x, x };
    m.process (channels);
    EXPECT_EQ (channels[0], channels[1]) << "linked: both channels get the same gain";
    return channels[0];
}

const char* const moduleIds[] = { "Compressor", "CompressorRed" };

//==============================================================================
struct StaticCase
{
    const char* id;
    float peakDb, thresholdDb, ratio, kneeDb, levelDb;
    int oversampling;
    bool holdingDetector; // attack 0.1 ms, release 1 s: the detector sits at the sine's peak
};

void PrintTo (const StaticCase& c, std::ostream* os)
{
    *os << c.id << ": sine peak " << c.peakDb << " dBFS, threshold " << c.thresholdDb << ", ratio " << c.ratio
        << ", knee " << c.kneeDb << ", level " << c.levelDb << ", " << (1 << c.oversampling) << "x"
        << (c.holdingDetector ? ", attack 0.1 ms, release 1 s" : ", attack 2 ms, release 200 ms");
}

class RackCompressorStaticCurve : public ::testing::TestWithParam<StaticCase>
{
};

TEST_P (RackCompressorStaticCurve, SettledSineFollowsTheSoftKneeCurve)
{
    const auto& c = GetParam();
    Module m (c.id, rate);
    m.set ("threshold", c.thresholdDb);
    m.set ("ratio", c.ratio);
    m.set ("knee", c.kneeDb);
    m.set ("level", c.levelDb);
    m.set ("qxoversampling", (float) c.oversampling);
    if (c.holdingDetector)
    {
        m.set ("attack", 0.1f);
        m.set ("release", 1000.0f);
    }
    m.module->prepareToPlay (juce::dsp::ProcessSpec { rate, 512, 2 }); // the factor without a fade

    // One second to settle (level ramp, envelopes, oversampler fade), then measure half a second.
    const auto amplitude = std::pow (10.0, c.peakDb / 20.0);
    const auto length = (std::size_t) (1.5 * rate);
    const auto x = sine (amplitude, 997.0, length);
    const auto y = processStereo (m, x);

    const auto from = (std::size_t) rate;
    const double measured = rmsDb (y, from, length) - rmsDb (x, from, length);
    const double atPeak = textbookGainChangeDb (c.peakDb, c.thresholdDb, c.ratio, c.kneeDb) + c.levelDb;

    if (c.holdingDetector)
    {
        EXPECT_NEAR (measured, atPeak, 0.1);
    }
    else
    {
        // With the default times the peak detector droops between the sine's peaks and
        // settles a little below them: up to 0.75 dB at 2 ms attack and 200 ms release.
        const double belowPeak = textbookGainChangeDb (c.peakDb - 0.75, c.thresholdDb, c.ratio, c.kneeDb) + c.levelDb;
        EXPECT_GE (measured, atPeak - 0.1);
        EXPECT_LE (measured, belowPeak + 0.1);
    }
}

// Below, inside and above the knee; ratio 1 and the level stage; both detectors; oversampled.
const StaticCase staticCases[] = {
    { "Compressor", -6.0f, 0.0f, 4.0f, 1.0f, 0.0f, 0, true },     // below threshold: untouched
    { "Compressor", -6.0f, -20.0f, 4.0f, 1.0f, 0.0f, 0, true },   // 14 dB over at 4:1
    { "Compressor", -6.0f, -30.0f, 10.0f, 6.0f, 0.0f, 0, true },  // 24 dB over at 10:1
    { "Compressor", -12.0f, -14.0f, 4.0f, 12.0f, 0.0f, 0, true }, // inside a 12 dB knee
    { "Compressor", -12.0f, -6.0f, 8.0f, 24.0f, 0.0f, 0, true },  // inside a 24 dB knee, below threshold
    { "Compressor", -6.0f, -40.0f, 1.0f, 1.0f, 6.0f, 0, true },   // ratio 1: the level alone
    { "Compressor", -3.0f, -20.0f, 4.0f, 1.0f, -6.0f, 0, true },  // compression and level together
    { "Compressor", -6.0f, -20.0f, 4.0f, 1.0f, 0.0f, 2, true },   // 4x
    { "Compressor", -6.0f, -24.0f, 20.0f, 1.0f, 0.0f, 3, true },  // 8x
    { "Compressor", -6.0f, -20.0f, 4.0f, 1.0f, 0.0f, 0, false },  // default times
    { "Compressor", -6.0f, -24.0f, 20.0f, 1.0f, 0.0f, 3, false },
    { "CompressorRed", -6.0f, 0.0f, 4.0f, 1.0f, 0.0f, 0, true },
    { "CompressorRed", -6.0f, -20.0f, 4.0f, 1.0f, 0.0f, 0, true },
    { "CompressorRed", -6.0f, -30.0f, 10.0f, 6.0f, 0.0f, 0, true },
    { "CompressorRed", -12.0f, -14.0f, 4.0f, 12.0f, 0.0f, 0, true },
    { "CompressorRed", -6.0f, -40.0f, 1.0f, 1.0f, 6.0f, 0, true },
    { "CompressorRed", -6.0f, -20.0f, 4.0f, 1.0f, 0.0f, 3, true },
    { "CompressorRed", -6.0f, -20.0f, 4.0f, 1.0f, 0.0f, 0, false },
    { "CompressorRed", -6.0f, -30.0f, 10.0f, 6.0f, 0.0f, 0, false },
};

INSTANTIATE_TEST_SUITE_P (Cases, RackCompressorStaticCurve, ::testing::ValuesIn (staticCases));

//==============================================================================
struct NeedleCase
{
    const char* id;
    float peakDb, thresholdDb, ratio;
    float expectedNeedle;
};

void PrintTo (const NeedleCase& c, std::ostream* os)
{
    *os << c.id << ": sine peak " << c.peakDb << " dBFS, threshold " << c.thresholdDb << ", ratio " << c.ratio;
}

class RackCompressorNeedle : public ::testing::TestWithParam<NeedleCase>
{
};

TEST_P (RackCompressorNeedle, RestsAtSevenTenthsAndFallsToOneTenthFromTwentyDecibels)
{
    const auto& c = GetParam();
    Module m (c.id, rate);
    m.set ("threshold", c.thresholdDb);
    m.set ("ratio", c.ratio);

    const auto x = sine (std::pow (10.0, c.peakDb / 20.0), 997.0, (std::size_t) rate);
    processStereo (m, x);
    EXPECT_NEAR (m.module->getVU (0), c.expectedNeedle, 0.01f);

    m.set ("power", 0.0f);
    EXPECT_EQ (m.module->getVU (0), 0.0f) << "switched off, the needle drops";
}

const NeedleCase needleCases[] = {
    { "Compressor", -6.0f, 0.0f, 4.0f, 0.7f },    // nothing to reduce
    { "Compressor", 0.0f, -40.0f, 20.0f, 0.1f },  // 38 dB of reduction
    { "Compressor", -6.0f, -30.0f, 20.0f, 0.1f }, // 22.8 dB
    { "CompressorRed", -6.0f, 0.0f, 4.0f, 0.7f }, { "CompressorRed", 0.0f, -40.0f, 20.0f, 0.1f },
};

INSTANTIATE_TEST_SUITE_P (Cases, RackCompressorNeedle, ::testing::ValuesIn (needleCases));

//==============================================================================
class RackCompressorStart : public ::testing::TestWithParam<const char*>
{
};

TEST_P (RackCompressorStart, LoudInputIsHeardFromTheFirstMilliseconds)
{
    // A fresh module fed a full-scale sine: its first 10 ms are not silent, and are at
    // least as loud as the settled output less a decibel (the envelope starts at rest).
    Module m (GetParam(), rate);
    m.set ("threshold", -20.0f);
    const auto length = (std::size_t) rate;
    const auto y = processStereo (m, sine (1.0, 997.0, length));

    const auto first = (std::size_t) (0.01 * rate);
    const double start = rmsDb (y, 0, first);
    const double settled = rmsDb (y, length / 2, length);
    EXPECT_GT (start, -40.0);
    EXPECT_GT (start, settled - 1.0) << "start " << start << " dB, settled " << settled << " dB";
}

INSTANTIATE_TEST_SUITE_P (Modules, RackCompressorStart, ::testing::ValuesIn (moduleIds));

//==============================================================================
TEST (RackCompressorLevel, MinusOneHundredDecibelsIsSilenceAfterTheRamp)
{
    for (const char* id : moduleIds)
    {
        Module m (id, rate);
        m.set ("level", -100.0f);
        const auto y = processStereo (m, sine (0.5, 997.0, (std::size_t) (0.5 * rate)));
        const auto after = (std::size_t) (0.2 * rate) + 1;
        EXPECT_TRUE (std::all_of (y.begin() + (std::ptrdiff_t) after, y.end(), [] (float s) { return s == 0.0f; }))
            << id;
        EXPECT_NE (y[(std::size_t) (0.1 * rate)], 0.0f) << id << ": the level ramps down over 0.2 s";
    }
}

TEST (RackCompressorMenu, HeaderThenTheFourOversamplingChoices)
{
    const std::pair<const char*, const char*> headers[] = { { "Compressor", "Black Comp" },
                                                            { "CompressorRed", "Red Comp" } };
    for (const auto& [id, header] : headers)
    {
        Module m (id, rate);
        juce::PopupMenu menu;
        m.module->makeCalderwynMenu (menu);

        std::vector<juce::String> texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                texts.push_back (it.getItem().text);

        const std::vector<juce::String> expected {
            header, "Oversampling", "No Oversampling", "2x Linear Phase", "4x Linear Phase", "8x Linear Phase"
        };
        EXPECT_EQ (texts, expected) << id;
    }
}
} // namespace

TEST (RackCompressorRestore, ARestoredOversamplingChoiceReportsItsLatencyAtOnce)
{
    // A rack restored from a session must report its latency before the first block, so
    // that a host reading it at activation aligns the track correctly.
    ViduZuvodari2AudioProcessor source;
    source.prepareToPlay (48000.0, 512);
    source.getRack()[0]->setGear ("Compressor", nullptr, false);
    auto* pm = source.getRack()[0]->getParameterManager();
    ASSERT_NE (pm, nullptr);
    auto* os = pm->state.getParameter ("qxoversampling");
    os->setValueNotifyingHost (os->convertTo0to1 (3.0f)); // 8x
    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);

    ViduZuvodari2AudioProcessor restored;
    restored.prepareToPlay (48000.0, 512);
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    auto* module = restored.getRack()[0]->getCurrent();
    ASSERT_NE (module, nullptr);
    EXPECT_EQ (module->getLatency(), 72);
}
