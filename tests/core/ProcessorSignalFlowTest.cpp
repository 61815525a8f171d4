// The signal flow around the rack: identity, power, routing, solo, latency, tempo,
// block lengths. Expectations come from the arithmetic of the flow itself (an empty
// rack is an identity, mid/side decodes back to L/R, delays add up).
#include "support/AllocationTrap.h"
#include "support/ProcessorFixture.h"

using namespace calderwyn::test;

namespace
{
class Flow : public ProcessorFixture
{
protected:
    /** Processes a copy of `input` in blocks of `block` samples and returns the result. */
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, int block)
    {
        juce::AudioBuffer<float> out (input);
        for (int start = 0; start < out.getNumSamples(); start += block)
        {
            // Each piece is `block` samples except the last, which takes what remains: 9000
            // samples in blocks of 4096 gives 4096, 4096, then 808.
            const int n = std::min (block, out.getNumSamples() - start);
            // The view points into `out`'s own channel data at offset `start`, so `run` writes its
            // result straight into `out`.
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
            run (view);
        }
        return out;
    }

    void addModule (int slotIndex, int latency = 0)
    {
        // The registered name carries the latency, e.g. "TestDelay7", so modules with different
        // latencies get different ids; the lambda captures `latency` by value for later
        // construction.
        ViduZuvodari2::GearRegistry::addExtraModule ("TestDelay" + juce::String (latency),
                                                     [latency] { return std::make_unique<DelayGainModule> (latency); });
        // The name is rebuilt the same way so it matches the id registered just above.
        slot (slotIndex).setGear ("TestDelay" + juce::String (latency), nullptr, false);
    }

    // Sets a processor-level parameter such as "power", "inVolume" or "outVolume", as opposed to
    // `setModuleValue`, which targets a slot.
    void setProcessorValue (const juce::String& id, float value) { setValue (processor->getParameters(), id, value); }
};
} // namespace

// With no module loaded the rack must pass audio bit for bit and report zero latency, whether a
// block is 1 sample or 4096; each size gets a fresh prepare.
TEST_F (Flow, EmptyRackIsBitExactAtEveryBlockSizeAndReportsNoLatency)
{
    for (int block : { 1, 64, 512, 4096 })
    {
        prepare (48000.0, block);
        juce::AudioBuffer<float> input (2, 9000);
        // The block size doubles as the noise seed, so each pass uses different data.
        fillNoise (input, (std::uint32_t) block);
        const auto output = render (input, block);
        // 9000 is not a multiple of 64, 512 or 4096, so for those sizes a short final piece is
        // included.
        EXPECT_TRUE (bitIdentical (input, output, 2)) << "block " << block;
        EXPECT_EQ (processor->getLatencySamples(), 0);
    }
}

// One 20000-sample call against a preparation for 64: split at 64 that would be 312 full pieces
// plus a 32-sample tail, and the 7-sample delay must run unbroken across every boundary.
TEST_F (Flow, BlocksLongerThanPreparedAreProcessedInPieces)
{
    prepare (44100.0, 64);
    addModule (3, 7);
    settle();

    juce::AudioBuffer<float> input (2, 20000);
    fillNoise (input, 5);
    juce::AudioBuffer<float> output (input);
    run (output); // one call, 20000 samples, prepared for 64

    // The module delays by 7 samples across every piece boundary.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (maxAbsDifference (output.getReadPointer (ch) + 7, input.getReadPointer (ch), 20000 - 7), 0.0f);
    // The reported latency matches the 7-sample shift checked above.
    EXPECT_EQ (processor->getLatencySamples(), 7);
}

