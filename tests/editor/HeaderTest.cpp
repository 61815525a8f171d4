// The header: its layout in both widths, the preset arrows and list menu once the preset scan
// has finished, and what loads from the arrows and the list.
#include "editor/GearController.h"
#include "editor/PluginEditorCalderwyn.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

using ViduZuvodari2::HeaderComponent;

namespace
{
// Gives each test an empty folder of its own under the folder named by CALDERWYN_TEST_TMP,
// deleting whatever an earlier run left there, so file counts and menus see only what the test
// makes.
juce::File tempRoot (const char* name)
{
    auto root = juce::File (std::getenv ("CALDERWYN_TEST_TMP")).getChildFile (name);
    root.deleteRecursively();
    root.createDirectory();
    return root;
}

// Creates the parent folders first, then writes a single "x"; returning the file lets a call sit
// directly inside an array initialiser.
juce::File touch (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("x");
    return file;
}

/** The menu as lines: "#" section headers, "-" separators, "name>" sub-menus with their items. */
juce::StringArray describe (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            lines.add (indent + "#" + item.text);
        else if (item.isSeparator)
            lines.add (indent + "-");
        else if (item.subMenu != nullptr)
        {
            lines.add (indent + item.text + ">");
            // Each level of sub-menu indents its items by two more spaces, so a folder line
            // "Drums>" is followed by "  Kick".
            lines.addArray (describe (*item.subMenu, indent + "  "));
        }
        else
            lines.add (indent + item.text);
    }
    return lines;
}

// Holds the three lists the header reads by pointer, so a Lists object must outlive every tick
// that can run the callback installed by hand.
struct Lists
{
    juce::Array<juce::File> files;
    juce::StringArray names;
    juce::Array<juce::Array<juce::File>> folders;

    void hand (HeaderComponent& header)
    {
        // The lambda captures this and the header by reference and only stores addresses, so the
        // header sees later changes to the arrays, such as the removeRange in the menu test.
        header.listCallback = [this, &header]
        {
            header.presetFiles = &files;
            header.presetNames = &names;
            header.presetFolders = &folders;
        };
    }
};
} // namespace

// The header sits at (3, 3), but the expected rectangles are in the header's own coordinates, so
// its position does not enter the table.
TEST (Header, BoundsInBothLayouts)
{
    std::atomic<bool> ready { true };
    HeaderComponent header (ready);
    Lists lists;
    lists.hand (header);
    // One tick with ready true takes the lists, so the arrow buttons are children before their
    // bounds are checked.
    header.tick();
    // Width 974 is the narrow layout and 1298 the wide one, 324 pixels more; items right of the
    // preset group move by 324 and the preset group by half that, 162, while the left controls
    // stay put.
    for (int w = 0; w < 2; ++w)
    {
        header.wide = w == 1;
        header.setBounds (3, 3, w == 1 ? 1298 : 974, 55);
        // The arrows lie inside the preset box's ends: narrow, the box spans 341 to 591, prev
        // spans 341 to 380 and next spans 552 to 591.
        const std::pair<juce::Component*, juce::Rectangle<int>> table[] = {
            { &header.inKnob, { 8, 7, 47, 51 } },
            { &header.powerButton, { 185, 11, 35, 39 } },
            { &header.wideButton, { 228, 11, 35, 39 } },
            { &header.clearButton, { 271, 11, 35, 39 } },
            { &header.presetBox, { 341 + 162 * w, 11, 250, 39 } },
            { &header.prevButton, { 341 + 162 * w, 11, 39, 39 } },
            { &header.nextButton, { 552 + 162 * w, 11, 39, 39 } },
            { &header.presetBrowserButton, { 595 + 162 * w, 11, 35, 39 } },
            { &header.notesButton, { 654 + 324 * w, 11, 35, 39 } },
            { &header.helpButton, { 693 + 324 * w, 11, 35, 39 } },
            { &header.mainMenuButton, { 732 + 324 * w, 11, 35, 39 } },
            { &header.outKnob, { 910 + 324 * w, 5, 47, 51 } },
            { &header.inMeter, { 73, 17, 100, 40 } },
            { &header.outMeter, { 792 + 324 * w, 15, 100, 40 } },
        };
        for (const auto& [component, bounds] : table)
            EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " wide " << w;
    }
}

TEST (Header, ArrowsAndListOnlyOnceTheScanHasFinished)
{
    const auto root = tempRoot ("header-ready");
    Lists lists;
    lists.files = { touch (root.getChildFile ("Presets/A.zvpreset")) };
    lists.names = { "A" };
    lists.folders.add (lists.files);

    std::atomic<bool> ready { false };
    HeaderComponent header (ready);
    // Neither ready nor a callback yet: the tick adds no arrows, and the menu has no items at all,
    // not even "Save Preset As ...".
    header.tick();
    EXPECT_EQ (header.prevButton.getParentComponent(), nullptr);
    EXPECT_EQ (header.makePresetMenu().getNumItems(), 0);

    // The editor installs the callback once the scan is done; the next tick takes the lists.
    lists.hand (header);
    header.tick(); // not ready yet: nothing shown
    EXPECT_EQ (header.nextButton.getParentComponent(), nullptr);
    // Setting ready alone changes nothing on screen until the next tick.
    ready = true;
    header.tick();
    EXPECT_EQ (header.prevButton.getParentComponent(), &header);
    EXPECT_EQ (header.nextButton.getParentComponent(), &header);
    EXPECT_TRUE (header.nextButton.isVisible());
    EXPECT_GT (header.makePresetMenu().getNumItems(), 0);
}

