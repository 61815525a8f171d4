// The file browser (what a folder lists, stepping and opening rows, row colours) and the preset
// browser on it: loading with the ignore options, saving through the dialog seams (extension,
// replace question, write failures), "Browse..." and the wiring into the editor.
#include "editor/PresetBrowser.h"
#include "editor/FileBrowser.h"
#include "editor/PluginEditorCalderwyn.h"
#include "gui/Dialogs.h"
#include "gui/NativeTheme.h"
#include "presets/PresetManager.h"
#include "storage/DataFolders.h"
#include "support/BareDisplay.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

using ViduZuvodari2::FileBrowser;
using ViduZuvodari2::FileBrowserItem;
using ViduZuvodari2::Opener;
using ViduZuvodari2::PresetBrowser;

namespace
{
juce::File tempRoot (const char* name)
{
    auto root = juce::File (std::getenv ("CALDERWYN_TEST_TMP")).getChildFile (name);
    root.deleteRecursively();
    root.createDirectory();
    return root;
}

juce::File touch (const juce::File& file, const juce::String& text = "x")
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

void pump (int ms = 10)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** The rows as text: "^" the parent row, "/" a folder, then the file name, "~" when striped. */
juce::String describe (const FileBrowser& browser)
{
    juce::StringArray lines;
    for (auto* row : browser.rows)
        lines.add ((row->isParent                 ? juce::String ("^")
                        : row->file.isDirectory() ? juce::String ("/")
                                                  : juce::String())
                   + (row->isParent ? juce::String() : row->file.getFileName()) + (row->striped ? "~" : ""));
    return lines.joinIntoString ("|");
}

juce::MouseEvent mouseEvent (juce::Component& c)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {},
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), { 5.0f, 5.0f }, juce::Time::getCurrentTime(), 2, false);
}

/** A double-click on a row as the mouse delivers it: the second press, the double-click, the release. */
void doubleClick (FileBrowserItem& row)
{
    juce::Component::SafePointer<FileBrowserItem> safe (&row);
    row.mouseDoubleClick (mouseEvent (row));
    if (safe != nullptr)
        row.mouseUp (mouseEvent (row));
}

FileBrowserItem* rowNamed (FileBrowser& browser, const juce::String& fileName)
{
    for (auto* row : browser.rows)
        if (! row->isParent && row->file.getFileName() == fileName)
            return row;
    return nullptr;
}

/** Records what would be started instead of starting it. */
struct RecordingOpener
{
    RecordingOpener()
        : saved (Opener::run())
    {
        Opener::run() = [this] (const juce::StringArray& arguments)
        {
            calls.add (arguments);
            return true;
        };
    }
    ~RecordingOpener() { Opener::run() = saved; }

    std::function<bool (const juce::StringArray&)> saved;
    juce::Array<juce::StringArray> calls;
};
} // namespace