// Power off must bypass the module's gain and both volumes, yet the meters keep reading the signal
// and the latency reported to the host stays at its powered value.
TEST_F (Flow, PowerOffPassesTheInputAndKeepsMetering)
{
    prepare();
    addModule (0, 5);
    setModuleValue (0, "gain", 6.0f);
    setProcessorValue ("inVolume", -12.0f);
    setProcessorValue ("outVolume", 6.0f);
    settle();
    // Taken while powered, so the check below shows that switching off does not change the latency
    // the host is told.
    const auto latencyBefore = processor->getLatencySamples();
    setProcessorValue ("power", 0.0f);

    juce::AudioBuffer<float> input (2, 4096);
    fillNoise (input, 9);
    const auto output = render (input, 512);
    EXPECT_TRUE (bitIdentical (input, output, 2));
    EXPECT_GT (processor->getInputMeter().outLeft.load(), 0.4f);
    EXPECT_GT (processor->getOutputMeter().outRight.load(), 0.4f);
    EXPECT_EQ (processor->getLatencySamples(), latencyBefore);
}

// The two volumes multiply: -6 dB is about 0.501, -70 dB about 3.16e-4, together about 1.585e-4
// (-76 dB).
TEST_F (Flow, InputAndOutputVolumesReachTheirGainAfterTheRamp)
{
    prepare();
    setProcessorValue ("inVolume", -6.0f);
    setProcessorValue ("outVolume", -70.0f); // the minimum
    settle (0.5);

    juce::AudioBuffer<float> input (2, 512);
    fillNoise (input, 2);
    const auto output = render (input, 512);
    const auto expected = std::pow (10.0f, -6.0f / 20.0f) * std::pow (10.0f, -70.0f / 20.0f);
    // The 1e-9 tolerance is absolute; since the expected output is about 1.6e-4 times the input,
    // it still allows some rounding.
    for (int i = 0; i < 512; ++i)
        EXPECT_NEAR (output.getSample (0, i), input.getSample (0, i) * expected, 1e-9f);
}

// With a zero-latency module in slot 2, routings 3 and 4 must each give back L and R to within
// 1e-6, the rounding left by encoding to mid/side and decoding again.
TEST_F (Flow, MidAndSideRoutingDecodeBackToLeftAndRight)
{
    prepare();
    addModule (2, 0);
    for (int routing : { 3, 4 })
    {
        setModuleValue (2, "qxrouting", (float) routing);
        settle();
        juce::AudioBuffer<float> input (2, 2048);
        fillNoise (input, (std::uint32_t) routing);
        const auto output = render (input, 512);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT (maxAbsDifference (output.getReadPointer (ch), input.getReadPointer (ch), 2048), 1e-6f)
                << "routing " << routing;
    }
}

// Routing 1 limits the module to the left channel: right must stay bit-identical while left is
// scaled by 10^(-24/20), about 0.0631.
TEST_F (Flow, LeftRoutingTouchesOnlyTheLeftChannel)
{
    prepare();
    addModule (0, 0);
    setModuleValue (0, "gain", -24.0f);
    setModuleValue (0, "qxrouting", 1.0f);
    settle();
    juce::AudioBuffer<float> input (2, 1024);
    fillNoise (input, 4);
    const auto output = render (input, 256);
    EXPECT_EQ (maxAbsDifference (output.getReadPointer (1), input.getReadPointer (1), 1024), 0.0f);
    EXPECT_NEAR (output.getSample (0, 100), input.getSample (0, 100) * std::pow (10.0f, -24.0f / 20.0f), 1e-6f);
}

TEST_F (Flow, MonoInputToStereoOutputCarriesTheInputOnBothSides)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout is applied before `prepare`, so the processor is prepared for one input channel.
    ASSERT_TRUE (processor->setBusesLayout (layout));
    prepare();

    juce::AudioBuffer<float> buffer (2, 512);
    fillNoise (buffer, 11);
    // `run` processes `buffer` in place, so the reference copy is taken first; both output
    // channels are compared with input channel 0.
    juce::AudioBuffer<float> input (buffer);
    run (buffer);
    EXPECT_EQ (maxAbsDifference (buffer.getReadPointer (0), input.getReadPointer (0), 512), 0.0f);
    EXPECT_EQ (maxAbsDifference (buffer.getReadPointer (1), input.getReadPointer (0), 512), 0.0f);
}

