// The blocks as the modules use them: responses measured from their impulse responses,
// pass-through designs, the stereo wrapper and the containers, and the first-order blocks.

#include "FilterBlockCatalogue.h"
#include "FilterTestSupport.h"

#include "support/AllocationTrap.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

namespace
{
using namespace ModellingDSP::ZentrivoDSP;
using namespace calderwyn::test::filters;
namespace fd = ModellingDSP::ZentrivoDSP::FilterDesign;

//==============================================================================
// Filter

TEST (FilterBlock, GeneralPathRunsExactlyLikeTheFrameworkFilter)
{
    // One noise sequence drives both filters of every case, so any difference comes from the
    // filters alone.
    const auto noise = whiteNoise (20000);

    struct Case
    {
        int type;
        float f, q, g;
        // The rate is a double so the framework designs at full precision, while ours receives it
        // cast to float at reset.
        double fs;
    };

    // Each case uses a code the switch below can map. Gain is in dB and is nonzero only for codes
    // 6 and 8.
    for (const auto& c : { Case { 0, 1000.0f, 0.7f, 0.0f, 44100.0 }, Case { 1, 22.0f, 0.5f, 0.0f, 48000.0 },
                           Case { 3, 2500.0f, 3.0f, 0.0f, 96000.0 }, Case { 4, 50.0f, 8.0f, 0.0f, 44100.0 },
                           Case { 6, 136.374f, 0.5f, 1.0374806f, 44100.0 }, Case { 8, 7306.18f, 0.5f, 1.3f, 88200.0 } })
    {
        Filter ours (FilterDesign::filterTypeFromCode (c.type), c.f, c.q, c.g);
        ours.reset ((float) c.fs);

        using Coeffs = juce::dsp::IIR::Coefficients<double>;
        Coeffs::Ptr coefficients;
        // Maps our codes to the framework designs: 0 low-pass, 1 high-pass, 3 band-pass, 4 notch,
        // 6 peak. Among these cases the default branch is reached only by code 8, the high shelf.
        // Gains are converted from dB to linear first.
        switch (c.type)
        {
        case 0: coefficients = Coeffs::makeLowPass (c.fs, c.f, c.q); break;
        case 1: coefficients = Coeffs::makeHighPass (c.fs, c.f, c.q); break;
        case 3: coefficients = Coeffs::makeBandPass (c.fs, c.f, c.q); break;
        case 4: coefficients = Coeffs::makeNotch (c.fs, c.f, c.q); break;
        case 6:
            coefficients = Coeffs::makePeakFilter (c.fs, c.f, c.q, juce::Decibels::decibelsToGain ((double) c.g));
            break;
        default:
            coefficients = Coeffs::makeHighShelf (c.fs, c.f, c.q, juce::Decibels::decibelsToGain ((double) c.g));
            break;
        }

        juce::dsp::IIR::Filter<double> theirs (coefficients);

        int mismatches = 0;
        for (float x : noise)
        {
            // The framework output is narrowed to float as ours is. snapToZero runs after every
            // sample, so the exact comparison is against that state-flushing schedule.
            const float expected = (float) theirs.processSample ((double) x);
            theirs.snapToZero();
            if (ours.process (x) != expected)
                ++mismatches;
        }

        // Mismatches are counted instead of asserted per sample, so a wrong type reports once
        // rather than up to 20000 times.
        EXPECT_EQ (mismatches, 0) << "type " << c.type;
    }
}

TEST (FilterBlock, ZeroDecibelDesignsPassAudioUnchanged)
{
    const auto noise = whiteNoise (4096);

    struct Case
    {
        std::string name;
        std::function<float (float)> process;
    };

    // The blocks own the processors and the cases capture raw pointers. Moving unique_ptrs when
    // the vector grows keeps each pointee's address, so the captured pointers stay valid while
    // blocks lives.
    std::vector<std::unique_ptr<SingleSampleProcess>> blocks;
    std::vector<Case> cases;

    // Codes 6, 7, 8, 12 and 13 are the peak and the shelves, each given 0 dB. None is reset, so
    // they run at their default rate.
    for (int t : { 6, 7, 8, 12, 13 })
    {
        blocks.push_back (std::make_unique<Filter> (FilterDesign::filterTypeFromCode (t), 3000.0f, 0.7f, 0.0f));
        auto* b = blocks.back().get();
        cases.push_back ({ "Filter " + std::to_string (t), [b] (float x) { return b->process (x); } });
    }

    for (int t : { 6, 7, 8 })
    {
        blocks.push_back (std::make_unique<FilterMatched> (FilterDesign::filterTypeFromCode (t), 3000.0f, 0.7f, 0.0f));
        auto* b = blocks.back().get();
        cases.push_back ({ "FilterMatched " + std::to_string (t), [b] (float x) { return b->process (x); } });

        auto cookbook = std::make_unique<CookbookBlock>();
        // Of the blocks in this test, only the cookbook one is given the rate, 44100, directly.
        cookbook->inner.calc_filter_coeffs (FilterDesign::filterTypeFromCode (t), 3000.0, 44100.0, 0.7, 0.0);
        blocks.push_back (std::move (cookbook));
        auto* c = blocks.back().get();
        cases.push_back ({ "RBJFilterSample " + std::to_string (t), [c] (float x) { return c->process (x); } });
    }

    // No gain is set, so both the fixedQ 0 and 1 cases rely on the band's default gain to be flat.
    for (float q : { 0.0f, 1.0f })
    {
        auto band = std::make_unique<ProportionalQMatchedCompat>();
        band->setParameter (ProportionalQMatchedCompat::Parameter::frequency, 1000.0f);
        band->setParameter (ProportionalQMatchedCompat::Parameter::fixedQ, q);
        blocks.push_back (std::move (band));
        auto* b = blocks.back().get();
        cases.push_back ({ "ProportionalQMatchedCompat", [b] (float x) { return b->process (x); } });
    }

    for (auto& c : cases)
    {
        // Tracks the largest absolute change over the run. The bound allows up to 1e-6 instead of
        // demanding bit equality.
        double worst = 0.0;
        for (float x : noise)
            worst = std::max (worst, (double) std::abs (c.process (x) - x));

        EXPECT_LT (worst, 1.0e-6) << c.name;
    }
}

TEST (FilterBlock, DisabledFilterReturnsItsInputBitForBit)
{
    // The fifth constructor argument starts the filter disabled, and processEnabled then returns
    // each input exactly.
    Filter f (FilterDesign::FilterType::lowPass, 100.0f, 0.7f, 0.0f, false);
    for (float x : whiteNoise (1024))
        EXPECT_EQ (f.processEnabled (x), x);

    f.enabled = true;
    // After enabling, the same call filters, so a first input of 1 no longer comes back unchanged.
    EXPECT_NE (f.processEnabled (1.0f), 1.0f);
}

TEST (FilterBlock, StateVariableMagnitudeAtTheCutOffEqualsQ)
{
    struct Case
    {
        int type;
        float f, q;
        // Covers codes 9 to 11 with odd frequencies and Qs among them. The rate is a float here
        // because reset takes one.
        float fs;
    };

    for (const auto& c : { Case { 9, 1000.0f, 0.7f, 44100.0f }, Case { 9, 8.776f, 0.71f, 44100.0f },
                           Case { 9, 15000.0f, 4.0f, 48000.0f }, Case { 9, 200.0f, 10.0f, 96000.0f },
                           Case { 10, 2000.0f, 2.0f, 44100.0f }, Case { 10, 49.373f, 0.62954301f, 48000.0f },
                           Case { 11, 3000.0f, 5.0f, 44100.0f } })
    {
        Filter f (FilterDesign::filterTypeFromCode (c.type), c.f, c.q, 0.0f);
        f.reset (c.fs);

        // Uses 2^18 = 262144 samples so the slowest cases, such as 8.776 Hz or Q 10 at 200 Hz,
        // have decayed before the response is cut.
        const auto ir = impulseResponse ([&] (float x) { return f.process (x); }, 1 << 18);
        // The magnitude at the cut-off divided by Q must be 1 within 1e-4; for example, Q 4 at 15
        // kHz must measure 4.
        EXPECT_NEAR (measuredMagnitude (ir, c.f, c.fs) / c.q, 1.0, 1.0e-4) << "type " << c.type << " " << c.f << " Hz";
    }
}

TEST (FilterBlock, ShelvesReachHalfTheirGainAtTheCornerFrequency)
{
    for (int t : { 7, 8, 12, 13 })
    {
        for (float g : { -12.0f, 6.0f })
        {
            // This filter is not reset, so it runs at its default 44100 Hz, the rate handed to
            // measuredMagnitude below.
            Filter f (FilterDesign::filterTypeFromCode (t), 2000.0f, 0.707f, g);
            const auto ir = impulseResponse ([&] (float x) { return f.process (x); }, 1 << 14);
            // Expects half the gain in dB at 2 kHz: -12 dB must read -6 dB, and 6 dB must read 3
            // dB.
            EXPECT_NEAR (toDb (measuredMagnitude (ir, 2000.0, 44100.0)), g / 2.0, 1.0e-4) << "Filter " << t;
        }
    }

    for (int t : { 7, 8 })
    {
        FilterMatched f (FilterDesign::filterTypeFromCode (t), 9000.0f, 0.5f, 9.0f);
        const auto ir = impulseResponse ([&] (float x) { return f.process (x); }, 1 << 14);
        // 9 dB at 9 kHz must read 4.5 dB at the corner.
        EXPECT_NEAR (toDb (measuredMagnitude (ir, 9000.0, 44100.0)), 4.5, 1.0e-4) << "FilterMatched " << t;
    }
}

TEST (FilterBlock, TypeCodesOutsideTheTableKeepTheDesign)
{
    Filter reference (FilterDesign::FilterType::lowPass, 500.0f, 0.7f, 0.0f);
    Filter f (FilterDesign::FilterType::lowPass, 500.0f, 0.7f, 0.0f);
    // Tries 14 (one past the last code), then NaN, then a negative code. Each must leave the
    // low-pass design as it was, so the output matches the untouched reference sample for sample.
    f.setParameter (Filter::Parameter::type, 14.0f);
    f.setParameter (Filter::Parameter::type, std::nan (""));
    f.setParameter (Filter::Parameter::type, -3.0f);

    for (float x : whiteNoise (512))
        EXPECT_EQ (f.process (x), reference.process (x));
}

TEST (FilterBlock, StringIdsSetTheirField)
{
    Filter f;
    f.setParameter ("type", 1.0f);
    f.setParameter ("frequency", 250.0f);
    f.setParameter ("q", 2.0f);
    f.setParameter ("gain", 3.0f);
    // An unknown id changes nothing. None of these calls touches the rate, which stays at the
    // default 44100.
    f.setParameter ("unknown", 7.0f);

    EXPECT_EQ (f.getType(), 1);
    EXPECT_EQ (f.getFrequency(), 250.0f);
    EXPECT_EQ (f.getQ(), 2.0f);
    EXPECT_EQ (f.getGain(), 3.0f);
    EXPECT_EQ (f.getSampleRate(), 44100.0f);
}

TEST (FilterBlock, ClearZeroesOnlyTheGeneralPath)
{
    // Charge both the general and the direct path, switching between them.
    Filter f (FilterDesign::FilterType::lowPass, 300.0f, 0.7f, 0.0f);
    for (int i = 0; i < 200; ++i)
        f.process (1.0f);
    f.setParameter (Filter::Parameter::type, 5.0f); // direct path (all-pass)
    for (int i = 0; i < 200; ++i)
        f.process (1.0f);

    // clear is called while the direct all-pass path is active.
    f.clear();
    Filter freshDirect (FilterDesign::FilterType::allPass, 300.0f, 0.7f, 0.0f);
    EXPECT_NE (f.process (0.0f), freshDirect.process (0.0f)); // direct history kept

    f.setParameter (Filter::Parameter::type, 0.0f); // back to the general path: cleared
    Filter freshGeneral (FilterDesign::FilterType::lowPass, 300.0f, 0.7f, 0.0f);
    // Once back on code 0, an impulse must give a fresh low-pass's first 64 outputs exactly. That
    // holds only if clear zeroed the state left by the 200 charging samples.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (f.process (i == 0 ? 1.0f : 0.0f), freshGeneral.process (i == 0 ? 1.0f : 0.0f));
}

//==============================================================================
// Matched blocks

TEST (FilterMatchedBlock, PeakingMeasuresTwelveDecibelsAtOneKilohertzAndUnityAtDC)
{
    FilterMatched f (FilterDesign::FilterType::peak, 1000.0f, 0.7f, 12.0f);
    const auto ir = impulseResponse ([&] (float x) { return f.process (x); }, 1 << 15);
    // The filter runs at 44100 Hz by default, and the gain at the centre must read 12 dB within
    // 0.01 dB.
    EXPECT_NEAR (toDb (measuredMagnitude (ir, 1000.0, 44100.0)), 12.0, 0.01);

    // A separate instance makes the DC run start from silence. After one second of constant 1, the
    // peak must settle on 1.
    FilterMatched dc (FilterDesign::FilterType::peak, 1000.0f, 0.7f, 12.0f);
    float y = 0.0f;
    for (int i = 0; i < 44100; ++i)
        y = dc.process (1.0f);
    EXPECT_FLOAT_EQ (y, 1.0f);
}

TEST (FilterMatchedBlock, GraphicBandQFollowsItsGain)
{
    ProportionalQMatchedCompat band;
    band.setParameter (ProportionalQMatchedCompat::Parameter::frequency, 1000.0f);

    // With fixedQ 0 the design Q follows the gain: 3 dB gives 0.175, 0 dB gives 0.11 and -20 dB
    // gives 0.7.
    band.setParameter (ProportionalQMatchedCompat::Parameter::fixedQ, 0.0f);
    band.setParameter (ProportionalQMatchedCompat::Parameter::gain, 3.0f);
    EXPECT_NEAR (band.filter.filter.getDesignQ(), 0.175, 1.0e-7);

    band.setParameter (ProportionalQMatchedCompat::Parameter::gain, 0.0f);
    EXPECT_NEAR (band.filter.filter.getDesignQ(), 0.11, 1.0e-7);

    band.setParameter (ProportionalQMatchedCompat::Parameter::gain, -20.0f);
    EXPECT_NEAR (band.filter.filter.getDesignQ(), 0.7, 1.0e-7);

    band.setParameter (ProportionalQMatchedCompat::Parameter::gain, 6.0f);
    band.setParameter (ProportionalQMatchedCompat::Parameter::fixedQ, 1.0f);
    // With fixedQ 1 the design Q is 0.7 held as a float and widened, hence the exact comparison
    // with (double) 0.7f rather than 0.7.
    EXPECT_EQ (band.filter.filter.getDesignQ(), (double) 0.7f);

    // The band measures its gain at its centre.
    const auto ir = impulseResponse ([&] (float x) { return band.process (x); }, 1 << 15);
    EXPECT_NEAR (toDb (measuredMagnitude (ir, 1000.0, 44100.0)), 6.0, 0.01);

    // A disabled inner filter passes the input.
    band.filter.enabled = false;
    // With the inner filter disabled, the band hands back 0.25 exactly, whatever state the impulse
    // run left.
    EXPECT_EQ (band.process (0.25f), 0.25f);
}

TEST (FilterMatchedBlock, ProportionalQFieldsShapeTheDesign)
{
    RBJMatchedSample f;
    f.proportionalQ = true;
    f.minimumQ = 0.5;
    f.middleQ = 0.6;
    f.maximumQ = 0.7;
    f.qScale = 2.0;
    f.calc_filter_coeffs (FilterDesign::FilterType::peak, 1000.0, 44100.0, 5.0, 6.0);

    // 1.2 is middleQ times qScale (0.6 × 2). The Q of 5 passed to the design call does not set the
    // design Q.
    EXPECT_NEAR (f.getDesignQ(), 1.2, 1.0e-12);
    EXPECT_EQ (f.Q, 5.0); // the stored Q is the caller's
    // The midpoint of qRange is middleQ, 0.6.
    EXPECT_NEAR (f.qRange.convertFrom0to1 (0.5), 0.6, 1.0e-12);
}

//==============================================================================
// Stereo wrapper and containers

struct Probe
{
    // Counts process calls and records the last rate and parameter index it was given, so the test
    // can tell which instance the wrapper reached.
    int calls = 0;
    float rate = 0.0f;
    int lastIndex = -1;