// stepPreset returns the index to load, or -1 for nothing. A name not in the list, such as
// "PRESETS", counts as before the first, so next gives 0 and previous gives the last, 2.
TEST (Header, NextAndPrevFromTheNameShown)
{
    const auto root = tempRoot ("header-step");
    const juce::Array<juce::File> files = { touch (root.getChildFile ("A.zvpreset")),
                                            touch (root.getChildFile ("B.zvpreset")),
                                            touch (root.getChildFile ("C.zvpreset")) };
    const juce::StringArray names { "A", "B", "C" };
    struct Case
    {
        const char* shown;
        int direction, expected;
    };
    const Case cases[] = {
        { "C", 1, 0 },  { "A", 1, 1 },  { "PRESETS", 1, 0 }, { "PRESETS", -1, 2 },
        { "A", -1, 2 }, { "B", -1, 0 }, { "C", -1, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (HeaderComponent::stepPreset (names, files, c.shown, c.direction), c.expected)
            << c.shown << " " << c.direction;

    // A vanished file: next tries the first preset, previous loads nothing.
    files[1].deleteFile();
    EXPECT_EQ (HeaderComponent::stepPreset (names, files, "A", 1), 0);
    // From "C", previous reaches "B", whose file is gone, so the result is -1 with no fallback.
    EXPECT_EQ (HeaderComponent::stepPreset (names, files, "C", -1), -1);
    // Names and files out of step: an index past the files loads nothing.
    EXPECT_EQ (HeaderComponent::stepPreset ({ "A", "B", "C", "D" }, files, "C", 1), 0);
    // From "A", previous wraps to index 3, "D", which has no file at that index.
    EXPECT_EQ (HeaderComponent::stepPreset ({ "A", "B", "C", "D" }, files, "A", -1), -1);
    // With no names there is nothing to step through, even though files exist.
    EXPECT_EQ (HeaderComponent::stepPreset ({}, files, "A", 1), -1);
    files[0].deleteFile();
    // Next from "A" reaches the missing "B", and the fallback to the first preset fails as well
    // because "A" is gone now.
    EXPECT_EQ (HeaderComponent::stepPreset (names, files, "A", 1), -1);
}

TEST (Header, PresetMenuFromTheFolders)
{
    const auto root = tempRoot ("header-menu");
    const auto factory = root.getChildFile ("Calderwyn/Presets");
    const auto user = root.getChildFile ("User Presets");
    user.createDirectory();
    Lists lists;
    using Files = juce::Array<juce::File>;
    lists.folders.add (
        Files { touch (factory.getChildFile ("Init.zvpreset")), touch (factory.getChildFile ("Bus.zvpreset")) });
    lists.folders.add (Files { touch (factory.getChildFile ("Drums/Kick.zvpreset")) });
    lists.folders.add (Files {}); // the empty user root
    lists.folders.add (Files { touch (user.getChildFile ("Mine/Vox.zvpreset")) });
    // A file that no longer exists on disk does not appear in the menu.
    lists.folders.add (Files { factory.getChildFile ("Gone/Old.zvpreset") }); // vanished since the scan
    std::atomic<bool> ready { true };
    HeaderComponent header (ready);
    lists.hand (header);
    header.tick();
    // The first folder's files go under "Main Folder>" and later folders under their own names;
    // the empty user root and the vanished file add no lines.
    EXPECT_EQ (
        describe (header.makePresetMenu()).joinIntoString ("|"),
        "Save Preset As ...|-|#Factory Presets|Main Folder>|  Init|  Bus|Drums>|  Kick|-|#User Presets|Mine>|  Vox");

    // With no user presets at all there is no user section.
    lists.folders.removeRange (2, 3);
    // removeRange (2, 3) drops three entries starting at index 2: the empty user root, "Mine" and
    // "Gone".
    EXPECT_EQ (describe (header.makePresetMenu()).joinIntoString ("|"),
               "Save Preset As ...|-|#Factory Presets|Main Folder>|  Init|  Bus|Drums>|  Kick");
}

namespace
{
class HeaderLoadTest : public calderwyn::test::ProcessorFixture
{
};
} // namespace

TEST_F (HeaderLoadTest, TheListTakesThePresetsVolumesTheArrowsKeepTheCurrentOnes)
{
    prepare();
    auto& presets = processor->getPresets();
    const auto root = tempRoot ("header-load");
    setValue (processor->getParameters(), "inVolume", -6.0f);
    const auto first = presets.saveRackPreset (root, "First");
    setValue (processor->getParameters(), "inVolume", 3.0f);
    const auto second = presets.saveRackPreset (root, "Second");
    ASSERT_TRUE (first.existsAsFile() && second.existsAsFile());

    Lists lists;
    lists.files = { first, second };
    lists.names = { "First", "Second" };
    lists.folders.add (lists.files);
    std::atomic<bool> ready { true };
    HeaderComponent header (ready);
    header.presetManager = &presets;
    lists.hand (header);
    header.tick();
    const auto inVolume = [this] { return getValue (processor->getParameters(), "inVolume"); };

    // A value different from both saved presets, so what the load did to the volume can be seen.
    setValue (processor->getParameters(), "inVolume", 0.0f);
    header.loadPreset (first);
    EXPECT_NEAR (inVolume(), -6.0f, 0.01f);
    // The shown name updates only on a tick after the load.
    header.tick();
    EXPECT_EQ (header.presetBox.text, "First");

    // Another fresh value: an arrow step loads the next preset but must leave this volume as it
    // is.
    setValue (processor->getParameters(), "inVolume", 1.0f);
    header.nextPreset();
    header.tick();
    EXPECT_EQ (header.presetBox.text, "Second");
    EXPECT_NEAR (inVolume(), 1.0f, 0.01f);
    header.nextPreset(); // wraps
    header.tick();
    EXPECT_EQ (header.presetBox.text, "First");
    EXPECT_NEAR (inVolume(), 1.0f, 0.01f);
}
