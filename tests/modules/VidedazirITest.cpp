// VidedazirI against references: a cookbook shelf has half its gain (in dB) at its corner
// frequency and its full gain at the far end (DC for the low shelf, Nyquist for the high
// shelf), whatever its Q; a matched peaking band has its gain at its centre; all gains at
// 0 dB are transparent; and the cascade it runs gives the bits of its band blocks.
#include "ModuleTestSupport.h"

#include "dsp/Filters.h"
#include "support/AudioHelpers.h"

#include <cstring>

using namespace calderwyn::test::modules;

namespace
{
// One parameterised shelf case: `shelf` is the parameter prefix, the other fields are the settings
// in their own units and the sample rate they run at.
struct ShelfCase
{
    const char* shelf; // "ls" or "hs"
    float frequency, q, gain;
    double rate;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case prints as its
// settings instead of as raw bytes.
void PrintTo (const ShelfCase& c, std::ostream* os)
{
    *os << c.shelf << " " << c.frequency << " Hz, Q " << c.q << ", " << c.gain << " dB at " << c.rate << " Hz";
}

class VidedazirIShelf : public ::testing::TestWithParam<ShelfCase>
{
};
} // namespace

TEST_P (VidedazirIShelf, HalfGainAtTheCornerFullGainAtTheFarEnd)
{
    const auto& c = GetParam();
    const juce::String prefix (c.shelf);
    Module m ("VidedazirI", c.rate);
    m.set (prefix + "freq", c.frequency);
    m.set (prefix + "q", c.q);
    m.set (prefix + "gain", c.gain);

    // The magnitudes checked below are all read from this 65536-sample impulse response.
    const auto ir = m.impulseResponse (1 << 16);
    // Reading the settings back means a parameter that clamps or snaps the value it was given is
    // still checked at its own corner and gain.
    const double corner = m.get (prefix + "freq"); // the value the parameter holds
    const double gain = m.get (prefix + "gain");

    // In dB the corner sits at half the shelf gain: a 12 dB low shelf must read 6 dB at 100 Hz,
    // within 0.01 dB.
    EXPECT_NEAR (toDb (magnitudeAt (ir, corner, c.rate)), gain / 2.0, 0.01);

    // The far end is DC for "ls" and Nyquist for "hs": 22050 Hz at 44.1 kHz, 48000 Hz at 96 kHz.
    const double farEnd = prefix == "ls" ? 0.0 : c.rate / 2.0;
    EXPECT_NEAR (toDb (magnitudeAt (ir, farEnd, c.rate)), gain, 0.01);
}

// The cases cover both shelves, boosts and cuts, Q from 0.3 to 3, and three rates.
INSTANTIATE_TEST_SUITE_P (Cookbook, VidedazirIShelf,
                          ::testing::Values (ShelfCase { "ls", 100.0f, 0.7f, 12.0f, 44100.0 },
                                             ShelfCase { "ls", 250.0f, 2.0f, -9.0f, 48000.0 },
                                             ShelfCase { "ls", 40.0f, 0.3f, 16.0f, 96000.0 },
                                             ShelfCase { "hs", 7000.0f, 0.7f, 10.0f, 44100.0 },
                                             ShelfCase { "hs", 3000.0f, 0.4f, -12.0f, 48000.0 },
                                             ShelfCase { "hs", 12000.0f, 3.0f, -16.0f, 96000.0 }));

TEST (VidedazirI, PeakingBandsHaveTheirGainAtTheirCentre)
{
    struct Case
    {
        const char* band;
        float frequency, q, gain;
    };

    // Each rate runs each band case on a fresh module, so only one band is ever moved from its
    // defaults.
    for (const double rate : { 44100.0, 96000.0 })
        for (const Case c : { Case { "b1", 4000.0f, 0.7f, 9.0f }, Case { "b2", 1000.0f, 4.0f, -16.0f },
                              Case { "b3", 60.0f, 0.1f, 16.0f }, Case { "b1", 15000.0f, 1.5f, -6.0f } })
        {
            const juce::String band (c.band);
            Module m ("VidedazirI", rate);
            m.set (band + "freq", c.frequency);
            m.set (band + "q", c.q);
            m.set (band + "gain", c.gain);
            const auto ir = m.impulseResponse (1 << 16);

            // The centre and gain are read back from the module, as in the shelf test, and the
            // band's gain must appear there within 0.01 dB.
            EXPECT_NEAR (toDb (magnitudeAt (ir, m.get (band + "freq"), rate)), m.get (band + "gain"), 0.01)
                << c.band << " at " << c.frequency << " Hz, " << rate << " Hz";
            // At DC the same response must read 0 dB, so a peaking band may not shift the level
            // away from its centre.
            EXPECT_NEAR (toDb (magnitudeAt (ir, 0.0, rate)), 0.0, 0.01) << "a peaking band leaves DC alone";
        }
}

TEST (VidedazirI, TransparentWithAllGainsAtZero)
{
    // Only frequency and Q are moved here; no gain is set, and the test relies on the gains being
    // 0 dB.
    Module m ("VidedazirI", 48000.0);
    // Frequencies and widths moved, gains at 0 dB.
    for (const char* band : { "b1", "b2", "b3", "ls", "hs" })
    {
        // All five bands are moved to the same 3000 Hz and Q 3.
        m.set (juce::String (band) + "freq", 3000.0f);
        m.set (juce::String (band) + "q", 3.0f);
    }

    juce::AudioBuffer<float> noise (2, 24000);
    // Seed 21 makes the noise repeatable, and 0.5 is its amplitude.
    calderwyn::test::fillNoise (noise, 21, 0.5f);
    // The module processes copies, so `noise` stays untouched as the reference.
    std::vector<std::vector<float>> audio { { noise.getReadPointer (0), noise.getReadPointer (0) + 24000 },
                                            { noise.getReadPointer (1), noise.getReadPointer (1) + 24000 } };
    m.process (audio);

    // Each output sample may differ from its input by less than 1e-6.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT (calderwyn::test::maxAbsDifference (audio[(size_t) ch].data(), noise.getReadPointer (ch), 24000),
                   1.0e-6f);
}

