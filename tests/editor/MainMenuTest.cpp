// The help and main menus as data, the opener for folders and pages, the tool window, the about
// box and the notes window.
#include "editor/MainMenu.h"
#include "editor/PluginEditorCalderwyn.h"
#include "storage/DataFolders.h"
#include "support/BareDisplay.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

using ViduZuvodari2::Opener;

namespace
{
/** The menu as lines: "-" separators, "name>" sub-menus, "[x]" ticked items. */
juce::StringArray describe (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.add (indent + "-");
        else if (item.subMenu != nullptr)
        {
            lines.add (indent + item.text + ">");
            lines.addArray (describe (*item.subMenu, indent + "  "));
        }
        else
            lines.add (indent + item.text + (item.isTicked ? " [x]" : ""));
    }
    return lines;
}

// The true argument makes the iterator search sub-menus too, so data-folder items are found; the
// pointer refers into the menu and is only used while that menu exists.
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

// Builds the two-word argument list a recorded call is compared against.
juce::StringArray args (const juce::String& a, const juce::String& b)
{
    juce::StringArray r;
    r.add (a);
    r.add (b);
    return r;
}

/** Records what would be started instead of starting it. */
struct RecordingOpener
{
    // Opener::run() returns the stored starter by reference; this keeps the old starter and puts
    // in a recorder that reports success. The destructor restores the old one, so recording lasts
    // exactly as long as this object's scope.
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

class MainMenuTest : public calderwyn::test::ProcessorFixture
{
protected:
    void SetUp() override { prepare(); }

    // The unique_ptr deletes the editor when the test ends, before the fixture's processor goes.
    std::unique_ptr<PluginEditorCalderwyn> open()
    {
        return std::unique_ptr<PluginEditorCalderwyn> (
            dynamic_cast<PluginEditorCalderwyn*> (processor->createEditor()));
    }
};
} // namespace

// makeMenu (2) is the help menu and makeMenu (3) the main menu.
TEST_F (MainMenuTest, MenusAsData)
{
    auto editor = open();
    auto& menus = editor->getMainMenu();
    EXPECT_EQ (describe (menus.makeMenu (2)).joinIntoString ("|"), "Open Manual ...|-|About ...");

    processor->crossfadeOn = true;
    const auto main = menus.makeMenu (3);
    EXPECT_EQ (describe (main).joinIntoString ("|"),
               "Check For Update...|-|Reset Size|Crossfade [x]|-|Data Folders>|  Open User Data Folder ...|  Open "
               "Calderwyn Data Folder ...");
    const auto* crossfade = findItem (main, "Crossfade");
    ASSERT_NE (crossfade, nullptr);
    // The crossfade item flips the processor flag directly; main keeps its old tick, but a freshly
    // built menu shows the new state.
    crossfade->action();
    EXPECT_FALSE (processor->crossfadeOn.load());
    EXPECT_EQ (describe (menus.makeMenu (3))[3], "Crossfade");

    RecordingOpener opener;
    findItem (main, "Check For Update...")->action();
    // The temporary menu lives until the end of the statement, so the item pointer is still valid
    // when action runs.
    findItem (menus.makeMenu (2), "Open Manual ...")->action();
    findItem (main, "Open User Data Folder ...")->action();
    ASSERT_EQ (opener.calls.size(), 3);
    EXPECT_EQ (opener.calls[0][0], "xdg-open");
    EXPECT_TRUE (opener.calls[0][1].endsWith ("/updatechecker.php?product=Calderwyn&version=1.0.1"))
        << opener.calls[0][1];
    EXPECT_TRUE (opener.calls[1][1].startsWith ("https://"));
    EXPECT_EQ (opener.calls[2], args ("xdg-open", juce::File (getUserDataFolder()).getFullPathName()));
    // Opening the data folder creates it, even though the recorder started nothing.
    EXPECT_TRUE (juce::File (getUserDataFolder()).isDirectory());

    // "Reset Size" gives scale 1 whatever the window size.
    editor->setSize (1461, 921);
    // The base size is 974 by 614; 1461 by 921 is scale 1.5, and Reset Size returns to the base
    // size.
    findItem (main, "Reset Size")->action();
    EXPECT_EQ (editor->getWidth(), 974);
    EXPECT_EQ (editor->getHeight(), 614);
}

