// Module changes (the 60 ms swap behind the 30 ms fade), the state cache, slot swapping
// and the state chunk.
#include "support/ProcessorFixture.h"

#include <thread>

using namespace calderwyn::test;

namespace
{
// Fixture whose constructor registers "TestInstant", a DelayGainModule built with a delay of 0, so
// each test can choose it by id like any registered module.
class Rack : public ProcessorFixture
{
protected:
    // Registering here, before any test body runs, means every setGear call naming "TestInstant"
    // finds the module.
    Rack()
    {
        ViduZuvodari2::GearRegistry::addExtraModule ("TestInstant",
                                                     [] { return std::make_unique<DelayGainModule> (0); });
    }

    /** Lets queued messages run: value listeners and parameter flushes are asynchronous. */
    static void dispatch() { juce::MessageManager::getInstance()->runDispatchLoopUntil (250); }
};

/** Renders `samples` of a constant 0.5 on both channels and returns the left output. */
std::vector<float> renderConstant (ProcessorFixture& f, juce::AudioProcessor& p, int samples, int block,
                                   std::function<void (int)> beforeBlock = {})
{
    // Output is appended block by block, so its length is the number of blocks times `block`; a
    // `samples` that is not a multiple of `block` still gets a full last block.
    std::vector<float> out;
    juce::MidiBuffer midi;
    for (int start = 0, index = 0; start < samples; start += block, ++index)
    {
        // The hook runs before block `index` is processed, so anything it reads reflects blocks 0
        // to index - 1 only.
        if (beforeBlock)
            beforeBlock (index);
        // Each block is refilled with 0.5, so every output sample shows the gain the slot applied
        // to that sample alone, with no history in the input.
        juce::AudioBuffer<float> buffer (2, block);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, block);
        // The audio goes through `p`, not the fixture; `f` is accepted but unused.
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }
    juce::ignoreUnused (f);
    return out;
}
} // namespace

