// Gate against closed forms: its attack, hold and release envelopes, the threshold, the key
// filters heard through key listening, the external key (with and without a side-chain),
// longer blocks than prepared, the meter needle and the side-chain menu.
#include "ModuleTestSupport.h"

#include "modules/dynamics/GateProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

using namespace calderwyn::test::modules;

namespace
{
constexpr double rate = 48000.0;

std::vector<float> tone (size_t length, double frequency, float amplitude, size_t from = 0, size_t to = SIZE_MAX)
{
    std::vector<float> x (length, 0.0f);
    for (size_t n = from; n < std::min (length, to); ++n)
        x[n] = amplitude * (float) std::sin (2.0 * pi * frequency * (double) (n - from) / rate);
    return x;
}

/** Runs the module on `audio` (both channels) in blocks of `block`, with `key` (or none) as
    the slot's side-chain key block. */
void processWithKey (Module& m, std::vector<std::vector<float>>& audio, std::vector<std::vector<float>>* key,
                     int block = 512)
{
    const auto length = audio.front().size();
    for (size_t start = 0; start < length; start += (size_t) block)
    {
        const auto n = std::min ((size_t) block, length - start);
        std::vector<float*> a, k;
        for (auto& c : audio)
            a.push_back (c.data() + start);
        juce::dsp::AudioBlock<float> audioBlock (a.data(), a.size(), n);

        std::optional<juce::dsp::AudioBlock<float>> keyBlock;
        std::optional<juce::dsp::ProcessContextReplacing<float>> keyContext;
        if (key != nullptr)
        {
            for (auto& c : *key)
                k.push_back (c.data() + start);
            keyBlock.emplace (k.data(), k.size(), n);
            keyContext.emplace (*keyBlock);
        }

        m.module->setKeyContext (keyContext ? &*keyContext : nullptr);
        m.module->process (juce::dsp::ProcessContextReplacing<float> (audioBlock));
        m.module->setKeyContext (nullptr);
    }
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t n = from; n < to; ++n)
        sum += (double) x[n] * x[n];
    return std::sqrt (sum / (double) (to - from));
}

struct Ballistics
{
    float attackMs, holdMs, releaseMs;
};

void PrintTo (const Ballistics& b, std::ostream* os)
{
    *os << "attack " << b.attackMs << " ms, hold " << b.holdMs << " ms, release " << b.releaseMs << " ms";
}

class GateBallistics : public ::testing::TestWithParam<Ballistics>
{
};
} // namespace

TEST_P (GateBallistics, FollowTheClosedForms)
{
    // The audio is a constant 1, so the output is the gain; the external key is a 1 kHz tone
    // that stops. A second gate in key listening plays the filtered key, which tells where the
    // key was above the threshold.
    const auto b = GetParam();
    const size_t length = (size_t) rate, keyOn = 4800, keyOff = 4800 + 9600;
    const float thresholdDb = -60.0f;

    auto setUp = [&] (Module& m, bool listen)
    {
        m.set ("qxsidechain", 1.0f);
        m.set ("threshold", thresholdDb);
        m.set ("attack", b.attackMs);
        m.set ("hold", b.holdMs);
        m.set ("release", b.releaseMs);
        m.set ("key", listen ? 1.0f : 0.0f);
    };

    Module gate ("Gate", rate), listener ("Gate", rate);
    setUp (gate, false);
    setUp (listener, true);

    std::vector<std::vector<float>> key { tone (length, 1000.0, 1.0f, keyOn, keyOff) };
    std::vector<std::vector<float>> audio (2, std::vector<float> (length, 1.0f));
    std::vector<std::vector<float>> heard (2, std::vector<float> (length, 0.0f));
    processWithKey (gate, audio, &key);
    processWithKey (listener, heard, &key);

    const double threshold = std::pow (10.0, thresholdDb / 20.0);
    size_t first = 0, last = 0;
    for (size_t n = 0; n < length; ++n)
        if (std::abs (heard[0][n]) > threshold)
        {
            first = first == 0 ? n : first;
            last = n;
        }
    ASSERT_GE (first, keyOn);
    ASSERT_LE (first, keyOn + 1) << "the key (a sine from 0) opens the gate on its first non-zero sample";
    ASSERT_GT (last, keyOff);

    const auto& gain = audio[0];
    for (size_t n = 0; n < first; ++n)
        ASSERT_EQ (gain[n], 0.0f) << n;

    // Opening: 1 - e^(-2n / (fs T)) while the key stays above the threshold.
    const double attackSamples = rate * b.attackMs / 1000.0;
    for (size_t j = 0; j < (size_t) std::min (5.0 * attackSamples, 4000.0); ++j)
        ASSERT_NEAR (gain[first + j], 1.0 - std::exp (-2.0 * (double) (j + 1) / attackSamples), 3.0e-4) << j;

    // Held for exactly hold fs / 1000 samples after the last open sample, then released as
    // e^(-2n / (fs T)) from where it was.
    const auto holdSamples = (size_t) (b.holdMs * 0.001 * rate);
    const double held = gain[last];
    for (size_t j = 1; j <= holdSamples; ++j)
        ASSERT_EQ (gain[last + j], gain[last]) << j;
    const double releaseSamples = rate * b.releaseMs / 1000.0;
    for (size_t j = 1; j < (size_t) std::min (3.0 * releaseSamples, 20000.0); ++j)
        ASSERT_NEAR (gain[last + holdSamples + j], held * std::exp (-2.0 * (double) j / releaseSamples), 3.0e-4) << j;
    EXPECT_EQ (audio[1], audio[0]);
}