    float process (float x)
    {
        ++calls;
        // Adding 1 marks every processed sample: a cleared buffer reads 1 where touched and 0
        // where not.
        return x + 1.0f;
    }
    void reset (float r) { rate = r; }
    void setParameter (int index, float) { lastIndex = index; }
};

TEST (StereoProcessorBlock, OneChannelBlockLeavesTheRightInstanceUntouched)
{
    StereoProcessor<Probe> stereo;

    juce::AudioBuffer<float> mono (1, 64);
    mono.clear();
    juce::dsp::AudioBlock<float> monoBlock (mono);
    // A one-channel block must reach only instance 0, 64 times.
    stereo.process (juce::dsp::ProcessContextReplacing<float> (monoBlock));

    EXPECT_EQ (stereo[0].calls, 64);
    EXPECT_EQ (stereo[1].calls, 0);
    EXPECT_EQ (mono.getSample (0, 10), 1.0f);

    // Channels past the second are not touched.
    juce::AudioBuffer<float> three (3, 32);
    three.clear();
    juce::dsp::AudioBlock<float> threeBlock (three);
    // With three channels, the first two are processed and the third stays 0.
    stereo.process (juce::dsp::ProcessContextReplacing<float> (threeBlock));
    EXPECT_EQ (stereo[1].calls, 32);
    EXPECT_EQ (three.getSample (1, 5), 1.0f);
    EXPECT_EQ (three.getSample (2, 5), 0.0f);

    // Both reset and setParameter reach both instances.
    stereo.reset (48000.0f);
    stereo.setParameter (3, 1.0f);
    EXPECT_EQ (stereo[0].rate, 48000.0f);
    EXPECT_EQ (stereo[1].rate, 48000.0f);
    EXPECT_EQ (stereo[1].lastIndex, 3);
}

TEST (StereoProcessorBlock, RightFilterStateSurvivesAMonoBlock)
{
    StereoProcessor<Filter> stereo;
    // Sets 500 Hz on both instances. Type, Q and gain stay at the defaults that the fresh low-pass
    // below must match.
    stereo.setParameter (Filter::Parameter::frequency, 500.0f);

    juce::AudioBuffer<float> mono (1, 256);
    for (int i = 0; i < 256; ++i)
        mono.setSample (0, i, 1.0f);
    juce::dsp::AudioBlock<float> monoBlock (mono);
    // 256 samples of constant 1 charge the left instance only; the right one sees no samples.
    stereo.process (juce::dsp::ProcessContextReplacing<float> (monoBlock));

    // The right instance answers an impulse like a fresh filter; the left one does not.
    Filter fresh (FilterDesign::FilterType::lowPass, 500.0f, 0.7f, 0.0f);
    juce::AudioBuffer<float> stereoBuffer (2, 64);
    stereoBuffer.clear();
    stereoBuffer.setSample (0, 0, 1.0f);
    stereoBuffer.setSample (1, 0, 1.0f);
    juce::dsp::AudioBlock<float> block (stereoBuffer);
    stereo.process (juce::dsp::ProcessContextReplacing<float> (block));

    bool leftDiffers = false;
    for (int i = 0; i < 64; ++i)
    {
        const float expected = fresh.process (i == 0 ? 1.0f : 0.0f);
        EXPECT_EQ (stereoBuffer.getSample (1, i), expected);
        leftDiffers = leftDiffers || stereoBuffer.getSample (0, i) != expected;
    }
    // Shows the left instance kept its charged state, so the match on the right is not just two
    // fresh filters agreeing.
    EXPECT_TRUE (leftDiffers);
}

TEST (IIRCascadeBlock, BuildsOneFilterPerCompleteGroupAndIgnoresTheRest)
{
    // Each filter is a group of five values: type code, frequency, q, gain in dB and an enabled
    // flag. Twelve values make two groups, (10, 49.373 Hz, ...) and (7, 31.871 Hz, ...), and the
    // trailing 6 and 136.374 are dropped.
    const juce::Array<float> table { 10.0f,   49.373f,     0.62954301f, 0.0f, 1.0f, 7.0f,
                                     31.871f, 0.48610765f, -6.9458675f, 1.0f, 6.0f, 136.374f };
    IIRCascade cascade (table);

    ASSERT_EQ (cascade.getNumFilters(), 2);
    EXPECT_EQ (cascade.right.size(), 2);
    EXPECT_EQ (cascade.gains.size(), 2);
    EXPECT_EQ (cascade.enabledFlags.size(), 2);
    EXPECT_FLOAT_EQ (cascade.gains[1], -6.9458675f);
    EXPECT_EQ (cascade.left[1]->getType(), 7);

    // prepare sets the rate for every filter, and the reference filters are reset to the same
    // rate.
    cascade.prepare (48000.0f);

    Filter first (FilterDesign::FilterType::stateVariableHighPass, 49.373f, 0.62954301f, 0.0f);
    Filter second (FilterDesign::FilterType::lowShelf, 31.871f, 0.48610765f, -6.9458675f);
    first.reset (48000.0f);
    second.reset (48000.0f);

    for (float x : whiteNoise (2048))
    {
        // One expected value serves both channels, since channels 0 and 1 each keep their own
        // state and see the same input. Channel 2 has no filters and passes through.
        const float expected = second.processEnabled (first.processEnabled (x));
        EXPECT_EQ (cascade.processSample (0, x), expected);
        EXPECT_EQ (cascade.processSample (1, x), expected);
        EXPECT_EQ (cascade.processSample (2, x), x);
    }
}

TEST (IIRCascadeBlock, DisabledGroupsPassThrough)
{
    // Two groups, with enabled flags 0 and 0.5.
    IIRCascade cascade (juce::Array<float> { 0.0f, 100.0f, 0.7f, 0.0f, 0.0f, 1.0f, 50.0f, 0.7f, 0.0f, 0.5f });
    ASSERT_EQ (cascade.getNumFilters(), 2);
    EXPECT_FALSE (cascade.enabledFlags[0]);
    EXPECT_FALSE (cascade.enabledFlags[1]); // only exactly 1 enables

    for (float x : whiteNoise (256))
        EXPECT_EQ (cascade.processSample (0, x), x);
}

TEST (EQ4bandBlock, ThreePeaksAndAHighShelfInOrder)
{
    EQ4band eq;
    // Default types are peaks (code 6) on the first three bands and a high shelf (code 8) last, on
    // both channels.
    EXPECT_EQ (eq.band1[0].getType(), 6);
    EXPECT_EQ (eq.band2[1].getType(), 6);
    EXPECT_EQ (eq.band3[0].getType(), 6);
    EXPECT_EQ (eq.shelf[1].getType(), 8);

    const auto noise = whiteNoise (1024);

    // Flat at its defaults.
    {
        juce::AudioBuffer<float> buffer (2, (int) noise.size());
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, noise[(size_t) i]);
        juce::dsp::AudioBlock<float> block (buffer);
        eq.process (juce::dsp::ProcessContextReplacing<float> (block));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            EXPECT_NEAR (buffer.getSample (1, i), noise[(size_t) i], 1.0e-6);
    }

