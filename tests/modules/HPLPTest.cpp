// HPLP against outside references: its high-pass and low-pass against sox's cookbook biquads
// ("highpass -2", "lowpass -2"), the mix against the dry input and against a blend computed
// here, the level stage, and the 22 kHz low-pass at rates where 22 kHz lies past Nyquist.
#include "ModuleTestSupport.h"

#include "support/AudioHelpers.h"

using namespace calderwyn::test::modules;

namespace
{
struct SoxCase
{
    double rate;
    bool highPass;
    float highPassFrequency, highPassQ;
    bool lowPass;
    float lowPassFrequency, lowPassQ;
    float height; // impulse height: the response stays inside sox's full scale
};

void PrintTo (const SoxCase& c, std::ostream* os)
{
    *os << c.rate << " Hz:";
    if (c.highPass)
        *os << " high-pass " << c.highPassFrequency << " Hz Q " << c.highPassQ;
    if (c.lowPass)
        *os << " low-pass " << c.lowPassFrequency << " Hz Q " << c.lowPassQ;
    if (! c.highPass && ! c.lowPass)
        *os << " both filters out";
}

class HPLPAgainstSox : public ::testing::TestWithParam<SoxCase>
{
};
} // namespace

TEST_P (HPLPAgainstSox, ImpulseResponseMatches)
{
    const auto& c = GetParam();
    Module m ("HPLP", c.rate);
    m.set ("hp", c.highPass ? 1.0f : 0.0f);
    m.set ("hphz", c.highPassFrequency);
    m.set ("hpq", c.highPassQ);
    m.set ("lp", c.lowPass ? 1.0f : 0.0f);
    m.set ("lphz", c.lowPassFrequency);
    m.set ("lpq", c.lowPassQ);

    // sox gets the values the parameters hold (their steps may move them a little).
    std::string effects;
    if (c.highPass)
        effects += " highpass -2 " + soxNumber (m.get ("hphz")) + " " + soxNumber (m.get ("hpq")) + "q";
    if (c.lowPass)
        effects += " lowpass -2 " + soxNumber (m.get ("lphz")) + " " + soxNumber (m.get ("lpq")) + "q";
    if (effects.empty())
        effects = " vol 1";

    constexpr int length = 8192;
    const auto ours = m.impulseResponse (length, c.height);

    std::vector<float> impulse (length, 0.0f);
    impulse[0] = c.height;
    const auto reference = runSox (impulse, c.rate, effects, "hplp");
    ASSERT_EQ (reference.size(), ours.size()) << effects;

    double energy = 0.0, worst = 0.0;
    int worstIndex = 0;
    for (size_t n = 0; n < ours.size(); ++n)
    {
        energy += reference[n] * reference[n];
        // Our output is float; sox's carries its 32-bit integer rounding (about 5e-10).
        const double tolerance = 1.2e-7 * std::abs (reference[n]) + 2.0e-9 * (c.highPass && c.lowPass ? 2.0 : 1.0);
        const double excess = std::abs (ours[n] - reference[n]) / tolerance;
        if (excess > worst)
        {
            worst = excess;
            worstIndex = (int) n;
        }
    }

    EXPECT_GT (energy, 1.0e-4) << effects;
    EXPECT_LE (worst, 1.0) << effects << ": sample " << worstIndex << " ours " << ours[(size_t) worstIndex] << " sox "
                           << reference[(size_t) worstIndex];
}

INSTANTIATE_TEST_SUITE_P (Cookbook, HPLPAgainstSox,
                          ::testing::Values (SoxCase { 48000.0, true, 80.0f, 0.7071f, false, 22000.0f, 0.7f, 0.5f },
                                             SoxCase { 44100.0, true, 1000.0f, 2.0f, false, 22000.0f, 0.7f, 0.25f },
                                             SoxCase { 96000.0, true, 22.0f, 0.7f, false, 22000.0f, 0.7f, 0.5f },
                                             SoxCase { 48000.0, false, 22.0f, 0.7f, true, 5000.0f, 0.5f, 0.5f },
                                             SoxCase { 96000.0, false, 22.0f, 0.7f, true, 12000.0f, 3.0f, 0.125f },
                                             SoxCase { 44100.0, false, 22.0f, 0.7f, true, 440.0f, 0.1f, 0.5f },
                                             SoxCase { 44100.0, true, 200.0f, 0.7f, true, 8000.0f, 1.0f, 0.25f },
                                             SoxCase { 192000.0, true, 3000.0f, 4.0f, true, 3000.0f, 4.0f, 0.0625f }));