TEST (Opener, RunsNoShellAndGivesThePathAsOneArgument)
{
    const auto root = juce::File (std::getenv ("CALDERWYN_TEST_TMP")).getChildFile ("opener");
    root.deleteRecursively();
    root.createDirectory();
    // The name holds a quote, $( ) and backticks; a shell reading it as a command line would
    // create x or y in the working folder, which is checked below.
    const auto folder = root.getChildFile ("a\"b$(touch x)`touch y`");

    {
        RecordingOpener opener;
        EXPECT_TRUE (Opener::openFolder (folder));
        ASSERT_EQ (opener.calls.size(), 1);
        EXPECT_EQ (opener.calls[0], args ("xdg-open", folder.getFullPathName()));
        EXPECT_TRUE (folder.isDirectory()); // made before it is opened
    }

    // The real starter, with a harmless program in place of xdg-open: the path stays one argument.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // Makes root the working folder, so out.txt and any stray x or y land where the test looks.
    root.setAsCurrentWorkingDirectory();
    const auto out = root.getChildFile ("out.txt");
    // The path reaches the script as $1 ("sh" fills $0), so printf writes it byte for byte only if
    // it arrived as one argument.
    EXPECT_TRUE (Opener::run() ({ "sh", "-c", "printf '%s' \"$1\" > out.txt", "sh", folder.getFullPathName() }));
    // Polls up to 100 times 20 ms, two seconds in all, for out.txt to get content.
    for (int wait = 0; wait < 100 && out.getSize() == 0; ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (out.loadFileAsString(), folder.getFullPathName());
    EXPECT_TRUE (Opener::run() ({ "printf", "%s", folder.getFullPathName() }));
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (root.getChildFile ("x").exists());
    EXPECT_FALSE (root.getChildFile ("y").exists());
    // A program that cannot be started makes run return false.
    EXPECT_FALSE (Opener::run() ({ "calderwyn-no-such-program" })); // a failure to start is reported
    EXPECT_FALSE (Opener::open ({}));
    previous.setAsCurrentWorkingDirectory();
}

TEST_F (MainMenuTest, ToolWindowAndAboutBox)
{
    processor->wide = true;
    auto editor = open();
    auto& menus = editor->getMainMenu();
    // The editor makes the preset browser; without one, showWindow (2) does nothing.
    ASSERT_NE (menus.presetBrowser, nullptr);
    menus.presetBrowser.reset();
    menus.showWindow (2);
    EXPECT_FALSE (menus.window.isVisible());
    editor->getHeader().saveCallback(); // "Save Preset As ..." with no browser: nothing
    menus.setupPresetMenu (processor->getPresets());

    menus.showWindow (99);
    // The window is centred on the wide editor: 1298 / 2 = 649, minus half the width 550, gives x
    // 374.
    EXPECT_EQ (menus.window.getBounds(), juce::Rectangle<int> (649 - 275, 80, 550, 330));
    EXPECT_EQ (menus.window.getParentComponent(), &editor->getInnerContent());
    EXPECT_EQ (menus.window.getName(), "About");
    EXPECT_TRUE (menus.window.isVisible());
    EXPECT_EQ (menus.window.getContentComponent(), &menus.aboutBox);
    // The box's own layout, at the tool size.
    ViduZuvodari2::AboutBox box;
    box.setSize (550, 330);
    EXPECT_EQ (box.textField.getBounds(), juce::Rectangle<int> (4, 169, 542, 125));
    EXPECT_EQ (box.okButton.getBounds(), juce::Rectangle<int> (454, 298, 92, 24));
    // The about text is filled in a posted step, so the message loop must run before it is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const auto text = menus.aboutBox.text;
    EXPECT_TRUE (text.startsWith ("\nZentrivo Calderwyn\nv1.0.1\n")) << text;
    EXPECT_TRUE (menus.aboutBox.textField.isReadOnly());

    menus.aboutBox.okButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (menus.window.isVisible());
    // Showing the box a second time gives the same text as the first.
    menus.showWindow (99);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (menus.aboutBox.text, text);
    EXPECT_TRUE (menus.window.isVisible());
    processor->wide = false;

    // An editor closed before the posted setup step runs.
    auto other = open();
    other->getMainMenu().showWindow (99);
    // The editor is deleted before the loop runs, so the posted setup step finds its editor gone.
    other.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

TEST_F (MainMenuTest, NotesSurviveCloseAndReachTheStateAndFollowARestore)
{
    // The notes window goes onto the desktop, so the test needs a display.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    calderwyn::test::BareDisplay display;
    ASSERT_TRUE (display.isOpen());

    // Saves a state holding known notes, then clears them, so a later restore shows whether the
    // notes follow the state.
    juce::MemoryBlock restoredState;
    processor->setNotes ("from the state");
    processor->getStateInformation (restoredState);
    processor->setNotes ({});

    auto editor = open();
    auto& menus = editor->getMainMenu();
    editor->showNotes();
    EXPECT_TRUE (menus.window.isOnDesktop());
    EXPECT_TRUE (menus.window.isAlwaysOnTop());
    EXPECT_EQ (menus.window.getName(), "Notes");
    menus.notesEditor.insertTextAtCaret ("kick mic 2 is flipped");
    // Typed text reaches the processor only after the message loop runs.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (processor->getNotes(), "kick mic 2 is flipped");

    // Closing only hides the window; the text stays in the editor and in the processor.
    menus.window.closeButtonPressed();
    EXPECT_FALSE (menus.window.isVisible());
    editor->showNotes();
    EXPECT_EQ (menus.notesEditor.getText(), "kick mic 2 is flipped");
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    EXPECT_NE (std::string ((const char*) state.getData(), state.getSize()).find ("kick mic 2 is flipped"),
               std::string::npos);

    // The next tool brings the window back into the editor.
    menus.showWindow (99);
    // Showing a tool takes the window off the desktop and drops always-on-top.
    EXPECT_FALSE (menus.window.isOnDesktop());
    EXPECT_FALSE (menus.window.isAlwaysOnTop());
    EXPECT_EQ (menus.window.getParentComponent(), &editor->getInnerContent());

    // A restore while the notes window is open: the next keystroke does not bring back the old text.
    editor->showNotes();
    processor->setStateInformation (restoredState.getData(), (int) restoredState.getSize());
    // This first keystroke after the restore leaves both the processor and the editor at the
    // restored text; the "!" is not kept.
    menus.notesEditor.insertTextAtCaret ("!");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (processor->getNotes(), "from the state");
    EXPECT_EQ (menus.notesEditor.getText(), "from the state");
    // With the caret at the end, the next "!" is appended to the restored text and reaches the
    // processor.
    menus.notesEditor.moveCaretToEnd();
    menus.notesEditor.insertTextAtCaret ("!");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (processor->getNotes(), "from the state!");
    menus.window.closeButtonPressed();
    // Posted steps run after the editor is deleted, so they must cope with its absence.
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

// Meant for the ThreadSanitizer build too: the host's state thread reads the notes while the
// notes window writes them.
TEST_F (MainMenuTest, NotesTypedWhileTheHostReadsTheState)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    calderwyn::test::BareDisplay display;
    ASSERT_TRUE (display.isOpen());
    auto editor = open();
    editor->showNotes();
    std::atomic<bool> running { true };
    std::atomic<int> reads { 0 };
    // The host thread reads the state as fast as it can while the main thread types below, so
    // notes are read and written at the same time.
    std::thread host (
        [this, &running, &reads]
        {
            while (running)
            {
                juce::MemoryBlock state;
                processor->getStateInformation (state);
                ++reads;
            }
        });
    auto& notes = editor->getMainMenu().notesEditor;
    // 200 keystrokes, each followed by 1 ms of message loop so it is passed on to the processor
    // while the reads go on.
    for (int i = 0; i < 200; ++i)
    {
        notes.insertTextAtCaret ("x");
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // Stops the reader and joins it before checking, so the final notes are read with no other
    // thread running.
    running = false;
    host.join();
    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (processor->getNotes(), juce::String::repeatedString ("x", 200));
    editor->getMainMenu().window.closeButtonPressed();
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}
