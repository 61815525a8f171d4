// The gear browser: its catalogue against the module table, search and category filters,
// next/prev, placement from a slot's module button, choosing a row, and closing the editor while
// the rows are still being built.
#include "editor/Menus.h"
#include "editor/PluginEditorCalderwyn.h"
#include "rack/GearRegistry.h"
#include "storage/DataFolders.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

using ViduZuvodari2::AmpMenu;
using ViduZuvodari2::AmpMenuMaker;
using ViduZuvodari2::GearRegistry;

namespace
{
class GearBrowserTest : public calderwyn::test::ProcessorFixture
{
protected:
    void SetUp() override
    {
        const juce::File built (CALDERWYN_ARTWORK_DIR "/mixgfx.dat");
        const auto target = juce::File (getPluginFolder()).getChildFile ("mixgfx.dat");
        target.getParentDirectory().createDirectory();
        if (! target.existsAsFile() || target.getSize() != built.getSize())
            built.copyFileTo (target);
        prepare();
    }

    std::unique_ptr<PluginEditorCalderwyn> open()
    {
        return std::unique_ptr<PluginEditorCalderwyn> (
            dynamic_cast<PluginEditorCalderwyn*> (processor->createEditor()));
    }

    /** Opens the browser from a slot and waits for the first build. */
    AmpMenu& openBrowser (PluginEditorCalderwyn& editor, int slotIndex)
    {
        editor.openBrowserForSlot (slotIndex);
        auto& menu = editor.getGearBrowser();
        for (int wait = 0; wait < 500 && ! menu.isBuilt(); ++wait)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_TRUE (menu.isBuilt());
        return menu;
    }

    static juce::StringArray shownNames (const AmpMenu& menu)
    {
        juce::StringArray names;
        for (auto* item : menu.items)
            if (item->isVisible())
                names.add (item->displayName);
        return names;
    }

    static int rowOf (const AmpMenu& menu, const juce::String& displayName, bool heading = false)
    {
        for (auto* item : menu.items)
            if (item->displayName == displayName && item->isHeading() == heading)
                return item->index;
        return -1;
    }

    /** Types into the search field (the field's own change message comes later, from the loop). */
    static void type (AmpMenu& menu, const juce::String& text)
    {
        menu.searchField.setText (text, false);
        menu.doSearch (text);
    }

    static void select (AmpMenu& menu, const juce::StringArray& categories)
    {
        for (auto* s : menu.selectors)
            s->selected = categories.contains (s->name);
        menu.categoryChanged();
    }
};
} // namespace

TEST (GearBrowserCatalogue, EveryModuleRowNamesARegistryModule)
{
    const auto& catalogue = AmpMenuMaker::catalogue();
    ASSERT_EQ (catalogue.size(), 35u);
    juce::StringArray headings;
    for (const auto& entry : catalogue)
    {
        if (entry.isHeading())
        {
            headings.add (entry.displayName);
            EXPECT_EQ (entry.keywords, entry.displayName);
            EXPECT_TRUE (entry.iconName.isEmpty());
            continue;
        }
        const auto* row = GearRegistry::find (entry.id);
        ASSERT_NE (row, nullptr) << entry.id;
        EXPECT_EQ (juce::String (row->id), entry.id.removeCharacters (" "));
        if (row->isBuilt())
            EXPECT_EQ (GearRegistry::create (entry.id)->getDisplayName(), entry.displayName) << entry.id;
        else
            EXPECT_EQ (juce::String (row->name), entry.displayName) << entry.id;
    }
    EXPECT_EQ (headings.joinIntoString (","),
               "Preamp,Filters,Equalizer,Compressor,Dynamics,Saturation,Reverb,Delay,Modulation");
    EXPECT_EQ (juce::String (GearRegistry::find ("Channel Quon")->id), "ChannelQuon");
    EXPECT_EQ (AmpMenuMaker::categoryNames().joinIntoString (","),
               "Base Pack,Compressor,Equalizer,Preamp,Saturation,Dynamics,Reverb,Echo,Delay,Filters,Modulation");
}