//==============================================================================
namespace
{
/** Block sizes shorter than the prepared 512, and different every time. */
const int shortBlocks[] = { 1, 37, 100, 511, 2, 300, 64, 129, 7, 256 };

/** Runs stereo noise through `m` in the short blocks; returns the output. */
std::vector<std::vector<float>> runShortBlocks (Module& m, const std::vector<std::vector<float>>& input)
{
    auto audio = input;
    const auto length = audio.front().size();
    std::vector<float*> pointers { audio[0].data(), audio[1].data() };

    size_t start = 0;
    for (int b = 0; start < length; ++b)
    {
        const auto n = std::min ((size_t) shortBlocks[b % 10], length - start);
        juce::dsp::AudioBlock<float> block (pointers.data(), 2, start, n);
        m.module->process (juce::dsp::ProcessContextReplacing<float> (block));
        start += n;
    }
    return audio;
}

std::vector<std::vector<float>> stereoNoise (size_t length, std::uint32_t seed)
{
    juce::AudioBuffer<float> noise (2, (int) length);
    calderwyn::test::fillNoise (noise, seed, 0.5f);
    return { { noise.getReadPointer (0), noise.getReadPointer (0) + length },
             { noise.getReadPointer (1), noise.getReadPointer (1) + length } };
}

void setAudibleFilters (Module& m)
{
    m.set ("hphz", 500.0f);
    m.set ("hpq", 2.0f);
    m.set ("lphz", 2000.0f);
    m.set ("level", 12.0f);
}
} // namespace

TEST (HPLP, MixAtZeroGivesExactlyTheDrySignalInShortBlocks)
{
    const double rate = 48000.0;
    Module m ("HPLP", rate, 512);
    setAudibleFilters (m);
    m.set ("mix", 0.0f);

    const auto input = stereoNoise (24000, 3);
    const auto output = runShortBlocks (m, input);

    // The mix ramps from wet to dry over 50 ms; from then on the output is the input, bit for bit.
    const auto settled = (size_t) (0.06 * rate);
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = settled; i < input[0].size(); ++i)
            ASSERT_EQ (output[(size_t) ch][i], input[(size_t) ch][i]) << "channel " << ch << ", sample " << i;
}

TEST (HPLP, HalfMixBlendsTheDryInputWithTheFilteredSignalSampleForSample)
{
    // The wet path alone (mix 100) and the half mix, both run in short blocks: the half mix
    // must be the average of the dry input and the wet path at every sample.
    const double rate = 44100.0;
    Module wet ("HPLP", rate, 512), half ("HPLP", rate, 512);
    for (auto* m : { &wet, &half })
        setAudibleFilters (*m);
    half.set ("mix", 50.0f);

    const auto input = stereoNoise (22050, 4);
    const auto wetOut = runShortBlocks (wet, input);
    const auto halfOut = runShortBlocks (half, input);

    const auto settled = (size_t) (0.06 * rate);
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = settled; i < input[0].size(); ++i)
        {
            const float expected = 0.5f * wetOut[(size_t) ch][i] + 0.5f * input[(size_t) ch][i];
            ASSERT_NEAR (halfOut[(size_t) ch][i], expected, 1.0e-5f) << "channel " << ch << ", sample " << i;
        }
}