    EQ4band shaped;
    shaped.reset (48000.0f);
    const float settings[4][3] = {
        { 100.0f, 0.7f, 3.0f }, { 1000.0f, 2.0f, -4.0f }, { 5000.0f, 1.0f, 2.0f }, { 9000.0f, 0.7f, 5.0f }
    };
    // These filters are built with zero settings, then given the same rate and settings as the
    // bands. The chain thus reproduces the EQ's order: three peaks, then the shelf.
    Filter chain[4] = { Filter (FilterDesign::FilterType::peak, 0, 0, 0),
                        Filter (FilterDesign::FilterType::peak, 0, 0, 0),
                        Filter (FilterDesign::FilterType::peak, 0, 0, 0),
                        Filter (FilterDesign::FilterType::highShelf, 0, 0, 0) };

    for (int b = 0; b < 4; ++b)
    {
        // getBand indexes the four bands in processing order, 0 to 3.
        shaped.getBand (b).setParameter (Filter::Parameter::frequency, settings[b][0]);
        shaped.getBand (b).setParameter (Filter::Parameter::q, settings[b][1]);
        shaped.getBand (b).setParameter (Filter::Parameter::gain, settings[b][2]);
        chain[b].reset (48000.0f);
        chain[b].setParameter (Filter::Parameter::frequency, settings[b][0]);
        chain[b].setParameter (Filter::Parameter::q, settings[b][1]);
        chain[b].setParameter (Filter::Parameter::gain, settings[b][2]);
    }