TEST (FileBrowser, ReadsOneFolderSortedAndStriped)
{
    const auto root = tempRoot ("file-browser-read");
    const auto presets = root.getChildFile ("Presets");
    // Made out of order: the list is sorted by full path, folders first.
    touch (presets.getChildFile ("c.zvpreset"));
    presets.getChildFile ("Bravo").createDirectory();
    touch (presets.getChildFile ("a.zvpreset"));
    presets.getChildFile ("Alpha").createDirectory();
    touch (presets.getChildFile ("b.zvpreset"));
    touch (presets.getChildFile ("Alpha/inner.zvpreset")); // not recursive
    touch (presets.getChildFile (".hidden.zvpreset"));
    presets.getChildFile (".cache").createDirectory();
    touch (presets.getChildFile ("notes.txt"));
    touch (presets.getChildFile ("Kick.zvpreset old"));
    touch (presets.getChildFile ("Bass.zvpresets"));

    struct Case
    {
        juce::File folder;
        const char* extension;
        const char* rows;
    };
    const Case cases[] = {
        { presets, ".zvpreset", "^|/Alpha~|/Bravo|a.zvpreset~|b.zvpreset|c.zvpreset~" },
        { presets, "*",
          "^|/Alpha~|/Bravo|Bass.zvpresets~|Kick.zvpreset old|a.zvpreset~|b.zvpreset|c.zvpreset~|notes.txt" },
        { presets, "*.zvpreset",
          "^|/Alpha~|/Bravo|Bass.zvpresets~|Kick.zvpreset old|a.zvpreset~|b.zvpreset|"
          "c.zvpreset~|notes.txt" },
        { presets, ".txt", "^|/Alpha~|/Bravo|notes.txt~" },
        { presets.getChildFile ("Alpha"), ".zvpreset", "^|inner.zvpreset~" },
        { root.getChildFile ("missing"), ".zvpreset", "^" },
    };
    for (const auto& c : cases)
    {
        FileBrowser browser (c.folder.getFullPathName(), c.extension);
        browser.setSize (400, 300);
        EXPECT_EQ (describe (browser), c.rows) << c.folder.getFullPathName() << " " << c.extension;
        EXPECT_EQ (browser.rows[0]->file, c.folder.getParentDirectory());
        EXPECT_EQ (browser.rows[0]->label(), "");
        EXPECT_EQ (browser.currentFolder, c.folder.getFullPathName());
        // Rows 24 high one under the other, clear of the scroll bar; room for one more row below.
        const int width = browser.viewport.getWidth() - browser.viewport.getScrollBarThickness() - 4;
        for (int j = 0; j < browser.rows.size(); ++j)
            EXPECT_EQ (browser.rows[j]->getBounds(), juce::Rectangle<int> (0, 24 * j, width, 24));
        EXPECT_EQ (browser.content.getHeight(), 24 * browser.rows.size() + 24);
    }

    FileBrowser browser (presets.getFullPathName(), ".zvpreset");
    EXPECT_EQ (rowNamed (browser, "a.zvpreset")->label(), "a");
    EXPECT_EQ (browser.folders.size(), 2);
    EXPECT_EQ (browser.files.size(), 3);

    // A symbolically linked folder is listed with the folders, in path order.
    const auto elsewhere = root.getChildFile ("elsewhere");
    touch (elsewhere.getChildFile ("far.zvpreset"));
    ASSERT_EQ (symlink (elsewhere.getFullPathName().toRawUTF8(),
                        presets.getChildFile ("Linked").getFullPathName().toRawUTF8()),
               0);
    browser.readFolder (presets.getFullPathName());
    EXPECT_EQ (describe (browser), "^|/Alpha~|/Bravo|/Linked~|a.zvpreset|b.zvpreset~|c.zvpreset");
    auto* linked = rowNamed (browser, "Linked");
    ASSERT_NE (linked, nullptr);
    browser.doWithFile (linked->file);
    EXPECT_EQ (describe (browser), "^|far.zvpreset~");

    // The folder is announced before it is read.
    juce::StringArray announced;
    browser.onFolderChanged = [&] (juce::String f)
    {
        announced.add (f);
        EXPECT_EQ (browser.rows.size(), 2); // still the old rows
    };
    browser.readFolder (presets.getFullPathName());
    EXPECT_EQ (announced, juce::StringArray (presets.getFullPathName()));
}

