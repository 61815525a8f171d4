// The module table: stable ids in their order with their names and what each module offers,
// and the lookup rules (spaces removed, then exact and case-sensitive; anything else, and a
// row whose module is not built yet, gives the empty module).
#include "rack/GearRegistry.h"

#include "modules/eq/GEQProcessor.h"
#include "modules/eq/VidedazirIProcessor.h"
#include "modules/utility/HPLPProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using ViduZuvodari2::BlankFXProcessor;
using ViduZuvodari2::GearRegistry;

namespace
{
// True only when the created module's dynamic type is BlankFXProcessor, the module that create
// hands back for unknown or unbuilt ids; a null pointer gives false.
bool isEmptyModule (const std::unique_ptr<ViduZuvodari2::GearProcessor>& m)
{
    return dynamic_cast<BlankFXProcessor*> (m.get()) != nullptr;
}
} // namespace

TEST (GearRegistry, TableHoldsEveryModuleInItsOrder)
{
    // One expected table row, compared field by field with the real one.
    struct Row
    {
        const char* id;
        const char* name;
        // With -1, the row's oversamples() must be false and its maximum is not compared; with 0
        // or more, oversamples() must be true and the maximum must match.
        int maxOversampling; // -1: none
        bool latency, vu, menu;
    };

    // The ids are the keys of every stored rack: they never change.
    const Row expected[] = {
        { "G-EQ", "G-EQ", -1, false, false, false },         { "Chorus", "Chorus", -1, false, false, false },
        { "Compressor", "ZOR Izar", 3, true, true, true },   { "CompressorRed", "RED Comp", 3, true, true, true },
        { "ZVVerb", "ZV-Verb", -1, false, false, false },    { "VidedazirI", "VidedazirI", -1, false, false, false },
        { "Delay", "Delay", -1, false, false, false },       { "DelayTS", "Delay (TS)", -1, false, false, false },
        { "Densica", "Densica", 5, true, true, true },       { "Tolvane", "Tolvane", 3, true, true, true },
        { "Veldor", "Veldor", 3, true, false, true },        { "FerrowTape", "Ferrow Tape", 3, true, true, true },
        { "Kessik", "Kessik", 3, true, true, true },         { "TesselEQ", "Tessel EQ", 3, true, false, true },
        { "Optora", "Optora", 3, true, true, true },         { "Fetline", "Fetline", 3, true, true, true },
        { "Snapline", "Snapline", -1, false, false, false }, { "Corvel", "Corvel", 3, true, true, true },
        { "Trenna", "Trenna", 3, true, true, true },         { "ChannelQuon", "Channel Quon", 3, true, false, true },
        { "Skinward", "Skinward", -1, false, false, false }, { "VarethEQ", "Vareth EQ", 3, true, false, true },
        { "Norrick", "Norrick", 3, true, true, true },       { "Deessor", "Deessor", -1, false, true, false },
        { "HPLP", "HPLP", -1, false, false, false },         { "Gate", "Gate", -1, false, true, true },
    };

    const auto& table = GearRegistry::entries();
    // ASSERT rather than EXPECT, so the index loop below never reads past the end of expected.
    ASSERT_EQ (table.size(), std::size (expected));

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& row = table[i];
        const auto& e = expected[i];
        // Rows are counted from one in the failure message, so the first row reads "row 1".
        EXPECT_STREQ (row.id, e.id) << "row " << i + 1;
        EXPECT_STREQ (row.name, e.name) << e.id;
        // Densica, for example, gives 5 >= 0, so oversamples() must be true and maxOversampling
        // must equal 5; G-EQ gives -1, so oversamples() must be false.
        EXPECT_EQ (row.oversamples(), e.maxOversampling >= 0) << e.id;
        if (e.maxOversampling >= 0)
        {
            EXPECT_EQ (row.maxOversampling, e.maxOversampling) << e.id;
        }
        EXPECT_EQ (row.reportsLatency, e.latency) << e.id;
        EXPECT_EQ (row.hasVU, e.vu) << e.id;
        EXPECT_EQ (row.hasMenu, e.menu) << e.id;
        // Pointer equality: find must return the address of this very row inside entries(), not an
        // equal copy.
        EXPECT_EQ (GearRegistry::find (e.id), &row) << e.id;
    }
}