    juce::AudioBuffer<float> buffer (2, (int) noise.size());
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample (0, i, noise[(size_t) i]);
        // The right channel is silent and must stay exactly 0 while the left is shaped.
        buffer.setSample (1, i, 0.0f);
    }
    juce::dsp::AudioBlock<float> block (buffer);
    shaped.process (juce::dsp::ProcessContextReplacing<float> (block));

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        float x = noise[(size_t) i];
        for (auto& f : chain)
            x = f.process (x);
        // The left channel must equal the four filters applied in sequence, bit for bit.
        EXPECT_EQ (buffer.getSample (0, i), x);
        EXPECT_EQ (buffer.getSample (1, i), 0.0f);
    }
}

//==============================================================================
// First-order blocks and the tone control

TEST (OnePoleBlock, DecaysWithItsPoleAndHasUnityGainAtDC)
{
    OnePole pole;
    pole.reset (44100.0f, 20.0f);
    // For 20 Hz at 44100 Hz this is 1 − 251.33/132425.66, about 0.998102.
    const double expectedPole = (3.0 * 44100.0 - 2.0 * pi * 20.0) / (3.0 * 44100.0 + 2.0 * pi * 20.0);

    const auto ir = impulseResponse ([&] (float x) { return pole.processSampleLP (x); }, 16);
    // From the second sample on, each impulse-response sample is the previous one times the pole.
    // The ratio starting at n = 0 is not checked.
    for (int n = 1; n < 15; ++n)
        EXPECT_NEAR (ir[(size_t) n + 1] / ir[(size_t) n], expectedPole, 1.0e-6);

    OnePole dc;
    dc.reset (44100.0f, 600.0f);
    float lp = 0.0f, hp = 0.0f;
    for (int i = 0; i < 20000; ++i)
        lp = dc.processSampleLP (1.0f);
    // After 20000 samples of 1, the low-pass output must be 1 within 1e-5, which is unity gain at
    // DC.
    EXPECT_NEAR (lp, 1.0f, 1.0e-5);

    OnePoleHP highPass;
    highPass.setParameter (OnePoleHP::Parameter::frequency, 600.0f);
    for (int i = 0; i < 20000; ++i)
        hp = highPass.process (1.0f);
    // The separate high-pass block at 600 Hz must drive DC to 0 within 1e-5.
    EXPECT_NEAR (hp, 0.0f, 1.0e-5);

    OnePoleLP defaults;
    // Default frequencies: the low-pass block starts at 20 Hz, the bare OnePole at 81 Hz.
    EXPECT_EQ (defaults.frequency, 20.0f);
    EXPECT_EQ (OnePole().frequency, 81.0f);
}