TEST_F (Rack, ModuleChangeFadesOutSwapsInSilenceAfter60msAndFadesBackIn)
{
    prepare (48000.0, 48);
    // 1440 = 0.030 s × 48000 and 2880 = 0.060 s × 48000; the 48-sample blocks divide both exactly
    // (30 and 60 blocks).
    const int fade = 1440; // 30 ms at 48 kHz
    const int wait = 2880; // 60 ms
    slot (0).setGear ("TestInstant", nullptr, false);
    auto* module = dynamic_cast<DelayGainModule*> (slot (0).getCurrent());
    ASSERT_NE (module, nullptr);

    int firstProcessedBlock = -1;
    const auto out = renderConstant (*this, *processor, 48 * 200, 48,
                                     [&] (int index)
                                     {
                                         // The first time the hook sees a processed block, that
                                         // block was the one before this index, hence index - 1;
                                         // the check below expects block 60, since 60 × 48 = 2880.
                                         if (firstProcessedBlock < 0 && module->processedBlocks > 0)
                                             firstProcessedBlock = index - 1;
                                     });

    // The output ramps linearly to silence over 30 ms...
    EXPECT_NEAR (out[(size_t) fade / 2], 0.25f, 0.01f);
    EXPECT_EQ (out[(size_t) fade], 0.0f);
    // ...the new module starts only once 60 ms of samples have passed through the slot...
    ASSERT_GE (firstProcessedBlock, 0);
    EXPECT_EQ (firstProcessedBlock * 48, wait);
    // Between the end of the fade-out and the swap, the slot outputs exact silence, not just a low
    // level.
    for (int i = fade; i < wait; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;
    // ...and the output comes back over the next 30 ms, without a step anywhere.
    EXPECT_NEAR (out[(size_t) (wait + 48 + fade + 10)], 0.5f, 1e-6f);
    float largestStep = 0.0f;
    for (size_t i = 1; i < out.size(); ++i)
        largestStep = std::max (largestStep, std::abs (out[i] - out[i - 1]));
    // A linear 0.5 ramp over 1440 samples moves 0.5 / 1440 ≈ 0.000347 per sample; with 1% slack,
    // any larger jump counts as a step.
    EXPECT_LE (largestStep, 0.5f / (float) fade * 1.01f);
}

TEST_F (Rack, WithCrossfadeOffTheSwapStillWaitsButNothingFades)
{
    // Set before prepare so the slots are prepared with fading off.
    processor->crossfadeOn = false;
    prepare (48000.0, 48);
    slot (0).setGear ("TestInstant", nullptr, false);
    // 100 blocks of 48 are 4800 samples, beyond the 2880-sample wait, so the pending swap must
    // have completed by the end.
    const auto out = renderConstant (*this, *processor, 48 * 100, 48);
    for (float v : out)
        ASSERT_EQ (v, 0.5f);
    EXPECT_FALSE (slot (0).isSwapPending());
}

TEST_F (Rack, TwoChangesWithin60msPlayOnlyTheSecondModule)
{
    prepare (48000.0, 64);
    slot (1).setGear (DelayGainModule::id, nullptr, false);
    auto* first = testModule (1);
    // 10 × 64 = 640 samples ≈ 13.3 ms, well inside the 60 ms wait, so the first module is still
    // pending when the second replaces it.
    renderConstant (*this, *processor, 64 * 10, 64); // 13 ms
    slot (1).setGear (DelayGainModule::id, nullptr, false);
    auto* second = testModule (1);
    ASSERT_NE (first, second);
    // 12000 samples (250 ms) give the second module time to swap in and process.
    renderConstant (*this, *processor, 48000 / 4, 64);

    EXPECT_EQ (first->processedBlocks, 0);
    EXPECT_GT (second->processedBlocks, 0);
    EXPECT_FALSE (slot (1).isSwapPending());
}

TEST_F (Rack, BeforeTheFirstPrepareAChangeSwapsAtTheNextBlock)
{
    // Before any prepare the swap delay is 0, so a change takes effect on the very next process
    // call.
    EXPECT_EQ (slot (0).getSwapDelay(), 0);
    slot (0).setGear (DelayGainModule::id, nullptr, false);
    juce::AudioBuffer<float> buffer (2, 32);
    juce::dsp::AudioBlock<float> block (buffer);
    slot (0).process (juce::dsp::ProcessContextReplacing<float> (block));
    EXPECT_FALSE (slot (0).isSwapPending());
    // One process call both swapped the module in and ran it once.
    EXPECT_EQ (testModule (0)->processedBlocks, 1);
}

TEST_F (Rack, ChoosingAModuleAgainRestoresItsSettingsAndAssignments)
{
    prepare();
    slot (3).setGear (DelayGainModule::id, nullptr, true);
    setModuleValue (3, "gain", 5.0f);
    setModuleValue (3, "qxvolume", -9.0f);
    slot (3).getParameterManager()->setAutomationParameter ({ "gain", 4 });

    // Choosing "None" leaves the slot with no parameter manager; choosing the module again with
    // the same last argument must bring back the earlier values and the automation assignment.
    slot (3).setGear ("None", nullptr, true);
    EXPECT_EQ (slot (3).getParameterManager(), nullptr);
    slot (3).setGear (DelayGainModule::id, nullptr, true);

    auto* pm = slot (3).getParameterManager();
    ASSERT_NE (pm, nullptr);
    EXPECT_FLOAT_EQ (getValue (*pm, "gain"), 5.0f);
    EXPECT_FLOAT_EQ (getValue (*pm, "qxvolume"), -9.0f);
    EXPECT_EQ (pm->getAutomation ("gain"), 4);
}

TEST_F (Rack, SwappingTwoSlotsExchangesModulesWithAllTheirSettings)
{
    prepare();
    slot (2).setGear (DelayGainModule::id, nullptr, false);
    setModuleValue (2, "gain", 3.0f);
    setModuleValue (2, "qxvolume", -6.0f);
    setModuleValue (2, "qxrouting", 3.0f);
    setModuleValue (2, "qxsolo", 1.0f);
    slot (2).getParameterManager()->setAutomationParameter ({ "ratio", 7 });

    // Slot 5 was empty, so the exchange leaves slot 2 empty and moves the module, its values,
    // routing, solo and automation assignment to slot 5.
    processor->getRack().swapSlots (2, 5);

    EXPECT_EQ (slot (2).getStateName(), "");
    auto* pm = slot (5).getParameterManager();
    ASSERT_NE (pm, nullptr);
    EXPECT_EQ (slot (5).getStateName(), DelayGainModule::id);
    EXPECT_FLOAT_EQ (getValue (*pm, "gain"), 3.0f);
    EXPECT_FLOAT_EQ (getValue (*pm, "qxvolume"), -6.0f);
    EXPECT_FLOAT_EQ (getValue (*pm, "qxrouting"), 3.0f);
    EXPECT_FLOAT_EQ (getValue (*pm, "qxsolo"), 1.0f);
    EXPECT_EQ (pm->getAutomation ("ratio"), 7);
}

TEST_F (Rack, SlotPowerFollowsTheModulePowerParameter)
{
    slot (0).setGear (DelayGainModule::id, nullptr, false);
    setModuleValue (0, "power", 0.0f);
    // The link between the module's "power" value and slotPower runs through asynchronous
    // listeners, so the test pumps messages before each check.
    dispatch();
    EXPECT_FALSE ((bool) slot (0).slotPower.getValue());
    EXPECT_FALSE (slot (0).powered.load());
    slot (0).slotPower = true;
    dispatch();
    EXPECT_FLOAT_EQ (getValue (*slot (0).getParameterManager(), "power"), 1.0f);
    EXPECT_TRUE (slot (0).powered.load());

    // The empty module exposes no "power": the slot's switch reaches nothing.
    slot (0).setGear ("None", nullptr, false);
    // Setting slotPower with no module loaded must not fail, and the slot still has no parameter
    // manager to receive it.
    slot (0).slotPower = false;
    EXPECT_EQ (slot (0).getParameterManager(), nullptr);
}

TEST_F (Rack, UnknownIdsGiveTheEmptyModule)
{
    // Ids are matched exactly, case included: each of these yields the module named "None".
    for (const char* id : { "None", "", "NONE", "delay", "TestDelay Gainx", "testdelaygain", "Test Delay Gain (x)" })
    {
        slot (0).setGear (id, nullptr, false);
        EXPECT_EQ (slot (0).getCurrent()->getName(), "None") << id;
    }
    // Spaces are stripped before lookup, so this spaced form resolves to DelayGainModule::id.
    slot (0).setGear ("Test DelayGain", nullptr, false); // spaces are removed from ids
    EXPECT_EQ (slot (0).getStateName(), DelayGainModule::id);
}

//==============================================================================
TEST_F (Rack, EmptyRackStateHoldsVersionEightEmptySlotsAndNoPresetName)
{
    // The saved chunk is a serialised ValueTree of type "ViduZuvodari2" with version, presetName,
    // one "pedal" property per slot (0 to 7, empty when no module) and 21 PARAM children.
    const auto block = saveState();
    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
    ASSERT_TRUE (tree.hasType ("ViduZuvodari2"));
    EXPECT_EQ (tree["version"].toString(), "1.0.1");
    EXPECT_EQ (tree["presetName"].toString(), "PRESETS");
    for (int i = 0; i < 8; ++i)
    {
        ASSERT_TRUE (tree.hasProperty ("pedal" + juce::String (i)));
        EXPECT_EQ (tree["pedal" + juce::String (i)].toString(), "");
    }
    EXPECT_FALSE (tree.hasProperty ("pedal8"));

    juce::StringArray ids;
    for (const auto& child : tree)
        if (child.hasType ("PARAM"))
            ids.add (child["id"].toString());
    EXPECT_EQ (ids.size(), 21);
    for (const char* id : { "inVolume", "outVolume", "power", "Automation1", "Automation18" })
        EXPECT_TRUE (ids.contains (id)) << id;
}

TEST_F (Rack, ChunkWithModulesInSlotsTwoAndFiveRestoresExactlyThose)
{
    slot (2).setGear (DelayGainModule::id, nullptr, false);
    slot (5).setGear (DelayGainModule::id, nullptr, false);
    setModuleValue (2, "gain", -4.5f);
    setModuleValue (5, "qxvolume", 3.0f);
    setModuleValue (5, "qxrouting", 2.0f);
    slot (5).getParameterManager()->setAutomationParameter ({ "gain", 9 });
    setValue (processor->getParameters(), "inVolume", -3.0f);
    processor->setNotes ("kick mic 2 is flipped");
    const auto chunk = saveState();

    ViduZuvodari2AudioProcessor restored;
    // Slot 0 is loaded beforehand so the restore is seen to clear slots the chunk leaves empty,
    // not merely fill the named ones.
    for (int i = 0; i < 8; ++i)
        restored.getRack()[i]->setGear (i == 0 ? DelayGainModule::id : "None", nullptr, false);
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (restored.getRack()[i]->getStateName(), (i == 2 || i == 5) ? DelayGainModule::id : "") << i;
    EXPECT_FLOAT_EQ (getValue (*restored.getRack()[2]->getParameterManager(), "gain"), -4.5f);
    auto& five = *restored.getRack()[5]->getParameterManager();
    EXPECT_FLOAT_EQ (getValue (five, "qxvolume"), 3.0f);
    EXPECT_FLOAT_EQ (getValue (five, "qxrouting"), 2.0f);
    EXPECT_EQ (five.getAutomation ("gain"), 9);
    EXPECT_FLOAT_EQ (getValue (restored.getParameters(), "inVolume"), -3.0f);
    EXPECT_EQ (restored.getNotes(), "kick mic 2 is flipped");

    juce::MemoryBlock again;
    // Saving the restored processor again must give the same bytes, so a save and load round trip
    // loses nothing.
    restored.getStateInformation (again);
    EXPECT_EQ (again, chunk);
}

TEST_F (Rack, ChunksThatAreNotRackStatesChangeNothing)
{
    slot (4).setGear (DelayGainModule::id, nullptr, false);
    setModuleValue (4, "gain", 2.0f);
    const auto before = saveState();

    juce::ValueTree otherType ("SomethingElse");
    otherType.setProperty ("pedal4", "", nullptr);
    juce::MemoryOutputStream otherStream;
    otherType.writeToStream (otherStream);

    // Inputs: plain text, a chunk cut in half, a tree of another type, one zero byte, and 50
    // random blocks of 1 to 600 bytes.
    std::vector<juce::MemoryBlock> bad;
    bad.push_back (juce::MemoryBlock ("not a value tree at all", 23));
    bad.push_back (juce::MemoryBlock (before.getData(), before.getSize() / 2)); // truncated
    bad.push_back (otherStream.getMemoryBlock());
    bad.push_back (juce::MemoryBlock (1, true));
    juce::Random random (42);
    for (int i = 0; i < 50; ++i)
    {
        juce::MemoryBlock noise ((size_t) random.nextInt (600) + 1);
        for (size_t b = 0; b < noise.getSize(); ++b)
            noise[b] = (char) random.nextInt (256);
        // Half of the noise blocks share the saved chunk's first byte, so they get past any check
        // that looks only at the opening byte.
        if (i % 2 == 0)
            noise[0] = before[0]; // looks like the start of a tree
        bad.push_back (noise);
    }

    for (const auto& chunk : bad)
    {
        processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (saveState(), before);
    }
    // A null pointer with size 0 is also ignored.
    processor->setStateInformation (nullptr, 0);
    EXPECT_EQ (saveState(), before);
}

TEST_F (Rack, SlotEntryThatIsNotAModuleDocumentLeavesTheSlot)
{
    slot (1).setGear (DelayGainModule::id, nullptr, false);
    const auto chunk = saveState();
    auto tree = juce::ValueTree::readFromData (chunk.getData(), chunk.getSize());
    // The slot entry is replaced by text that is not XML; the restore keeps the module already in
    // slot 1 rather than clearing it.
    tree.setProperty ("pedal1", "<<< not xml", nullptr);
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);

    processor->setStateInformation (stream.getData(), (int) stream.getDataSize());
    EXPECT_EQ (slot (1).getStateName(), DelayGainModule::id);
}