TEST (GearRegistry, BuiltRowsMakeTheirModuleAndTheOthersTheEmptyOne)
{
    // Only the dynamic type of each created module is checked; the unique_ptr is destroyed at the
    // end of the statement.
    EXPECT_NE (dynamic_cast<ViduZuvodari2::GEQProcessor*> (GearRegistry::create ("G-EQ").get()), nullptr);
    EXPECT_NE (dynamic_cast<ViduZuvodari2::VidedazirIProcessor*> (GearRegistry::create ("VidedazirI").get()), nullptr);
    EXPECT_NE (dynamic_cast<ViduZuvodari2::HPLPProcessor*> (GearRegistry::create ("HPLP").get()), nullptr);

    // builtEntries returns pointers into the table, so membership and order below are judged by
    // address.
    const auto built = GearRegistry::builtEntries();
    for (const auto& row : GearRegistry::entries())
    {
        // A row is listed among the built ones exactly when its isBuilt says so, in both
        // directions.
        const bool listed = std::find (built.begin(), built.end(), &row) != built.end();
        EXPECT_EQ (listed, row.isBuilt()) << row.id;

        // A reserved id still loads, as an empty slot, so a stored rack naming it is not an error.
        if (! row.isBuilt())
        {
            EXPECT_TRUE (isEmptyModule (GearRegistry::create (row.id))) << row.id;
        }
    }

    // Built rows keep table order.
    for (size_t i = 1; i < built.size(); ++i)
        EXPECT_LT (built[i - 1], built[i]);
}

TEST (GearRegistry, LookupRemovesSpacesThenComparesExactly)
{
    struct Case
    {
        const char* text;
        const char* row; // null: no row
    };

    // Spaces are removed anywhere, then the text must equal an id exactly. "Delay (TS)" becomes
    // "Delay(TS)", which is no id, and "TESSELEQ" fails on case.
    const Case cases[] = {
        { "Tessel EQ", "TesselEQ" },
        { " Delay TS ", "DelayTS" },
        { "H P L P", "HPLP" },
        { "G-EQ", "G-EQ" },
        { "TESSELEQ", nullptr },
        { "delay", nullptr },
        { "Delay (TS)", nullptr },
        { "geq", nullptr },
        { "None", nullptr },
        { "NONE", nullptr },
        { "", nullptr },
        { "G-EQ\t", nullptr }, // only spaces are removed
    };

    for (const auto& c : cases)
    {
        // find answers with a row pointer, or null when no id matches.
        const auto* row = GearRegistry::find (c.text);
        if (c.row == nullptr)
        {
            EXPECT_EQ (row, nullptr) << "\"" << c.text << "\"";
            // Text with no row still creates a module, the empty one, instead of failing.
            EXPECT_TRUE (isEmptyModule (GearRegistry::create (c.text))) << "\"" << c.text << "\"";
        }
        else
        {
            ASSERT_NE (row, nullptr) << "\"" << c.text << "\"";
            EXPECT_STREQ (row->id, c.row);
        }
    }

    // The spaced text finds HPLP and builds that module, whose name is "HPLP".
    EXPECT_EQ (GearRegistry::create ("H P L P")->getName(), "HPLP");
}

TEST (GearRegistry, ExtraModulesComeAfterTheTable)
{
    // The extra module's name is looked up with the same space removal, as the spaced lookup below
    // shows.
    GearRegistry::addExtraModule ("RegistryTestModule",
                                  [] { return std::make_unique<ViduZuvodari2::HPLPProcessor>(); });
    // This registers a name the table already holds, to show which of the two answers create.
    GearRegistry::addExtraModule ("G-EQ", [] { return std::make_unique<BlankFXProcessor>(); });

    EXPECT_EQ (GearRegistry::create ("Registry Test Module")->getName(), "HPLP");
    EXPECT_EQ (GearRegistry::create ("G-EQ")->getName(), "G-EQ");   // the table answers first
    // Extras are reachable through create only; find searches the table rows alone.
    EXPECT_EQ (GearRegistry::find ("RegistryTestModule"), nullptr); // not a row of the table

    // After clearing, create knows only the table again, so the extra name falls back to the empty
    // module.
    GearRegistry::clearExtraModules();
    EXPECT_TRUE (isEmptyModule (GearRegistry::create ("RegistryTestModule")));
}