TEST (DCBlockerBlock, PoleFollowsTheTimeConstant)
{
    DCBlocker blocker;
    // R is the pole, and before any reset it is 0.995.
    EXPECT_EQ (blocker.R, 0.995);

    // Before the first reset the pole is 0.995: y[n+1] / y[n] = R for n >= 1.
    auto ir = impulseResponse ([&] (float x) { return blocker.process (x); }, 8);
    EXPECT_NEAR (ir[3] / ir[2], 0.995, 1.0e-6);

    // reset clears the history, so the first output is the bare input 1. At 44100 Hz it also moves
    // the pole to 1 − 1/600.
    blocker.reset (44100.0f);
    ir = impulseResponse ([&] (float x) { return blocker.process (x); }, 8);
    EXPECT_EQ (ir[0], 1.0); // history was cleared
    EXPECT_NEAR (ir[3] / ir[2], 1.0 - 1.0 / 600.0, 1.0e-6);

    // A time of 9 moves the pole to 1 − 1/1800 and again clears the history.
    blocker.setTime (9.0);
    ir = impulseResponse ([&] (float x) { return blocker.process (x); }, 8);
    EXPECT_EQ (ir[0], 1.0);
    EXPECT_NEAR (ir[3] / ir[2], 1.0 - 1.0 / 1800.0, 1.0e-6);

    // DC is removed.
    float y = 1.0f;
    // After 100000 samples of constant 1, the output must be 0 within 1e-6.
    for (int i = 0; i < 100000; ++i)
        y = blocker.process (1.0f);
    EXPECT_NEAR (y, 0.0f, 1.0e-6);
}