TEST_F (Rack, RestoreFromAnotherThreadIsAppliedOnTheMessageThread)
{
    slot (6).setGear (DelayGainModule::id, nullptr, false);
    setModuleValue (6, "gain", 7.0f);
    const auto chunk = saveState();
    slot (6).setGear ("None", nullptr, false);

    std::atomic<bool> finished { false };
    juce::MemoryBlock seenRightAfter;
    std::thread host (
        [&]
        {
            processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
            // Read on the host thread right after the restore call, the reported state already
            // equals the chunk.
            processor->getStateInformation (seenRightAfter);
            finished = true;
        });
    // The message thread is pumped while the host thread works, since the restore is applied
    // there.
    while (! finished)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    host.join();

    EXPECT_EQ (slot (6).getStateName(), DelayGainModule::id);
    EXPECT_FLOAT_EQ (getValue (*slot (6).getParameterManager(), "gain"), 7.0f);
    EXPECT_EQ (seenRightAfter, chunk);
    EXPECT_EQ (saveState(), chunk);
}

TEST_F (Rack, ARestoredSessionStartsAtItsVolumesWithoutARamp)
{
    setValue (processor->getParameters(), "inVolume", -6.0f);
    setValue (processor->getParameters(), "outVolume", 3.0f);
    const auto chunk = saveState();

    ViduZuvodari2AudioProcessor restored;
    // Without this the module-change fade would scale the first block and hide whether the volumes
    // ramp.
    restored.crossfadeOn = false; // the slots' module-change fade is not what this test is about
    restored.prepareToPlay (48000.0, 256);
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());

    juce::AudioBuffer<float> buffer (2, 256);
    fillNoise (buffer, 21);
    juce::AudioBuffer<float> input (buffer);
    juce::MidiBuffer none;
    restored.processBlock (buffer, none);
    // −6 dB then +3 dB is a net 10^(−3/20) ≈ 0.708; checking from sample 0 shows the restored
    // volumes apply without a ramp from their defaults.
    const auto gain = std::pow (10.0f, -6.0f / 20.0f) * std::pow (10.0f, 3.0f / 20.0f);
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (buffer.getSample (1, i), input.getSample (1, i) * gain, 1e-6f) << i;
}