INSTANTIATE_TEST_SUITE_P (Gate, GateBallistics,
                          ::testing::Values (Ballistics { 1.0f, 0.0f, 200.0f }, Ballistics { 10.0f, 50.0f, 100.0f },
                                             Ballistics { 0.1f, 5.0f, 20.0f }, Ballistics { 3.0f, 20.0f, 2.0f }));

TEST (Gate, OpensOneDecibelAboveTheThresholdAndNotOneBelow)
{
    for (const float offset : { 1.0f, -1.0f })
    {
        Module m ("Gate", rate);
        const float amplitude = std::pow (10.0f, (-35.0f + offset) / 20.0f);
        const auto input = tone ((size_t) rate / 2, 1000.0, amplitude);
        std::vector<std::vector<float>> audio { input, input };
        m.process (audio);

        const double ratio =
            rms (audio[0], input.size() / 2, input.size()) / rms (input, input.size() / 2, input.size());
        if (offset > 0.0f)
            EXPECT_NEAR (ratio, 1.0, 0.03) << "open"; // the gain dips a little between the peaks
        else
            EXPECT_EQ (ratio, 0.0) << "closed";
    }
}

TEST (Gate, KeyListeningPlaysTheKeyFiltersWithTheirCornerGain)
{
    // A sine at either corner, far below Nyquist, comes out at the analogue prototype's
    // corner gain: Q = 0.7, 20 log10 (0.7) = -3.1 dB. Level and mix do not apply.
    for (const double corner : { 100.0, 1000.0 })
    {
        Module m ("Gate", rate);
        m.set ("hp", 100.0f);
        m.set ("lp", 1000.0f);
        m.set ("key", 1.0f);
        m.set ("level", -20.0f);
        m.set ("mix", 50.0f);
        const auto input = tone ((size_t) rate, corner, 0.5f);
        std::vector<std::vector<float>> audio { input, input };
        m.process (audio);

        const auto from = input.size() / 2;
        EXPECT_NEAR (toDb (rms (audio[0], from, input.size()) / rms (input, from, input.size())), toDb (0.7), 0.05)
            << corner << " Hz";
        EXPECT_NEAR (toDb (rms (audio[1], from, input.size()) / rms (input, from, input.size())), toDb (0.7), 0.05)
            << corner << " Hz, right";
    }
}