TEST (FileBrowser, DoubleClicksStepsAndWraps)
{
    const auto root = tempRoot ("file-browser-steps");
    const auto folder = root.getChildFile ("Presets");
    folder.getChildFile ("Drums").createDirectory();
    for (int i = 0; i < 12; ++i)
        touch (folder.getChildFile ("P" + juce::String (i).paddedLeft ('0', 2) + ".zvpreset"));

    FileBrowser browser (folder.getFullPathName(), ".zvpreset");
    browser.setSize (300, 140); // the list shows 100 pixels: four rows and a bit
    juce::Array<juce::File> opened;
    browser.onFileChosen = [&] (juce::File f) { opened.add (f); };
    const int last = browser.rows.size() - 1;
    ASSERT_EQ (last, 13);
    auto viewTop = [&] { return browser.viewport.getViewPositionY(); };
    auto viewBottom = [&] { return viewTop() + browser.viewport.getMaximumVisibleHeight(); };

    // Next from nothing selected: row 1, the folder, selected but not entered.
    browser.doNext();
    EXPECT_EQ (browser.selectedIndex(), 1);
    EXPECT_TRUE (browser.rows[1]->selected);
    EXPECT_EQ (browser.currentFolder, folder.getFullPathName());
    EXPECT_TRUE (opened.isEmpty());

    // Next onto a file opens it; only one row is ever selected.
    browser.doNext();
    EXPECT_EQ (browser.selectedIndex(), 2);
    EXPECT_FALSE (browser.rows[1]->selected);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0].getFileName(), "P00.zvpreset");

    // Down to the last row: the view follows so the row's bottom edge shows.
    for (int i = 2; i < last; ++i)
        browser.doNext();
    EXPECT_EQ (browser.selectedIndex(), last);
    EXPECT_EQ (viewBottom(), browser.rows[last]->getBottom());
    EXPECT_EQ (opened.getLast().getFileName(), "P11.zvpreset");

    // Next on the last row: the parent row, view at the top, nothing opened or entered.
    const int openedBefore = opened.size();
    browser.doNext();
    EXPECT_EQ (browser.selectedIndex(), 0);
    EXPECT_EQ (viewTop(), 0);
    EXPECT_EQ (opened.size(), openedBefore);
    EXPECT_EQ (browser.currentFolder, folder.getFullPathName());

    // Previous on row 0: the last row, scrolled into view, and opened.
    browser.doPrev();
    EXPECT_EQ (browser.selectedIndex(), last);
    EXPECT_EQ (viewBottom(), browser.rows[last]->getBottom());
    EXPECT_EQ (opened.getLast().getFileName(), "P11.zvpreset");
    // Up past the top of the view: the row's top edge shows.
    for (int i = 0; i < 6; ++i)
        browser.doPrev();
    EXPECT_EQ (browser.selectedIndex(), last - 6);
    EXPECT_EQ (viewTop(), browser.rows[last - 6]->getY());

    // selectFile selects without opening and scrolls the row into view.
    const int openedNow = opened.size();
    EXPECT_TRUE (browser.selectFile (folder.getChildFile ("P01.zvpreset")));
    EXPECT_EQ (browser.selectedIndex(), 3);
    EXPECT_LE (viewTop(), browser.rows[3]->getY());
    EXPECT_GE (viewBottom(), browser.rows[3]->getBottom());
    EXPECT_EQ (opened.size(), openedNow);
    EXPECT_FALSE (browser.selectFile (root.getChildFile ("nowhere.zvpreset")));

    // The arrow keys step as the arrows do; Return opens the selected row.
    EXPECT_TRUE (browser.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (browser.selectedIndex(), 4);
    EXPECT_EQ (opened.getLast().getFileName(), "P02.zvpreset");
    EXPECT_TRUE (browser.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (browser.selectedIndex(), 3);
    const int beforeReturn = opened.size();
    EXPECT_TRUE (browser.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (opened.size(), beforeReturn + 1);
    EXPECT_EQ (opened.getLast().getFileName(), "P01.zvpreset");
    EXPECT_FALSE (browser.keyPressed (juce::KeyPress ('a')));

    // A click selects; a double-click on a file opens it at once.
    browser.rows[5]->mouseUp (mouseEvent (*browser.rows[5]));
    EXPECT_EQ (browser.selectedIndex(), 5);
    doubleClick (*browser.rows[6]);
    EXPECT_EQ (opened.getLast(), browser.rows[6]->file);

    // A double-click on the parent row shows the parent folder, once the row's event is over.
    doubleClick (*browser.rows[0]);
    EXPECT_EQ (browser.currentFolder, folder.getFullPathName());
    pump();
    EXPECT_EQ (browser.currentFolder, root.getFullPathName());
    EXPECT_EQ (describe (browser), "^|/Presets~");

    // And a double-click on a folder row enters it.
    doubleClick (*browser.rows[1]);
    pump();
    EXPECT_EQ (browser.currentFolder, folder.getFullPathName());
}

// Meant for the AddressSanitizer build: rows double-clicked again and again, also before the
// folder they asked for has been read, and the browser gone with a read still posted.
TEST (FileBrowser, RepeatedDoubleClicksOnFolderRows)
{
    const auto root = tempRoot ("file-browser-clicks");
    for (auto name : { "A/B/C", "A/D" })
        root.getChildFile (name).createDirectory();
    touch (root.getChildFile ("A/B/x.zvpreset"));

    FileBrowser browser (root.getChildFile ("A").getFullPathName(), ".zvpreset");
    browser.setSize (300, 200);
    for (int i = 0; i < 40; ++i)
    {
        // Two double-clicks on the same row before anything is read, then one on the parent row.
        auto* row = browser.rows[browser.rows.size() > 1 ? 1 : 0];
        doubleClick (*row);
        doubleClick (*row);
        doubleClick (*browser.rows[0]);
        pump (1);
    }
    pump();
    EXPECT_GE (browser.rows.size(), 1);

    auto gone = std::make_unique<FileBrowser> (root.getChildFile ("A").getFullPathName(), ".zvpreset");
    doubleClick (*gone->rows[1]);
    gone.reset();
    pump();
}

TEST (FileBrowser, RowColoursFollowTheRules)
{
    const auto root = tempRoot ("file-browser-pixels");
    const auto file = touch (root.getChildFile ("Row.zvpreset"));

    // Brightness scales all three channels alike: ff282628 × 1.12 × 1.2 (× 1.42 when hovered).
    auto scaled = [] (int channel, double factor) { return (int) std::lround (channel * 1.12 * factor); };
    struct Case
    {
        bool striped, hovered, selected;
        int r, g, b, alpha;
    };
    const Case cases[] = {
        { false, false, false, scaled (0x28, 1.2), scaled (0x26, 1.2), scaled (0x28, 1.2), 255 },
        { true, false, false, scaled (0x28, 1.2), scaled (0x26, 1.2), scaled (0x28, 1.2),
          (int) std::lround (0.7 * 255) },
        { false, true, false, scaled (0x28, 1.42), scaled (0x26, 1.42), scaled (0x28, 1.42), 255 },
        { true, true, false, scaled (0x28, 1.42), scaled (0x26, 1.42), scaled (0x28, 1.42),
          (int) std::lround (0.9 * 255) },
        { true, true, true, 0x16, 0x74, 0xda, 255 },
        { false, false, true, 0x16, 0x74, 0xda, 255 },
    };
    for (const auto& c : cases)
    {
        FileBrowserItem row (file, c.striped, false);
        row.hovered = c.hovered;
        row.selected = c.selected;
        row.setSize (400, 24);
        const auto image = row.createComponentSnapshot (row.getLocalBounds(), false);
        const auto where = " striped " + juce::String ((int) c.striped) + " hovered " + juce::String ((int) c.hovered)
            + " selected " + juce::String ((int) c.selected);
        // Inside the rounded fill, clear of the icon and the text.
        const auto p = image.getPixelAt (300, 4);
        EXPECT_NEAR (p.getRed(), c.r, 2) << where;
        EXPECT_NEAR (p.getGreen(), c.g, 2) << where;
        EXPECT_NEAR (p.getBlue(), c.b, 2) << where;
        EXPECT_NEAR (p.getAlpha(), c.alpha, 1) << where;
        // Inset by two pixels: the edge stays clear; the corner is rounded.
        EXPECT_EQ (image.getPixelAt (300, 1).getAlpha(), 0) << where;
        EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0) << where;
        // The icon sits in (4, 4, 28, 16), no larger than itself.
        bool iconDrawn = false;
        for (int x = 4; x < 32; ++x)
            iconDrawn = iconDrawn || image.getPixelAt (x, 12) != p;
        EXPECT_TRUE (iconDrawn) << where;
    }

    // The parent row shows no text, the others their name without extension.
    FileBrowserItem parent (root, true, true);
    EXPECT_FALSE (parent.striped);
    EXPECT_EQ (parent.file, root.getParentDirectory());
    EXPECT_TRUE (parent.icon.isValid());
    FileBrowserItem folderRow (root, false, false);
    EXPECT_TRUE (folderRow.icon.isValid());
    EXPECT_FALSE (folderRow.icon.getPixelData() == parent.icon.getPixelData());
}

//==============================================================================
namespace
{
class PresetBrowserTest : public calderwyn::test::ProcessorFixture
{
protected:
    void SetUp() override { prepare(); }

    std::unique_ptr<PluginEditorCalderwyn> open()
    {
        return std::unique_ptr<PluginEditorCalderwyn> (
            dynamic_cast<PluginEditorCalderwyn*> (processor->createEditor()));
    }

    float inVolume() { return getValue (processor->getParameters(), "inVolume"); }

    /** Two factory presets, with different modules and input volumes. */
    void makeFactoryPresets()
    {
        auto& presets = processor->getPresets();
        const juce::File factory (presets.factoryPresetFolder);
        slot (0).setGear (calderwyn::test::DelayGainModule::id, nullptr, false, true);
        setValue (processor->getParameters(), "inVolume", -6.0f);
        ASSERT_NE (presets.saveRackPreset (factory, "Alpha"), juce::File());
        slot (0).setGear ("None", nullptr, false, true);
        slot (2).setGear (calderwyn::test::DelayGainModule::id, nullptr, false, true);
        setValue (processor->getParameters(), "inVolume", 4.0f);
        ASSERT_NE (presets.saveRackPreset (factory, "Beta"), juce::File());
        slot (2).setGear ("None", nullptr, false, true);
        presets.presetName = PresetManager::noPresetName;
        factory.getChildFile ("Drums").createDirectory();
    }

    juce::String moduleIn (int i) { return slot (i).getStateName(); }
};

/** The save dialog, the question and the alert, answered by the test. */
struct Seams
{
    explicit Seams (PresetBrowser& b)
    {
        b.saveDialog = [this] (juce::String t, juce::File f, juce::String w, std::function<void (juce::File)> cb)
        {
            title = t;
            folder = f;
            wildcard = w;
            chosen = std::move (cb);
        };
        b.askYesNo = [this] (juce::String, juce::String message, std::function<void (bool)> answer)
        {
            questions.add (message);
            answer (answerYes);
        };
        b.showAlert = [this] (juce::String t, juce::String message) { alerts.add (t + ": " + message); };
    }

    juce::String title, wildcard;
    juce::File folder;
    std::function<void (juce::File)> chosen;
    bool answerYes = false;
    juce::StringArray questions, alerts;
};
} // namespace

TEST_F (PresetBrowserTest, LayoutStartAndWiring)
{
    makeFactoryPresets();
    auto editor = open();
    auto& menus = editor->getMainMenu();
    ASSERT_NE (menus.presetBrowser, nullptr);
    auto& browser = *menus.presetBrowser;
    EXPECT_EQ (juce::File (browser.currentFolder), juce::File (processor->getPresets().factoryPresetFolder));
    EXPECT_EQ (describe (browser), "^|/Drums~|Alpha.zvpreset|Beta.zvpreset~");
    EXPECT_TRUE (browser.factoryButton.getToggleState());
    EXPECT_FALSE (browser.userButton.getToggleState());
    EXPECT_EQ (browser.factoryButton.getRadioGroupId(), 183);
    EXPECT_EQ (browser.userButton.getRadioGroupId(), 183);
    for (auto* v : { &browser.ignoreInputOutputGate, &browser.ignoreRouting, &browser.ignoreDoubler })
        EXPECT_EQ ((int) v->getValue(), 0);

    browser.setSize (550, 330);
    const std::pair<juce::Component*, juce::Rectangle<int>> table[] = {
        { &browser.viewport, { 4, 4, 542, 262 } },        { &browser.saveButton, { 430, 302, 112, 24 } },
        { &browser.browseButton, { 314, 302, 112, 24 } }, { &browser.previous, { 6, 302, 28, 28 } },
        { &browser.next, { 38, 302, 28, 28 } },           { &browser.factoryButton, { 75, 302, 120, 24 } },
        { &browser.userButton, { 199, 302, 111, 24 } },
    };
    for (const auto& [component, bounds] : table)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();
    // The toggles share a row between the list and the buttons, left to right, none overlapping.
    juce::Rectangle<int> previousToggle;
    for (auto* t : { &browser.ignoreInputOutputGateButton, &browser.ignoreRoutingButton, &browser.ignoreDoublerButton })
    {
        EXPECT_EQ (t->getY(), 272);
        EXPECT_EQ (t->getHeight(), 24);
        EXPECT_GT (t->getX(), previousToggle.getRight());
        EXPECT_LE (t->getRight(), 546);
        previousToggle = t->getBounds();
    }

    // Painted: the window colour around the list, ff282628 elsewhere.
    const auto image = browser.createComponentSnapshot (browser.getLocalBounds(), false);
    EXPECT_EQ (image.getPixelAt (1, 150).getARGB(), 0xff282628u);
    EXPECT_EQ (image.getPixelAt (3, 150).getARGB(),
               browser.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId).getARGB());

    // The header's preset-browser button shows it in the tool window.
    editor->getHeader().presetBrowserButton.onClick();
    EXPECT_TRUE (menus.window.isVisible());
    EXPECT_EQ (menus.window.getName(), "Preset Browser");
    EXPECT_EQ (menus.window.getContentComponent(), &browser);

    // "User Presets" and "Factory Presets" switch folders; the radio follows the folder shown.
    EXPECT_EQ (browser.emptyHint.getParentComponent(), nullptr);
    browser.userButton.triggerClick();
    pump();
    EXPECT_EQ (juce::File (browser.currentFolder), juce::File (getUserPresetFolder()));
    EXPECT_FALSE (browser.factoryButton.getToggleState());
    // An empty folder says what to do, under the parent row and inside the list.
    EXPECT_EQ (browser.emptyHint.getParentComponent(), &browser.content);
    EXPECT_TRUE (browser.emptyHint.getText().startsWith ("No presets in this folder yet."));
    EXPECT_EQ (browser.emptyHint.getY(), 24);
    EXPECT_LE (browser.emptyHint.getBottom(), browser.content.getHeight());
    browser.factoryButton.triggerClick();
    pump();
    EXPECT_EQ (describe (browser), "^|/Drums~|Alpha.zvpreset|Beta.zvpreset~");
    EXPECT_FALSE (browser.userButton.getToggleState());
    EXPECT_EQ (browser.emptyHint.getParentComponent(), nullptr);

    // A second setup replaces the browser (the window no longer shows the old one).
    menus.setupPresetMenu (processor->getPresets());
    EXPECT_NE (menus.presetBrowser.get(), nullptr);
    EXPECT_NE (menus.window.getContentComponent(), menus.presetBrowser.get());
    menus.window.closeButtonPressed();
}