TEST (SimpleToneControlBlock, FlatInTheMiddleAndTiltedAtTheEnds)
{
    const auto noise = whiteNoise (2048);

    SimpleToneControl flat;
    // At the default tone the block returns each input exactly.
    flat.reset (44100.0f);
    for (float x : noise)
        EXPECT_EQ (flat.process (x), x);

    // At DC the low-pass equals the input: tone 1 gives 2 (x - lp) = 0, tone 0 gives 2 lp = 2x.
    for (float tone : { 0.0f, 1.0f })
    {
        SimpleToneControl t;
        t.reset (44100.0f);
        t.setParameter (SimpleToneControl::Parameter::tone, tone);
        float y = 0.0f;
        for (int i = 0; i < 44100; ++i)
            y = t.process (1.0f);
        EXPECT_NEAR (y, tone == 0.0f ? 2.0f : 0.0f, 1.0e-4) << tone;
    }
}

TEST (SimpleToneControlBlock, ToneMovesOnATwentyMillisecondRamp)
{
    SimpleToneControl t;
    t.reset (44100.0f);

    // Settle the pole on DC, then ask for tone 1: y = x (1 - h) falls linearly to 0.
    for (int i = 0; i < 44100; ++i)
        t.process (1.0f);

    // The target is set here, and the block then moves toward it over the following samples rather
    // than at once.
    t.setParameter (SimpleToneControl::Parameter::tone, 1.0f);
    int reached = -1;
    float previous = 1.0f;
    for (int i = 1; i <= 2000 && reached < 0; ++i)
    {
        const float y = t.process (1.0f);
        // The output must never rise by more than 1e-6 along the way.
        EXPECT_LE (y, previous + 1.0e-6f);
        previous = y;
        if (t.getCurrentTone() == 1.0f)
            reached = i;
    }

    // The ramp completes on sample 881, about 19.98 ms at 44100 Hz, and the output is then 0
    // within 1e-4.
    EXPECT_EQ (reached, 881);
    EXPECT_NEAR (previous, 0.0f, 1.0e-4);

    // A reset jumps to the target at once.
    t.setParameter (SimpleToneControl::Parameter::tone, 0.25f);
    // One sample starts the ramp toward 0.25; reset at 48000 Hz must finish it, so the current
    // tone equals the target.
    t.process (1.0f);
    t.reset (48000.0f);
    t.process (1.0f);
    EXPECT_EQ (t.getCurrentTone(), 0.25f);
}