TEST (HPLP, LevelScalesTheFilteredPathAndSilencesItAtMinusHundred)
{
    const double rate = 48000.0;
    const auto input = stereoNoise (9600, 5);
    const auto settled = (size_t) (0.03 * rate); // past the 20 ms level ramp

    struct Case
    {
        float levelDb;
        double gain;
    };

    for (const Case c :
         { Case { -100.0f, 0.0 }, Case { -6.0f, 0.501187233627272 }, Case { 24.0f, 15.848931924611133 } })
    {
        Module m ("HPLP", rate, 512);
        m.set ("hp", 0.0f);
        m.set ("lp", 0.0f);
        m.set ("level", c.levelDb);
        const auto output = runShortBlocks (m, input);

        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = settled; i < input[0].size(); ++i)
                ASSERT_NEAR (output[(size_t) ch][i], c.gain * input[(size_t) ch][i], 1.0e-6 * (1.0 + c.gain))
                    << c.levelDb << " dB, channel " << ch << ", sample " << i;
    }
}

TEST (HPLP, BothFiltersOutLeaveTheAudioUntouched)
{
    // Both out and level 0 dB: nothing but the unity mix is left, so the audio is untouched.
    Module m ("HPLP", 48000.0, 512);
    m.set ("hp", 0.0f);
    m.set ("lp", 0.0f);
    m.set ("hphz", 5000.0f);
    m.set ("lphz", 100.0f);

    const auto input = stereoNoise (4800, 6);
    const auto output = runShortBlocks (m, input);
    EXPECT_EQ (output, input);
}

TEST (HPLP, CornersPastNyquistStayStable)
{
    // 22 kHz lies past Nyquist below 44.1 kHz. The design holds such a corner just below
    // Nyquist: the filter stays a stable low-pass (or high-pass) instead of blowing up.
    struct Case
    {
        double rate;
        float lowPassQ;
        bool highPassAtTop;
    };

    for (const Case c : { Case { 32000.0, 0.7f, false }, Case { 32000.0, 4.0f, false }, Case { 22050.0, 0.7f, false },
                          Case { 22050.0, 4.0f, false }, Case { 32000.0, 0.7f, true } })
    {
        const std::string what = std::to_string ((int) c.rate) + " Hz, low-pass Q " + std::to_string (c.lowPassQ)
            + (c.highPassAtTop ? ", high-pass at 22 kHz" : "");
        Module m ("HPLP", c.rate, 512);
        ASSERT_EQ (m.get ("lphz"), 22000.0f); // the default
        m.set ("lpq", c.lowPassQ);
        if (c.highPassAtTop)
            m.set ("hphz", 22000.0f);

        const int length = 1 << 15;
        const auto ir = m.impulseResponse (length);

        double total = 0.0, tail = 0.0;
        for (int n = 0; n < length; ++n)
        {
            ASSERT_TRUE (std::isfinite (ir[(size_t) n])) << what << ", sample " << n;
            total += ir[(size_t) n] * ir[(size_t) n];
            if (n >= length / 2)
                tail += ir[(size_t) n] * ir[(size_t) n];
        }

        EXPECT_GT (total, 1.0e-6) << what;
        EXPECT_LT (tail, 1.0e-20 * total) << what << ": the response does not die away";

        // Still the filter it should be: the low-pass passes 1 kHz at unity and a high-pass at
        // the top of the range takes it away.
        const double at1k = toDb (magnitudeAt (ir, 1000.0, c.rate));
        if (c.highPassAtTop)
            EXPECT_LT (at1k, -40.0) << what;
        else
            EXPECT_NEAR (at1k, 0.0, 0.01) << what;

        // Noise through it for two seconds: finite and no louder than the resonance allows.
        std::vector<std::vector<float>> noise = stereoNoise ((size_t) (2 * c.rate), 10);
        float inputPeak = 0.0f;
        for (float x : noise[0])
            inputPeak = std::max (inputPeak, std::abs (x));
        m.process (noise);
        for (const auto& channel : noise)
            for (float x : channel)
                ASSERT_TRUE (std::isfinite (x) && std::abs (x) < 8.0f * c.lowPassQ * inputPeak) << what << ": " << x;
    }
}