TEST (Gate, ExternalKeyGatesInTimeWithTheSideChainAndFallsBackToTheInputWithoutOne)
{
    const size_t length = (size_t) rate;
    // The audio: a steady tone. The key: bursts of a louder tone in the second and fourth
    // quarter.
    const auto input = tone (length, 440.0, 0.3f);
    std::vector<float> bursts (length, 0.0f);
    for (const size_t q : { size_t (1), size_t (3) })
        for (size_t n = q * length / 4; n < (q + 1) * length / 4; ++n)
            bursts[n] = 0.5f * (float) std::sin (2.0 * pi * 200.0 * (double) n / rate);

    auto run = [&] (float sidechain, std::vector<std::vector<float>>* key)
    {
        Module m ("Gate", rate);
        m.set ("qxsidechain", sidechain);
        m.set ("release", 2.0f);
        std::vector<std::vector<float>> audio { input, input };
        processWithKey (m, audio, key);
        return audio[0];
    };

    // Measured away from the edges of the bursts (attack and release).
    auto level = [&] (const std::vector<float>& out, size_t quarter)
    {
        const auto from = quarter * length / 4 + 2400, to = (quarter + 1) * length / 4 - 100;
        return rms (out, from, to) / rms (input, from, to);
    };

    std::vector<std::vector<float>> key { bursts };
    const auto keyed = run (1.0f, &key);
    EXPECT_LT (level (keyed, 0), 1.0e-6);
    EXPECT_NEAR (level (keyed, 1), 1.0, 0.01);
    EXPECT_LT (level (keyed, 2), 1.0e-6);
    EXPECT_NEAR (level (keyed, 3), 1.0, 0.01);

    // A connected key that is silent keeps the gate closed.
    std::vector<std::vector<float>> silentKey { std::vector<float> (length, 0.0f) };
    const auto silent = run (1.0f, &silentKey);
    EXPECT_EQ (rms (silent, 0, length), 0.0);

    // No key block at all: the gate follows its own input.
    const auto own = run (1.0f, nullptr);
    EXPECT_NEAR (level (own, 2), 1.0, 0.03);

    // Internal keying ignores the side-chain.
    const auto internal = run (0.0f, &silentKey);
    EXPECT_NEAR (level (internal, 2), 1.0, 0.03);
}

TEST (Gate, BlocksLongerThanPreparedTakeTheMatchingPieceOfTheKey)
{
    const size_t length = 6000;
    const auto input = tone (length, 300.0, 0.4f);
    std::vector<float> burst (length, 0.0f);
    for (size_t n = 1500; n < 4000; ++n)
        burst[n] = 0.5f;

    std::vector<std::vector<float>> reference;
    for (const int block : { 64, 5000 })
    {
        Module m ("Gate", rate, 64);
        m.set ("qxsidechain", 1.0f);
        m.set ("hp", 22.0f);
        std::vector<std::vector<float>> audio { input, input }, key { burst };
        processWithKey (m, audio, &key, block);
        if (reference.empty())
            reference = audio;
        else
            EXPECT_EQ (audio, reference) << "blocks of " << block;
    }
}

TEST (Gate, NeedleIsThePeakToTheFiveTwelfths)
{
    using ViduZuvodari2::GateProcessor;
    EXPECT_EQ (GateProcessor::needleForPeak (0.0f), 0.0f);
    EXPECT_NEAR (GateProcessor::needleForPeak (0.5f), std::pow (0.5, 5.0 / 12.0), 1.0e-6);
    EXPECT_EQ (GateProcessor::needleForPeak (4.0f), 1.0f);

    Module m ("Gate", rate);
    m.set ("threshold", -100.0f);
    std::vector<std::vector<float>> audio (2, tone (4800, 1000.0, 0.5f));
    m.process (audio);
    EXPECT_NEAR (m.module->getVU (0), std::pow (0.5, 5.0 / 12.0), 0.01);
}

TEST (Gate, MenuChoosesTheKeyThroughTheHost)
{
    Module m ("Gate", rate);
    ASSERT_TRUE (m.module->hasCalderwynMenu());

    auto texts = [&]
    {
        juce::PopupMenu menu;
        m.module->makeCalderwynMenu (menu);
        std::vector<std::string> lines;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            lines.push_back ((item.isSectionHeader   ? "# "
                                  : item.isSeparator ? "---"
                                  : item.isTicked    ? "* "
                                                     : "  ")
                             + item.text.toStdString());
        }
        return lines;
    };

    const std::vector<std::string> internal { "# Gate", "---", "# SideChain", "* Internal Sidechain",
                                              "  External Sidechain" };
    EXPECT_EQ (texts(), internal);

    juce::PopupMenu menu;
    m.module->makeCalderwynMenu (menu);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "External Sidechain" && it.getItem().action)
            it.getItem().action();
    EXPECT_EQ (m.get ("qxsidechain"), 1.0f);

    const std::vector<std::string> external { "# Gate", "---", "# SideChain", "  Internal Sidechain",
                                              "* External Sidechain" };
    EXPECT_EQ (texts(), external);
}