// Only mono to mono, mono to stereo and stereo to stereo are expected to be accepted; a fold-down,
// a wider output and surround formats are refused.
TEST_F (Flow, BusLayoutsOfferedByHosts)
{
    using CS = juce::AudioChannelSet;
    struct Case
    {
        CS in, out;
        bool supported;
    };
    const Case cases[] = {
        { CS::mono(), CS::mono(), true },
        { CS::mono(), CS::stereo(), true },
        { CS::stereo(), CS::stereo(), true },
        { CS::stereo(), CS::mono(), false },
        { CS::stereo(), CS::quadraphonic(), false },
        { CS::create5point1(), CS::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        // The second input bus is stereo in every case, so only the main input and output vary.
        layout.inputBuses.add (CS::stereo());
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor->checkBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// Slots 4 and 6 are soloed and slot 1 is not: slot 1 must process no blocks, and the latency is 5
// + 11 = 16, not 19.
TEST_F (Flow, TwoSoloedSlotsAloneAreProcessedAndTheirLatenciesAdd)
{
    prepare();
    addModule (1, 3);
    addModule (4, 5);
    addModule (6, 11);
    setModuleValue (4, "qxsolo", 1.0f);
    setModuleValue (6, "qxsolo", 1.0f);
    settle();

    // Read after `settle`, so any blocks processed while settling are excluded.
    const auto skippedBefore = testModule (1)->processedBlocks;
    juce::AudioBuffer<float> input (2, 4096);
    fillNoise (input, 3);
    const auto output = render (input, 512);

    EXPECT_EQ (testModule (1)->processedBlocks, skippedBefore);
    EXPECT_EQ (processor->getLatencySamples(), 16);
    // An exact 16-sample shift shows both soloed delays in series and nothing from the 3-sample
    // module in slot 1.
    EXPECT_EQ (maxAbsDifference (output.getReadPointer (0) + 16, input.getReadPointer (0), 4096 - 16), 0.0f);
}

// A slot volume of -100 gives silence; once the module's power is off, that volume no longer
// applies and the output is the input again.
TEST_F (Flow, SlotVolumeAtMinimumSilencesAndIsSkippedWhenTheModuleIsOff)
{
    prepare();
    addModule (0, 0);
    setModuleValue (0, "qxvolume", -100.0f);
    settle();
    juce::AudioBuffer<float> input (2, 512);
    fillNoise (input, 8);
    auto output = render (input, 512);
    EXPECT_EQ (output.getMagnitude (0, 512), 0.0f);

    setModuleValue (0, "power", 0.0f);
    settle();
    output = render (input, 512);
    // Bit identity here shows the -100 slot volume is not applied to a powered-off module.
    EXPECT_TRUE (bitIdentical (input, output, 2));
}

namespace
{
// Reports a position whose tempo is `bpm`, which may be empty, or no position at all when
// `hasPosition` is false.
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<double> bpm;
    bool hasPosition = true;
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};
} // namespace

// Traced through the steps: 133.7 gives 133 (truncated), 4.0 and 10.0 are ignored and 133 stays,
// 10.5 gives 10, a position without a tempo or no position gives 120, and 90.0 gives 90.
TEST_F (Flow, TempoFollowsTheHostAboveTenBpm)
{
    prepare();
    addModule (0, 0);
    settle();
    FixedPlayHead head;
    processor->setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, 64);

    struct Step
    {
        bool hasPosition;
        juce::Optional<double> bpm;
        int expected;
    };
    const Step steps[] = {
        { true, 133.7, 133 }, { true, 4.0, 133 }, { true, 10.0, 133 }, { true, 10.5, 10 },
        { true, {}, 120 },    { true, 90.0, 90 }, { false, {}, 120 },
    };
    for (const auto& s : steps)
    {
        head.hasPosition = s.hasPosition;
        head.bpm = s.bpm;
        run (buffer);
        EXPECT_EQ (processor->getTempo(), s.expected);
        // The module in slot 0 must receive the same integer tempo that the processor reports.
        EXPECT_EQ (testModule (0)->tempo, s.expected);
    }
    // Removing the play head also falls back to 120.
    processor->setPlayHead (nullptr);
    run (buffer);
    EXPECT_EQ (processor->getTempo(), 120);
}

// Automation slot 12 drives "gain" in slot 0 and slot 18 drives "qxvolume" in slot 5; "ratio" is
// assigned to slot 3 but Automation3 is never moved, so it stays at its default.
TEST_F (Flow, AutomationSlotsMoveOnlyTheParametersAssignedToThem)
{
    prepare();
    addModule (0, 0);
    addModule (5, 0);
    auto* first = slot (0).getParameterManager();
    auto* second = slot (5).getParameterManager();
    first->setAutomationParameter ({ "gain", 12 });
    second->setAutomationParameter ({ "qxvolume", 18 });
    second->setAutomationParameter ({ "ratio", 3 });

    setValue (processor->getParameters(), "Automation12", 1.0f);
    // Full scale on Automation12 puts "gain" at 24, and 0.0 below puts it at -24, the two ends of
    // its range.
    EXPECT_FLOAT_EQ (getValue (*first, "gain"), 24.0f);
    EXPECT_FLOAT_EQ (getValue (*second, "ratio"), 4.0f); // untouched default

    setValue (processor->getParameters(), "Automation18", 0.5f);
    EXPECT_NEAR (getValue (*second, "qxvolume"), 0.0f, 0.01f); // the centre sits in the middle

    setValue (processor->getParameters(), "Automation12", 0.0f);
    EXPECT_FLOAT_EQ (getValue (*first, "gain"), -24.0f);
}

// The trap stays armed through an oversized buffer, twenty odd-sized blocks, and a volume change
// that starts a ramp on the audio thread; a second trap then covers a module swap.
TEST_F (Flow, NoAllocationOnTheAudioThread)
{
    prepare (48000.0, 256);
    addModule (0, 3);
    addModule (2, 0);
    addModule (5, 9);
    setModuleValue (2, "qxrouting", 3.0f);
    setModuleValue (5, "qxrouting", 4.0f);
    setModuleValue (0, "qxvolume", -3.0f);
    settle();

    juce::AudioBuffer<float> buffer (2, 1000);
    fillNoise (buffer, 12);
    auto* inVolume = processor->getParameters().state.getParameter ("inVolume");
    {
        AllocationTrap trap;
        run (buffer); // longer than prepared
        for (int i = 0; i < 20; ++i)
        {
            // Lengths run 1, 14, 27 up to 1 + 19 * 13 = 248, all shorter than the prepared 256 and
            // most unaligned.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, 1 + i * 13);
            run (view);
        }
        inVolume->setValueNotifyingHost (0.4f); // the ramp starts on the audio thread
        run (buffer);
        EXPECT_EQ (trap.count(), 0u);
    }

    // A module change: the swap itself happens on the audio thread without allocating.
    slot (4).setGear (DelayGainModule::id, nullptr, false);
    // `setGear` above ran before this trap was armed; only the 30 blocks that carry out the swap
    // are counted.
    AllocationTrap trap;
    for (int i = 0; i < 30; ++i)
        run (buffer);
    EXPECT_EQ (trap.count(), 0u);
    // After the 30 blocks the swap must be complete, not merely still waiting.
    EXPECT_FALSE (slot (4).isSwapPending());
}

namespace
{
// Escaping through volatile pointers keeps the compiler from eliding the allocations.
int* volatile keptInt = nullptr;
void* volatile keptBlock = nullptr;
} // namespace

// `keptInt` is allocated before the trap and freed after it, so only the int and the 16-byte block
// made inside should count, giving at least 2.
TEST (AllocationTrapSelfTest, CountsAllocationsOnlyWhileArmed)
{
    keptInt = new int (1);
    std::size_t seen = 0;
    {
        AllocationTrap trap;
        auto* p = new int (2);
        keptBlock = std::malloc (16);
        // The count is read before the frees, while the trap is still armed.
        seen = trap.count();
        std::free (keptBlock);
        keptBlock = nullptr;
        delete p;
    }
    delete keptInt;
#if CALDERWYN_NO_ALLOCATION_TRAP
    // Sanitizer builds define `CALDERWYN_NO_ALLOCATION_TRAP`, and there the count is not checked.
    GTEST_SKIP() << "sanitizer build";
#else
    EXPECT_GE (seen, 2u);
#endif
}