//==============================================================================
// Real-time behaviour

TEST (FilterBlocks, ProcessingAndRedesigningNeverAllocate)
{
    // Every catalogue kind is built with each of its codes before the trap, since building
    // allocates.
    auto kinds = blockCatalogue();
    std::vector<std::unique_ptr<SingleSampleProcess>> blocks;
    for (auto& kind : kinds)
        for (int t : kind.types)
            blocks.push_back (kind.make (t, 1000.0f, 0.7f, 3.0f, 48000.0f));

    Filter filter;
    FilterMatched matched;
    EQ4band eq;
    IIRCascade cascade (juce::Array<float> { 0.0f, 1000.0f, 0.7f, 0.0f, 1.0f, 9.0f, 100.0f, 0.7f, 0.0f, 1.0f });
    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    juce::dsp::AudioBlock<float> block (buffer);

    // Everything after this line runs under the trap, and the trap's count must stay at 0.
    calderwyn::test::AllocationTrap trap;

    for (auto& b : blocks)
        for (int i = 0; i < 64; ++i)
            b->process ((float) i * 0.01f);

    // Cycles the Filter through all 14 type codes and FilterMatched through codes 0 to 8. Each
    // step sets a new frequency, resets, clears and processes one sample.
    for (int i = 0; i < 14; ++i)
    {
        filter.setParameter (Filter::Parameter::type, (float) i);
        filter.setParameter (Filter::Parameter::frequency, 300.0f + (float) i);
        filter.reset (96000.0f);
        filter.clear();
        filter.process (0.5f);
        matched.setParameter (FilterMatched::Parameter::type, (float) (i % 9));
        matched.setParameter (FilterMatched::Parameter::gain, 6.0f);
        matched.process (0.5f);
    }

    eq.getBand (1).setParameter (Filter::Parameter::gain, 4.0f);
    eq.process (juce::dsp::ProcessContextReplacing<float> (block));
    // Re-prepares at a new rate, then alternates channels 0 and 1 through i & 1.
    cascade.prepare (44100.0f);
    for (int i = 0; i < 64; ++i)
        cascade.processSample (i & 1, 0.25f);

    EXPECT_EQ (trap.count(), 0u);
}

} // namespace