TEST_F (PresetBrowserTest, StepsLoadPresetsWithTheIgnoreOptions)
{
    makeFactoryPresets();
    auto editor = open();
    auto& browser = *editor->getMainMenu().presetBrowser;
    Seams seams (browser);
    browser.setSize (550, 330);

    // Rows: parent, Drums, Alpha, Beta. Onto the folder: selected, not entered, nothing loaded.
    setValue (processor->getParameters(), "inVolume", 1.5f);
    browser.doNext();
    EXPECT_EQ (browser.selectedIndex(), 1);
    EXPECT_EQ (moduleIn (0), "");
    EXPECT_EQ (processor->getPresets().presetName, "PRESETS");

    // Onto Alpha with "Ignore Input/Output/Gate" on: the modules come, the volume stays.
    browser.ignoreInputOutputGate = true;
    pump();
    EXPECT_TRUE (browser.ignoreInputOutputGateButton.getToggleState());
    browser.doNext();
    EXPECT_EQ (processor->getPresets().presetName, "Alpha");
    EXPECT_EQ (moduleIn (0), calderwyn::test::DelayGainModule::id);
    EXPECT_NEAR (inVolume(), 1.5f, 0.01f);
    EXPECT_TRUE (processor->getPresets().ignoreInputOutputGate);

    // Off: the preset's volume comes with it.
    browser.ignoreInputOutputGateButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ ((int) (bool) browser.ignoreInputOutputGate.getValue(), 0);
    browser.doNext();
    EXPECT_EQ (processor->getPresets().presetName, "Beta");
    EXPECT_EQ (moduleIn (0), "");
    EXPECT_EQ (moduleIn (2), calderwyn::test::DelayGainModule::id);
    EXPECT_NEAR (inVolume(), 4.0f, 0.01f);

    // Routing and doubler toggles reach the preset manager on the next load.
    browser.ignoreRouting = true;
    browser.ignoreDoubler = true;
    browser.doPrev();
    EXPECT_EQ (processor->getPresets().presetName, "Alpha");
    EXPECT_TRUE (processor->getPresets().ignoreRouting);
    EXPECT_TRUE (processor->getPresets().ignoreDoubler);
    EXPECT_FALSE (processor->getPresets().ignoreInputOutputGate);

    // A file that is not a preset changes nothing and says so.
    const auto broken =
        touch (juce::File (processor->getPresets().factoryPresetFolder).getChildFile ("Broken.zvpreset"), "not a rack");
    browser.readFolder (processor->getPresets().factoryPresetFolder);
    EXPECT_TRUE (
        browser.selectFile (juce::File (processor->getPresets().factoryPresetFolder).getChildFile ("Beta.zvpreset")));
    EXPECT_TRUE (seams.alerts.isEmpty());
    browser.doNext(); // Broken sorts after Beta
    EXPECT_EQ (browser.rows[browser.selectedIndex()]->file, broken);
    EXPECT_EQ (processor->getPresets().presetName, "Alpha");
    EXPECT_EQ (moduleIn (0), calderwyn::test::DelayGainModule::id);
    ASSERT_EQ (seams.alerts.size(), 1);
    EXPECT_TRUE (seams.alerts[0].contains ("\"Broken\" could not be loaded")) << seams.alerts[0];

    // The toggles keep their state while the browser lives.
    editor->getMainMenu().showWindow (2);
    editor->getMainMenu().window.closeButtonPressed();
    editor->getMainMenu().showWindow (2);
    EXPECT_TRUE ((bool) browser.ignoreRouting.getValue());
    editor->getMainMenu().window.closeButtonPressed();
}