TEST (GearBrowserCatalogue, SearchWordsDropEmptyOnes)
{
    struct Case
    {
        const char* text;
        const char* words;
    };
    const Case cases[] = {
        { "comp", "comp" },
        { "eq,tape", "eq|tape" },
        { "eq, tape", "eq|tape" },
        { " EQ ,, Tape ", "eq|tape" },
        { ",", "" },
        { "   ", "" },
        { "a  b", "a|b" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (AmpMenu::searchWords (c.text).joinIntoString ("|"), c.words) << c.text;
}

TEST (GearBrowserCatalogue, StepRowSkipsWhatCannotBeChosenAndWraps)
{
    struct Case
    {
        std::vector<bool> choosable;
        int current, direction, expected;
    };
    const Case cases[] = {
        { { false, true, true, false, true }, 4, 1, 1 },   // wraps past a heading to the first module
        { { false, true, true, false, true }, 2, 1, 4 },   // skips a heading
        { { false, false, false, true }, 3, 1, 3 },        // several headings side by side
        { { false, true, false, false, true }, 1, -1, 4 }, // prev wraps
        { { false, true, true }, -1, 1, -1 },              // no current row
        { { false, true, true }, -1, -1, -1 },
        { { false, false, false }, 1, 1, -1 }, // nothing choosable: never loops
        { { false, false, false }, 1, -1, -1 },
        { {}, 0, 1, -1 },
        { { true, true }, 7, 1, -1 }, // current out of range
    };
    for (const auto& c : cases)
        EXPECT_EQ (AmpMenu::stepRow (c.choosable, c.current, c.direction), c.expected)
            << c.current << " " << c.direction;
}

TEST_F (GearBrowserTest, SearchAndCategoryFilters)
{
    auto editor = open();
    auto& menu = openBrowser (*editor, 0);
    ASSERT_EQ (menu.items.size(), 35);

    struct Case
    {
        const char* categories;
        const char* search;
        const char* shown;
    };
    const Case cases[] = {
        { "", "comp", "Compressor,ZOR Izar,Kessik,Densica,Optora,Fetline,RED Comp" },
        { "", "programeq", "Channel Quon,Veldor" },
        { "", "eq,tape", "Channel Quon,Equalizer,G-EQ,Vareth EQ,Tessel EQ,VidedazirI,Veldor,Ferrow Tape" },
        { "", "eq, tape", "Channel Quon,Equalizer,G-EQ,Vareth EQ,Tessel EQ,VidedazirI,Veldor,Ferrow Tape" },
        { "", ", ,", "" }, // only separators: no filter (all 35 rows, checked below)
        { "Dynamics", "", "ZOR Izar,RED Comp,Dynamics,Skinward,Deessor,Gate,Snapline" },
        { "Dynamics", "   ", "ZOR Izar,RED Comp,Dynamics,Skinward,Deessor,Gate,Snapline" },
        { "Echo", "", "ZV-Verb,Delay,Delay (TS)" },
        { "Delay,Modulation", "", "Delay,Delay,Delay (TS),Modulation,Chorus" },
    };
    for (const auto& c : cases)
    {
        select (menu, juce::StringArray::fromTokens (c.categories, ",", ""));
        type (menu, c.search);
        auto shown = shownNames (menu);
        if (juce::String (c.categories).isEmpty() && AmpMenu::searchWords (c.search).isEmpty())
            EXPECT_EQ (shown.size(), 35) << c.search;
        else
            EXPECT_EQ (shown.joinIntoString (","), c.shown) << c.categories << " / " << c.search;
        // Rows are stacked 40 pixels apart from the top.
        int y = 0;
        for (auto* item : menu.items)
            if (item->isVisible())
            {
                EXPECT_EQ (item->getY(), y);
                EXPECT_EQ (item->getHeight(), 40);
                y += 40;
            }
        EXPECT_EQ (menu.rowContent.getHeight(), y);
    }

    // Clearing the field brings back the category filter's rows.
    select (menu, { "Dynamics" });
    type (menu, "comp");
    type (menu, "");
    EXPECT_EQ (shownNames (menu).joinIntoString (","), "ZOR Izar,RED Comp,Dynamics,Skinward,Deessor,Gate,Snapline");

    // A selector toggles on mouse up.
    select (menu, {});
    auto* compressor = menu.selectors[1];
    ASSERT_EQ (compressor->name, "Compressor");
    compressor->mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                           juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, compressor,
                                           compressor, juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_TRUE (compressor->selected);
    EXPECT_EQ (shownNames (menu).size(), 7);
}

TEST_F (GearBrowserTest, NextAndPrevNeverChooseAHeading)
{
    slot (0).setGear ("Gate", nullptr, true);
    settle();
    auto editor = open();
    auto& menu = openBrowser (*editor, 0);
    EXPECT_EQ (menu.currentIndex, rowOf (menu, "Gate"));
    EXPECT_TRUE (menu.items[menu.currentIndex]->selected);

    // Every choice the arrows make goes through the controller; record them on the way.
    juce::StringArray chosen;
    auto forward = menu.onSelect;
    menu.onSelect = [&chosen, forward] (juce::String id)
    {
        chosen.add (id);
        forward (id);
    };

    select (menu, { "Dynamics" }); // ZOR Izar, RED Comp, the heading, Skinward ... Snapline
    menu.next();
    EXPECT_TRUE (menu.isVisible()); // the arrows keep the browser open
    menu.next();                    // last visible row: wraps to the first module row
    menu.prev();                    // back over the start
    for (int i = 0; i < 4; ++i)
        menu.prev(); // the last one skips the "Dynamics" heading
    EXPECT_EQ (chosen.joinIntoString (","), "Snapline,Compressor,Snapline,Gate,Deessor,Skinward,CompressorRed");

    // Filters that put headings side by side never land on one; with nothing visible the
    // arrows do nothing.
    select (menu, {});
    for (const auto* search : { "comp", "dynamics", "pack", "eq,tape", "preamp,reverb", "zzz" })
    {
        type (menu, search);
        chosen.clear();
        for (int step = 0; step < 40; ++step)
            step % 3 == 2 ? menu.prev() : menu.next();
        EXPECT_FALSE (chosen.contains ("info")) << search;
        if (juce::String (search) == "zzz")
            EXPECT_TRUE (chosen.isEmpty());
        else
            EXPECT_EQ (chosen.size(), 40) << search;
        for (auto& id : chosen)
        {
            bool visibleRow = false;
            for (auto* item : menu.items)
                visibleRow = visibleRow || (item->id == id && item->isVisible() && ! item->isHeading());
            EXPECT_TRUE (visibleRow) << search << " " << id;
        }
    }
    menu.onSelect = forward;

    // An empty slot has no current row: neither arrow does anything.
    type (menu, "");
    select (menu, {});
    editor->openBrowserForSlot (1);
    EXPECT_EQ (menu.currentIndex, -1);
    chosen.clear();
    menu.onSelect = [&chosen] (juce::String id) { chosen.add (id); };
    menu.next();
    menu.prev();
    EXPECT_TRUE (chosen.isEmpty());
}

TEST_F (GearBrowserTest, ChoosingARowLoadsItAndCloses)
{
    auto editor = open();
    auto& menu = openBrowser (*editor, 2);
    EXPECT_TRUE (menu.isVisible());

    // Headings take no clicks.
    menu.ampClicked (rowOf (menu, "Equalizer", true), false);
    EXPECT_TRUE (menu.isVisible());
    menu.ampClicked (99, false);
    EXPECT_TRUE (menu.isVisible());

    auto* geq = menu.items[rowOf (menu, "G-EQ")];
    ASSERT_NE (geq, nullptr);
    geq->onClick();
    EXPECT_FALSE (menu.isVisible());
    settle();
    EXPECT_EQ (slot (2).getStateName(), "G-EQ");
    EXPECT_TRUE (geq->selected);

    // Reopening only moves the selection: the same rows, the current one marked.
    const auto* firstRow = menu.items[0];
    editor->openBrowserForSlot (2);
    EXPECT_TRUE (menu.isVisible());
    EXPECT_EQ (menu.items[0], firstRow);
    EXPECT_EQ (menu.currentIndex, geq->index);

    // "Close" hides it.
    menu.closeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (menu.isVisible());
}

TEST_F (GearBrowserTest, PlacementFromASlotsModuleButton)
{
    struct Case
    {
        int slotIndex;
        bool wide;
        int x;
    };
    // Module button centres at logical x 81, 729 and 1215 (wide, unscrolled).
    const Case cases[] = { { 0, false, 8 }, { 4, false, 487 }, { 7, true, 1298 - 8 - 465 }, { 4, true, 487 } };
    for (const auto& c : cases)
    {
        processor->wide = c.wide;
        processor->rackScroll = 0;
        auto editor = open();
        editor->openBrowserForSlot (c.slotIndex);
        auto& menu = editor->getGearBrowser();
        EXPECT_EQ (menu.panel, juce::Rectangle<int> (c.x, 121, 465, 387)) << c.slotIndex;
        EXPECT_EQ (menu.getBounds(), juce::Rectangle<int> (0, 0, c.wide ? 1298 : 974, 614));
        // The category column takes the panel's width / 2.6.
        EXPECT_NEAR (menu.categoryView.getRight() - menu.panel.getX(), 465 / 2.6, 8.0);
        EXPECT_EQ (menu.rowView.getScrollBarThickness(), 6);
    }
    processor->wide = false;

    EXPECT_EQ (AmpMenu::slotPanelBounds (0, 974).getX(), 8);
    EXPECT_EQ (AmpMenu::slotPanelBounds (300, 974).getX(), 300 - 10 - 232);
    EXPECT_EQ (AmpMenu::slotPanelBounds (5000, 974).getX(), 974 - 8 - 465);
}

// Run under the sanitizer build too: the editor goes while its browser's first build runs.
TEST_F (GearBrowserTest, EditorClosedDuringTheFirstBuild)
{
    for (int round = 0; round < 5; ++round)
    {
        auto editor = open();
        editor->openBrowserForSlot (round);
        EXPECT_TRUE (editor->getGearBrowser().isBusy() || editor->getGearBrowser().isBuilt());
        if (round % 2 == 1)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }
    auto editor = open();
    auto& menu = openBrowser (*editor, 0);
    EXPECT_EQ (menu.items.size(), 35);
}
