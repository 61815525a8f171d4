// --rack entries turned into a rack state by the plug-in's own processor, checked by
// restoring that state into a second processor and reading the rack back.
#include "render/RackState.h"

#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace calderwyn::test;

namespace
{
class RackState : public ProcessorFixture
{
protected:
    const std::vector<std::string> testIds { DelayGainModule::id };

    /** Restores `chunk` into the fixture's processor, as a host restoring a session. */
    void restore (const std::string& chunk)
    {
        ASSERT_FALSE (chunk.empty());
        processor->setStateInformation (chunk.data(), (int) chunk.size());
    }

    float moduleValue (int slotIndex, const char* id)
    {
        auto* pm = slot (slotIndex).getParameterManager();
        return pm != nullptr ? getValue (*pm, id) : std::nanf ("");
    }
};
} // namespace

TEST_F (RackState, ModulesAndTheirSettingsLandInTheirSlots)
{
    std::string error;
    const auto chunk =
        buildRackState ({ "TestDelayGain:gain=-6:ratio=8", "", "None", "TestDelayGain:power=0" }, testIds, error);
    ASSERT_TRUE (error.empty()) << error;

    // Something other than the default rack first, so the restore has to replace it.
    slot (1).setGear (DelayGainModule::id, nullptr, false);
    setValue (processor->getParameters(), "inVolume", -12.0f);
    restore (chunk);

    ASSERT_NE (testModule (0), nullptr);
    EXPECT_FLOAT_EQ (moduleValue (0, "gain"), -6.0f);
    EXPECT_FLOAT_EQ (moduleValue (0, "ratio"), 8.0f);
    EXPECT_FLOAT_EQ (moduleValue (0, "power"), 1.0f);

    for (int empty : { 1, 2, 4, 5, 6, 7 })
        EXPECT_EQ (slot (empty).getParameterManager(), nullptr) << "slot " << empty;

    ASSERT_NE (testModule (3), nullptr);
    EXPECT_FLOAT_EQ (moduleValue (3, "gain"), 0.0f);
    EXPECT_FLOAT_EQ (moduleValue (3, "power"), 0.0f);

    // The rest of the rack is at its defaults.
    EXPECT_FLOAT_EQ (getValue (processor->getParameters(), "inVolume"), 0.0f);
}

TEST_F (RackState, EmptySlotsGiveTheDefaultRack)
{
    std::string error;
    const auto empty = buildRackState ({ "None", "", "none" }, error);
    ASSERT_TRUE (error.empty()) << error;

    slot (0).setGear (DelayGainModule::id, nullptr, false);
    restore (empty);

    for (int i = 0; i < ViduZuvodari2AudioProcessor::numSlots; ++i)
        EXPECT_EQ (slot (i).getParameterManager(), nullptr) << "slot " << i;

    // The same bytes whether the empty slots are spelled out or not.
    EXPECT_EQ (buildRackState ({ "" }, error), empty);
    EXPECT_EQ (buildRackState ({ "", "", "", "", "", "", "", "" }, error), empty);
}

TEST_F (RackState, EntriesThatCannotBeBuiltAreRefusedWithTheReason)
{
    struct Case
    {
        std::vector<std::string> entries;
        bool testModules;
        const char* message;
    };

    const Case cases[] = {
        { { "geq", "", "HPLP" }, false, "unknown module \"geq\" in slot 1" },
        { { "None", "Nope" }, true, "unknown module \"Nope\" in slot 2; known modules: TestDelayGain" },
        // Registered for tests but not in the module table.
        { { DelayGainModule::id }, false, "unknown module \"TestDelayGain\"" },
        { { "TestDelayGain:gian=3" },
          true,
          "slot 1 (TestDelayGain) has no parameter \"gian\"; its parameters: gain, ratio" },
        { { "", "TestDelayGain:gain=30" }, true, "slot 2 (TestDelayGain): gain=30 is outside its range -24 .. 24" },
        { { "TestDelayGain:ratio=0.5" }, true, "ratio=0.5 is outside its range 1 .. 20" },
        { { "None:gain=1" }, true, "slot 1 (None) is empty and has no parameter \"gain\"" },
        { { ":gain=1" }, true, "has settings but no module id" },
        { { "TestDelayGain:gain" }, true, "is not param=value" },
        { std::vector<std::string> (9, ""), true, "the rack has 8 slots, but 9 were given" },
    };

    for (const auto& c : cases)
    {
        std::string error;
        const auto chunk =
            c.testModules ? buildRackState (c.entries, testIds, error) : buildRackState (c.entries, error);
        EXPECT_TRUE (chunk.empty()) << c.message;
        EXPECT_NE (error.find (c.message), std::string::npos) << error;
    }
}