TEST_F (PresetBrowserTest, SavingThroughTheDialog)
{
    auto editor = open();
    auto& header = editor->getHeader();
    auto& browser = *editor->getMainMenu().presetBrowser;
    Seams seams (browser);
    browser.setSize (550, 330);
    int saved = 0;
    auto editorsOnSaved = browser.onSaved;
    browser.onSaved = [&]
    {
        ++saved;
        editorsOnSaved();
    };
    const juce::File user (getUserPresetFolder());
    const auto elsewhere = tempRoot ("preset-save-elsewhere");
    touch (user.getChildFile ("Snare.zvpreset"), "snare bytes");
    touch (user.getChildFile ("Tom.zvpreset"), "tom bytes");
    const auto blocker = touch (elsewhere.getChildFile ("blocker"));

    // The header's lists arrive once the start-up scan has finished.
    for (int i = 0; i < 200 && ! header.ready; ++i)
    {
        pump (5);
        editor->tick();
        header.tick();
    }
    ASSERT_TRUE (header.ready);

    // The header's "Save Preset As ..." presses "Save Preset...".
    header.saveCallback();
    pump();
    EXPECT_EQ (seams.title, "Save Preset");
    EXPECT_EQ (seams.folder, user);
    EXPECT_EQ (seams.wildcard, "*.zvpreset");
    ASSERT_TRUE (seams.chosen != nullptr);

    struct Case
    {
        const char* what;
        juce::File chosen; // null: cancelled
        bool answerYes;
        juce::File written; // null: nothing written
        int questions, alerts;
        const char* keptBytes; // the bytes an existing file keeps, when it must
    };
    const Case cases[] = {
        { "a new name", user.getChildFile ("Drums"), false, user.getChildFile ("Drums.zvpreset"), 0, 0, nullptr },
        { "the extension in the middle", user.getChildFile ("Kick.zvpreset old"), false,
          user.getChildFile ("Kick.zvpreset old.zvpreset"), 0, 0, nullptr },
        { "an extension that only starts alike", user.getChildFile ("Bass.zvpresets"), false,
          user.getChildFile ("Bass.zvpresets.zvpreset"), 0, 0, nullptr },
        { "the extension in capitals", user.getChildFile ("Loud.ZVPRESET"), false, user.getChildFile ("Loud.ZVPRESET"),
          0, 0, nullptr },
        { "an existing file reached by adding the extension, No",
          user.getChildFile ("Snare"),
          false,
          {},
          1,
          0,
          "snare bytes" },
        { "an existing file reached by adding the extension, Yes", user.getChildFile ("Snare"), true,
          user.getChildFile ("Snare.zvpreset"), 1, 0, nullptr },
        { "an existing file the dialog confirmed", user.getChildFile ("Tom.zvpreset"), false,
          user.getChildFile ("Tom.zvpreset"), 0, 0, nullptr },
        { "a folder that cannot be made", blocker.getChildFile ("Vocals"), false, {}, 0, 1, nullptr },
        { "a name that is no file name", user.getChildFile ("..."), false, {}, 0, 1, nullptr },
        { "cancelled", {}, false, {}, 0, 0, nullptr },
    };
    for (const auto& c : cases)
    {
        seams.questions.clear();
        seams.alerts.clear();
        seams.answerYes = c.answerYes;
        const int savedBefore = saved;
        const auto nameBefore = processor->getPresets().presetName;
        auto filesBefore = user.findChildFiles (juce::File::findFiles, true, "*");
        filesBefore.addArray (elsewhere.findChildFiles (juce::File::findFiles, true, "*"));

        browser.savePreset();
        ASSERT_TRUE (seams.chosen != nullptr) << c.what;
        seams.chosen (c.chosen);

        EXPECT_EQ (seams.questions.size(), c.questions) << c.what;
        EXPECT_EQ (seams.alerts.size(), c.alerts) << c.what;
        if (c.questions > 0)
        {
            EXPECT_TRUE (seams.questions[0].startsWith ("Replace \"Snare.zvpreset\"?")) << seams.questions[0];
        }
        if (c.written != juce::File())
        {
            EXPECT_TRUE (c.written.existsAsFile()) << c.what;
            juce::MemoryBlock data;
            c.written.loadFileAsData (data);
            EXPECT_TRUE (PresetManager::isRackState (juce::ValueTree::readFromData (data.getData(), data.getSize())))
                << c.what;
            EXPECT_EQ (saved, savedBefore + 1) << c.what;
            // Listed and selected in the folder it went to; the preset takes its name.
            EXPECT_EQ (juce::File (browser.currentFolder), c.written.getParentDirectory()) << c.what;
            ASSERT_GE (browser.selectedIndex(), 0) << c.what;
            EXPECT_EQ (browser.rows[browser.selectedIndex()]->file, c.written) << c.what;
            EXPECT_EQ (processor->getPresets().presetName, c.written.getFileNameWithoutExtension()) << c.what;
            EXPECT_TRUE (browser.userButton.getToggleState()) << c.what;
        }
        else
        {
            EXPECT_EQ (saved, savedBefore) << c.what;
            EXPECT_EQ (processor->getPresets().presetName, nameBefore) << c.what;
            auto filesAfter = user.findChildFiles (juce::File::findFiles, true, "*");
            filesAfter.addArray (elsewhere.findChildFiles (juce::File::findFiles, true, "*"));
            EXPECT_EQ (filesAfter.size(), filesBefore.size()) << c.what;
        }
        if (c.keptBytes != nullptr)
        {
            EXPECT_EQ (user.getChildFile ("Snare.zvpreset").loadFileAsString(), c.keptBytes) << c.what;
        }
        if (c.alerts > 0)
        {
            // The alert names the file and the reason.
            EXPECT_TRUE (seams.alerts[0].startsWith ("Preset Not Saved: \"")) << seams.alerts[0];
            EXPECT_TRUE (seams.alerts[0].contains ("could not be saved: ")) << seams.alerts[0];
        }
    }

    // The failure names the folder's file and why it failed.
    seams.alerts.clear();
    browser.saveChosen (blocker.getChildFile ("Vocals"));
    ASSERT_EQ (seams.alerts.size(), 1);
    EXPECT_TRUE (seams.alerts[0].contains (blocker.getChildFile ("Vocals.zvpreset").getFullPathName()))
        << seams.alerts[0];
    EXPECT_TRUE (seams.alerts[0].contains ("the folder cannot be made")) << seams.alerts[0];
    if (geteuid() != 0)
    {
        // A folder without write permission (the superuser writes anyway).
        const auto locked = elsewhere.getChildFile ("locked");
        locked.createDirectory();
        locked.setReadOnly (true);
        seams.alerts.clear();
        const int savedBefore = saved;
        browser.saveChosen (locked.getChildFile ("Vocals"));
        EXPECT_EQ (seams.alerts.size(), 1);
        EXPECT_FALSE (locked.getChildFile ("Vocals.zvpreset").exists());
        EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        EXPECT_EQ (saved, savedBefore);
        locked.setReadOnly (false);
    }

    // The header lists the new presets on its next tick.
    EXPECT_FALSE (header.ready);
    header.tick();
    EXPECT_TRUE (header.ready);
    juce::StringArray listed;
    const auto menu = header.makePresetMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        listed.add (it.getItem().text);
    for (auto name : { "Drums", "Kick.zvpreset old", "Bass.zvpresets", "Loud", "Snare", "Tom" })
        EXPECT_TRUE (listed.contains (name)) << name << " in " << listed.joinIntoString (",");
}