TEST_F (Rack, ModuleChangesWhileTheAudioThreadRunsAreSafe)
{
    // The audio thread renders continuously while the message thread changes modules and
    // a host thread sends automation: every hand-off is exercised many times.
    prepare (48000.0, 32);
    slot (0).setGear (DelayGainModule::id, nullptr, false);
    slot (0).getParameterManager()->setAutomationParameter ({ "gain", 2 });

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 32);
            juce::MidiBuffer none;
            while (! stop)
            {
                // Seeding the noise by the block count gives each block different input.
                fillNoise (buffer, (std::uint32_t) blocks.load());
                processor->processBlock (buffer, none);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 32; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
                ++blocks;
            }
        });
    std::thread automation (
        [&]
        {
            auto* param = processor->getParameters().state.getParameter ("Automation2");
            for (int i = 0; ! stop; ++i)
                param->setValueNotifyingHost ((float) (i % 100) / 100.0f);
        });

    const char* ids[] = { DelayGainModule::id, "None", "TestInstant" };
    for (int i = 0; i < 300; ++i)
    {
        // Slot and id share the index i % 3, so slot 0 always gets DelayGainModule, slot 1 "None"
        // and slot 2 "TestInstant", while the last argument alternates with i.
        slot (i % 3).setGear (ids[i % 3], nullptr, i % 2 == 0);
        // Every 50 changes slots 0 and 1 are also exchanged, moving modules while the audio thread
        // reads them.
        if (i % 50 == 0)
            processor->getRack().swapSlots (0, 1);
        if (i % 7 == 0)
            juce::Thread::sleep (1);
    }
    // Waiting for 200 blocks ensures the audio thread ran while the changes happened.
    while (blocks < 200)
        juce::Thread::yield();
    stop = true;
    audio.join();
    automation.join();
    // The test passes when nothing crashed or deadlocked and every sample stayed finite.
    SUCCEED();
}