TEST (VidedazirI, CascadeGivesTheBitsOfTheBandBlocks)
{
    // Band 1, band 2, band 3, low shelf, high shelf, as five stereo blocks of matched filters.
    using Band = ModellingDSP::ZentrivoDSP::StereoProcessor<ModellingDSP::ZentrivoDSP::FilterMatched>;
    using BandParameter = ModellingDSP::ZentrivoDSP::FilterMatched::Parameter;
    // `type` is handed unchanged to the reference block's type parameter; `prefix` names the
    // module's matching band.
    struct Setting
    {
        const char* prefix;
        int type;
        float frequency, q, gain;
    };
    const Setting settings[] = { { "b1", 6, 5000.0f, 2.0f, 7.0f },
                                 { "b2", 6, 800.0f, 0.5f, -11.0f },
                                 { "b3", 6, 300.0f, 3.0f, 4.5f },
                                 { "ls", 7, 120.0f, 0.9f, 6.0f },
                                 { "hs", 8, 9000.0f, 0.6f, -8.0f } };
    const double rate = 44100.0;
    // 8820 samples are 0.2 s at 44.1 kHz.
    constexpr int length = 8820;

    // The comparison runs once in stereo and once in mono, each time with a fresh module and fresh
    // reference bands.
    for (const int channels : { 2, 1 })
    {
        Module m ("VidedazirI", rate);
        std::vector<Band> bands (5);
        for (size_t b = 0; b < 5; ++b)
        {
            const auto& s = settings[b];
            const juce::String prefix (s.prefix);
            m.set (prefix + "freq", s.frequency);
            m.set (prefix + "q", s.q);
            m.set (prefix + "gain", s.gain);

            // Each reference band is reset to the rate before its parameters are set.
            bands[b].reset ((float) rate);
            bands[b].setParameter (BandParameter::type, (float) s.type);
            // Frequency, Q and gain are taken from what the module holds, so both sides start from
            // the same stored values.
            bands[b].setParameter (BandParameter::frequency, m.get (prefix + "freq"));
            bands[b].setParameter (BandParameter::q, m.get (prefix + "q"));
            bands[b].setParameter (BandParameter::gain, m.get (prefix + "gain"));
        }

        juce::AudioBuffer<float> reference (channels, length);
        calderwyn::test::fillNoise (reference, 22, 0.5f);
        std::vector<std::vector<float>> audio;
        for (int ch = 0; ch < channels; ++ch)
            audio.emplace_back (reference.getReadPointer (ch), reference.getReadPointer (ch) + length);

        // The module runs in 441-sample (10 ms) blocks, while the reference bands below run the
        // whole 8820 samples as one block.
        m.process (audio, 441);
        // `reference` is filtered in place, so afterwards it holds the expected output.
        juce::dsp::AudioBlock<float> block (reference);
        // The bands run in settings order: b1, b2, b3, ls, hs.
        for (auto& band : bands)
            band.process (juce::dsp::ProcessContextReplacing<float> (block));

        // memcmp compares bytes, so this is stricter than ==: +0 and -0 differ, and any rounding
        // difference between the cascades fails.
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_EQ (std::memcmp (audio[(size_t) ch].data(), reference.getReadPointer (ch), length * sizeof (float)),
                       0)
                << "channel " << ch << " of " << channels;
    }
}
