// The four preamps: each fixed filter network against the same chain in sox, Norrick's
// network taking a DC step back to 0, the drive each "gain" sends to its non-linear block,
// the LED law and when it stays dark, and the slot menu.
#include "ModuleTestSupport.h"

#include "modules/preamp/PreampProcessor.h"

#include <cmath>
#include <ostream>

namespace
{
using namespace calderwyn::test::modules;
using ViduZuvodari2::PreampProcessor;

// Every module built and every sox run in this file uses this one sample rate.
constexpr double rate = 48000.0;

// EXPECT_NE records a module that is not a preamp as a failure without stopping the test, so
// callers pass only the four preamp ids.
PreampProcessor& preampOf (Module& m)
{
    auto* p = dynamic_cast<PreampProcessor*> (m.module.get());
    EXPECT_NE (p, nullptr);
    return *p;
}

//==============================================================================
struct NetworkCase
{
    // The registry id, which also names the test instance and tags the sox scratch files.
    const char* id;
    // The effects passed to sox unchanged, after its input and output files.
    const char* soxChain;
};

// gtest prints a parameter through this, so a failing case shows its id rather than raw bytes.
void PrintTo (const NetworkCase& c, std::ostream* os)
{
    *os << c.id;
}

// An empty fixture: TEST_P and INSTANTIATE_TEST_SUITE_P need a named TestWithParam type to attach
// to.
class PreampNetwork : public ::testing::TestWithParam<NetworkCase>
{
};

/** The largest difference between two responses and where it is. */
std::pair<double, size_t> largestDifference (const std::vector<double>& a, const std::vector<double>& b)
{
    // Starts at a difference of zero at sample 0, so two identical responses report {0, 0}.
    std::pair<double, size_t> worst { 0.0, 0 };
    // Only the common length is compared. The sox comparison asserts equal lengths before calling
    // this.
    for (size_t n = 0; n < std::min (a.size(), b.size()); ++n)
        if (std::abs (a[n] - b[n]) > worst.first)
            worst = { std::abs (a[n] - b[n]), n };
    // The strict comparison above keeps the earliest sample when several differences tie.
    return worst;
}

TEST_P (PreampNetwork, ImpulseResponseMatchesTheSameChainInSox)
{
    // The high-pass, peaking, shelving and all-pass codes are the cookbook sections sox runs;
    // the state-variable high-pass is the bilinear transform prewarped at its cut-off, which
    // is sox's "highpass -2" as well.
    //
    // Two comparisons, both to within sox's own rounding and the float hand-over between
    // sections: the designs (each filter's coefficients run in a plain double direct form, the
    // state-variable filter as itself) and the network as the module runs it.
    const auto& c = GetParam();
    Module m (c.id, rate);
    // The network is read again after processing to get each left section's type, settings and
    // design for the double-precision cascade.
    auto& network = preampOf (m).getNetwork();

    // 32768 samples make exactly 64 pieces of 512, so every sub-block taken below is a full piece.
    constexpr int length = 1 << 15;
    // The module, the design cascade and sox all get this same impulse, so their outputs can be
    // compared without rescaling.
    constexpr float height = 0.25f;
    std::vector<float> impulse ((size_t) length, 0.0f);
    impulse[0] = height;

    // Starts as the impulse in double and is filtered in place, one section after another, by the
    // loop over network.left.
    std::vector<double> designed (impulse.begin(), impulse.end());
    // Both channels get the same impulse, so the EXPECT_EQ after processing checks that the
    // network treats left and right alike.
    std::vector<float> left (impulse), right (impulse);
    {
        float* channels[] = { left.data(), right.data() };
        juce::dsp::AudioBlock<float> block (channels, 2, left.size());
        for (size_t start = 0; start < left.size(); start += 512)
        {
            auto piece = block.getSubBlock (start, 512);
            // Calls processNetwork rather than the module's process, so the comparison covers the
            // fixed network alone.
            preampOf (m).processNetwork (juce::dsp::ProcessContextReplacing<float> (piece));
        }
    }
    const std::vector<double> running (left.begin(), left.end());
    EXPECT_EQ (left, right);

    // Sections are applied in the order network.left holds them. Each sox chain must list the same
    // sections in the same order for the comparison to hold.
    for (auto* filter : network.left)
    {
        const auto& design = filter->getCoefficients();
        if (design.path == ModellingDSP::ZentrivoDSP::FilterDesign::FilterPath::stateVariable)
        {
            // The state-variable path has no snap: run the section itself from silence.
            ModellingDSP::ZentrivoDSP::Filter fresh (
                ModellingDSP::ZentrivoDSP::FilterDesign::filterTypeFromCode (filter->getType()), filter->getFrequency(),
                filter->getQ(), filter->getGain());
            // The fresh filter starts from silence at the test rate, like every biquad section
            // below.
            fresh.reset ((float) rate);
            // Each sample is cast to float on the way into the section and widened back on the way
            // out. This is the float hand-over the tolerance allows for.
            for (auto& v : designed)
                v = fresh.process ((float) v);
            continue;
        }

        // These coefficients are taken as normalised (a0 = 1): the recurrence below has no
        // division by a0.
        const auto& q = design.biquad;
        // Zero state for each section, so every section starts from silence, as sox's sections do.
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& v : designed)
        {
            const double y = q.b0 * v + q.b1 * x1 + q.b2 * x2 - q.a1 * y1 - q.a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }

    // The module id is the tag, so each case's scratch files have their own names.
    const auto sox = runSox (impulse, rate, c.soxChain, c.id);
    // If sox fails, runSox records the failure and may return fewer samples. ASSERT_EQ then stops
    // the test before the comparisons index past the shorter response.
    ASSERT_EQ (sox.size(), running.size());

    const auto [designWorst, designAt] = largestDifference (designed, sox);
    // The 1e-7 limit is absolute, against an impulse of height 0.25.
    EXPECT_LT (designWorst, 1.0e-7) << "designs: largest difference at sample " << designAt;

    const auto [runningWorst, runningAt] = largestDifference (running, sox);
    EXPECT_LT (runningWorst, 1.0e-7) << "running network: largest difference at sample " << runningAt;
}

// The lambda names each instance by its module id. PrintTo above covers the parameter printout.
INSTANTIATE_TEST_SUITE_P (
    Preamps, PreampNetwork,
    ::testing::Values (NetworkCase { "Tolvane", "highpass -2 7.5 0.5q allpass 60 0.8q" },
                       NetworkCase { "Corvel",
                                     "treble 0.29 4001.039 0.475032q equalizer 70.265 1.43479q 0.32 allpass 5 0.7q "
                                     "bass 1 10 0.64941q" },
                       NetworkCase { "Trenna",
                                     "highpass -2 10.172 0.5q equalizer 1547.876 0.1q 0.23548 "
                                     "treble -0.85924 17876.266 0.5q" },
                       NetworkCase { "Norrick", "highpass -2 17.494 0.65848q highpass -2 3.249 0.46234q" }),
    [] (const auto& info) { return std::string (info.param.id); });

TEST (NorrickNetwork, TakesADCStepBackToZero)
{
    Module m ("Norrick", rate);
    // Four seconds of a constant 1.0 is 192000 samples, which is exactly 375 pieces of 512.
    std::vector<float> step ((size_t) (4 * rate), 1.0f);
    float* channels[] = { step.data() };
    juce::dsp::AudioBlock<float> block (channels, 1, step.size());
    for (size_t start = 0; start < step.size(); start += 512)
    {
        // std::min keeps the last piece inside the buffer for any length that is not a multiple of
        // 512.
        auto piece = block.getSubBlock (start, std::min<size_t> (512, step.size() - start));
        preampOf (m).processNetwork (juce::dsp::ProcessContextReplacing<float> (piece));
    }
    // After four seconds of DC, the last sample must be within 1e-6 of zero: the network passes no
    // DC.
    EXPECT_LT (std::abs (step.back()), 1.0e-6f);
}

//==============================================================================
struct DriveCase
{
    const char* id;
    // The gain is in the parameter's own units and is applied through Module::set.
    float gain;
    double expectedDb; // the input gain the non-linear block settles on
};

void PrintTo (const DriveCase& c, std::ostream* os)
{
    *os << c.id << " gain " << c.gain;
}

class PreampDrive : public ::testing::TestWithParam<DriveCase>
{
};

TEST_P (PreampDrive, GainSetsTheInputGainOfTheNonLinearBlock)
{
    const auto& c = GetParam();
    Module m (c.id, rate);
    m.set ("gain", c.gain);

    // Silence is enough: only the input gain the non-linear block settles on is read, and
    // processing 4096 samples gives it time to settle.
    std::vector<std::vector<float>> audio (2, std::vector<float> (4096, 0.0f));
    m.process (audio);

    // Stays 0 when neither cast succeeds. toDb (0) is minus infinity, so EXPECT_NEAR fails for a
    // module of neither type.
    double settled = 0.0;
    // The tube path reads its left tube's gain, and the transformer path reads the first
    // transformer's gain.
    if (auto* tube = dynamic_cast<ViduZuvodari2::TubePreampProcessor*> (m.module.get()))
        settled = tube->getPreamp().tubes.left.getInputGain();
    else if (auto* transformer = dynamic_cast<ViduZuvodari2::TransformerPreampProcessor*> (m.module.get()))
        settled = transformer->getTransformers()[0].getInputGain();

    EXPECT_NEAR (toDb (settled), c.expectedDb, 1.0e-4);
}

// Corvel appears twice: at gain 0 the expected 0 dB means an input gain of exactly 1.
INSTANTIATE_TEST_SUITE_P (Preamps, PreampDrive,
                          ::testing::Values (DriveCase { "Tolvane", 16.0f, 12.0 }, DriveCase { "Trenna", 32.0f, 24.0 },
                                             DriveCase { "Corvel", 16.0f, 24.0 }, DriveCase { "Corvel", 0.0f, 0.0 },
                                             DriveCase { "Norrick", 32.0f, 32.64 }));

//==============================================================================
TEST (PreampLed, FollowsOneMinusTheRootOfTheLevelRatio)
{
    struct Case
    {
        float in, out, expected;
    };

    // Worked case: in 0.8 and out 0.5 give a ratio of 0.6 × 0.5 / 0.8 = 0.375, so the LED is 1 −
    // √0.375 ≈ 0.388. With out = in / 0.6 the ratio reaches 1 and the LED goes dark. A larger
    // ratio, as in 0.6 × 2 / 0.5 = 2.4, is clamped to dark as well.
    for (const auto& c : { Case { 1.0f, 0.0f, 1.0f },                      // silent output: fully lit
                           Case { 0.6f, 1.0f, 0.0f },                      // out at 1 / 0.6 of in: dark
                           Case { 0.5f, 2.0f, 0.0f },                      // beyond: held dark
                           Case { 0.8f, 0.5f, 1.0f - std::sqrt (0.375f) }, // 0.6 * 0.5 / 0.8
                           Case { 0.0f, 0.5f, 0.0f } })                    // silent input: dark
        EXPECT_NEAR (PreampProcessor::ledForPeaks (c.in, c.out), c.expected, 1.0e-6f) << c.in << " " << c.out;
}

TEST (PreampLed, IsDarkWhenOffOrSilentAndLitWhenDriven)
{
    for (const char* id : { "Tolvane", "Corvel", "Trenna", "Norrick" })
    {
        Module m (id, rate);
        std::vector<std::vector<float>> silence (2, std::vector<float> (2048, 0.0f));
        m.process (silence);
        // Exact equality: silence must leave the VU at exactly zero, not just near it.
        EXPECT_EQ (m.module->getVU (0), 0.0f) << id << " silent";

        // A 1 kHz sine at half scale on both channels, 8192 samples long.
        std::vector<std::vector<float>> sine (2, std::vector<float> (8192));
        for (size_t n = 0; n < sine[0].size(); ++n)
            sine[0][n] = sine[1][n] = 0.5f * (float) std::sin (2.0 * pi * 1000.0 * (double) n / rate);
        m.process (sine);
        const float lit = m.module->getVU (0);
        EXPECT_GT (lit, 0.0f) << id;
        EXPECT_LE (lit, 1.0f) << id;

        // With power off, the same sine must bring the VU back to exactly zero.
        m.set ("power", 0.0f);
        m.process (sine);
        EXPECT_EQ (m.module->getVU (0), 0.0f) << id << " off";
    }
}

//==============================================================================
TEST (PreampMenu, TitleSeparatorAndFourOversamplingChoices)
{
    struct Case
    {
        const char* id;
        const char* title;
    };

    for (const auto& c : { Case { "Tolvane", "Tolvane" }, Case { "Corvel", "CORVEL" }, Case { "Trenna", "Trenna" },
                           Case { "Norrick", "Norrick" } })
    {
        Module m (c.id, rate);
        juce::PopupMenu menu;
        m.module->makeCalderwynMenu (menu);

        juce::StringArray items;
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
        {
            const auto& item = it.getItem();
            // Each item is flattened to text: a section header becomes "[text]", a separator
            // becomes "-", and any other item keeps its text. One joined string then checks order
            // and kind together.
            items.add (item.isSectionHeader ? "[" + item.text + "]" : (item.isSeparator ? "-" : item.text));
        }

        EXPECT_EQ (items.joinIntoString ("|"),
                   juce::String ("[") + c.title
                       + "]|-|[Oversampling]|No Oversampling|2x Linear Phase|4x Linear Phase|8x Linear Phase")
            << c.id;
        // The module's display name must equal its registry id. The menu title above may be
        // written differently.
        EXPECT_EQ (m.module->getName(), juce::String (c.id));
    }
}

TEST (PreampProductNames, AreTheModulesOwn)
{
    // Product names can differ in case from both the ids and the menu titles, for example "Trenna"
    // and "TRENNA".
    for (const auto& [id, product] : { std::pair { "Tolvane", "Tolvane" }, std::pair { "Corvel", "CORVEL" },
                                       std::pair { "Trenna", "TRENNA" }, std::pair { "Norrick", "NORRICK" } })
    {
        Module m (id, rate);
        EXPECT_EQ (preampOf (m).getProductName(), juce::String (product));
    }
}

} // namespace