TEST_F (PresetBrowserTest, BrowseHandsTheFolderToTheOpenerAsOneArgument)
{
    auto editor = open();
    auto& browser = *editor->getMainMenu().presetBrowser;
    Seams seams (browser);
    const auto folder = tempRoot ("preset-browse").getChildFile ("My \"Mix\" $(touch pwned) `id`");
    folder.createDirectory();
    browser.readFolder (folder.getFullPathName());

    RecordingOpener opener;
    browser.browseButton.triggerClick();
    pump();
    ASSERT_EQ (opener.calls.size(), 1);
    juce::StringArray expected;
    expected.add ("xdg-open");
    expected.add (folder.getFullPathName());
    EXPECT_EQ (opener.calls[0], expected);
    EXPECT_TRUE (seams.alerts.isEmpty());

    // A desktop that cannot open it: the user is told.
    Opener::run() = [] (const juce::StringArray&) { return false; };
    browser.browse();
    EXPECT_EQ (seams.alerts.size(), 1);
}

// Meant for the AddressSanitizer build: the editor closes while the save dialog is open.
TEST_F (PresetBrowserTest, TheEditorClosedWhileTheSaveDialogIsOpen)
{
    std::function<void (juce::File)> answer;
    {
        auto editor = open();
        auto& browser = *editor->getMainMenu().presetBrowser;
        browser.saveDialog = [&] (juce::String, juce::File, juce::String, std::function<void (juce::File)> cb)
        { answer = std::move (cb); };
        browser.savePreset();
    }
    ASSERT_TRUE (answer != nullptr);
    const auto late = juce::File (getUserPresetFolder()).getChildFile ("Late");
    answer (late);
    EXPECT_FALSE (late.withFileExtension (".zvpreset").exists());

    // The framework's own dialog, open when the editor goes: answering it later does nothing.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    calderwyn::test::BareDisplay display;
    ASSERT_TRUE (display.isOpen());
    {
        auto editor = open();
        editor->getMainMenu().presetBrowser->savePreset();
        pump (50);
        EXPECT_EQ (ZentrivoGUI::Dialogs::openSaveDialogs(), 1);
    }
    pump (20);
    auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    ASSERT_NE (modal, nullptr);
    modal->exitModalState (0);
    pump (50);
    EXPECT_EQ (ZentrivoGUI::Dialogs::openSaveDialogs(), 0);
    EXPECT_EQ (juce::File (getUserPresetFolder()).getNumberOfChildFiles (juce::File::findFiles), 0);
}

// The browser's questions and alerts are framework alert windows: the hidden copy of their
// message (kept for screen readers, transparent) stays unseen with the plug-in's theme.
TEST (PresetBrowserAlerts, TheHiddenMessageLabelDrawsNothing)
{
    NativeGUI::NativeTheme theme;
    juce::Label label ({}, "Replace \"Drums.zvpreset\"?");
    label.setLookAndFeel (&theme);
    label.setColour (juce::Label::textColourId, juce::Colours::transparentBlack);
    label.setSize (300, 40);
    const auto hidden = label.createComponentSnapshot (label.getLocalBounds(), false);
    for (int y = 0; y < hidden.getHeight(); ++y)
        for (int x = 0; x < hidden.getWidth(); ++x)
            ASSERT_EQ (hidden.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;

    // A label with a visible colour still draws, dimmed when disabled.
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    auto brightest = [&label]
    {
        const auto image = label.createComponentSnapshot (label.getLocalBounds(), false);
        int most = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                most = juce::jmax (most, (int) image.getPixelAt (x, y).getAlpha());
        return most;
    };
    EXPECT_EQ (brightest(), 255);
    label.setEnabled (false);
    EXPECT_NEAR (brightest(), 128, 2);
    label.setLookAndFeel (nullptr);
}
