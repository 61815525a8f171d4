/*
 * Drives the header's help and main menu buttons and the single tool window that shows the preset
 * browser, the about box or the notes editor. Menu actions that open the manual, the update page
 * or a data folder go through Opener, which hands the target to xdg-open in a detached child
 * process; failures are reported in an asynchronous warning box. MainMenu wires its handlers into
 * the header's buttons on construction and clears them on destruction. The window only borrows its
 * content, so each content object must outlive its time in the window.
 */
#include "editor/MainMenu.h"

#include "editor/PluginEditorCalderwyn.h"
#include "presets/PresetManager.h"
#include "storage/DataFolders.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// environ is passed to posix_spawnp so the child inherits this process's environment.
extern char** environ;

namespace ViduZuvodari2
{
namespace
{
    /** Starts a program from an argument list without a shell; a thread of its own reaps it. */
    bool spawnDetached (const juce::StringArray& arguments)
    {
        // An empty list has no program name for argv[0], so nothing is started.
        if (arguments.isEmpty())
            return false;
        // The std::string copies must stay alive until posix_spawnp returns, because argv points
        // into their buffers.
        std::vector<std::string> strings;
        for (auto& a : arguments)
            strings.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back (s.data());
        // posix_spawnp requires the argument vector to end with a null pointer.
        argv.push_back (nullptr);
        pid_t pid = 0;
        // posix_spawnp looks the program up on PATH; a non-zero result means no child exists, so
        // no reaper thread is started.
        if (posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return false;
        // The detached thread waits on the child so it does not linger as a zombie after exiting,
        // while the caller returns at once.
        std::thread (
            [pid]
            {
                int status = 0;
                // waitpid is retried only when a signal interrupted it; the child's exit or any
                // other error ends the loop.
                while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
                {
                }
            })
            .detach();
        return true;
    }
} // namespace

std::function<bool (const juce::StringArray&)>& Opener::run()
{
    // A function-local static made on first call; because run returns a reference, assigning to it
    // swaps the launcher for every later open.
    static std::function<bool (const juce::StringArray&)> runner = spawnDetached;
    return runner;
}

bool Opener::open (const juce::String& target)
{
    // An empty target or a cleared runner counts as failure instead of starting anything.
    if (target.isEmpty() || ! run())
        return false;
    return run() (juce::StringArray { "xdg-open", target });
}

bool Opener::openFolder (const juce::File& folder)
{
    // A missing folder is created first; if it is neither a directory nor creatable, the open
    // fails.
    if (! folder.isDirectory() && ! folder.createDirectory())
        return false;
    return open (folder.getFullPathName());
}

namespace
{
    void reportOpenFailure (const juce::String& what)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Could not open",
                                                "The desktop could not open " + what + ".");
    }
} // namespace

//==============================================================================
AboutBox::AboutBox()
{
    // The %TITLE% and %VERSION% placeholders stay in text until the step posted by setup replaces
    // them.
    text = juce::String ("\n%TITLE%\nv%VERSION%\n\n") + "Made by Zentrivo. All rights reserved.\n";
    agreement = "This software is licensed, not sold. You may use it on the computers you own for your "
                "own productions. You may not redistribute, decompile or modify it. It comes without any "
                "warranty; to the extent the law allows, the maker is not liable for any damage arising "
                "from its use.";
    okButton.onClick = [this]
    {
        if (onOk)
            onOk();
    };
}

void AboutBox::setup()
{
    // The guard stops a second showing from adding the children again or posting another fill
    // step.
    if (isSetUp)
        return;
    isSetUp = true;
    addAndMakeVisible (textField);
    addAndMakeVisible (okButton);
    // The posted step may run after the box is gone; the SafePointer then yields null and the step
    // does nothing.
    juce::Component::SafePointer<AboutBox> safeThis (this);
    juce::MessageManager::callAsync (
        [safeThis]
        {
            auto* box = safeThis.getComponent();
            if (box == nullptr)
                return;
            box->textField.setMultiLine (true, true);
            box->textField.setReadOnly (true);
            box->textField.setText (box->agreement, false);
            box->text = box->text.replace ("%VERSION%", links::version).replace ("%TITLE%", links::fullTitle);
            box->repaint();
        });
}

void AboutBox::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f));
    // The text fills the strip above the agreement field, so it follows wherever resized put the
    // field.
    g.drawFittedText (text, 0, 0, getWidth(), textField.getY(), juce::Justification::centred, 10);
}

void AboutBox::resized()
{
    const int w = getWidth(), h = getHeight();
    // The field takes the lower half less a 32-pixel strip for the button: at 550 by 330 it starts
    // at y 169 and is 125 high.
    textField.setBounds (4, juce::jmin (h / 2, h - 32) + 4, w - 8, juce::jmax (0, h - 32 - h / 2 - 8));
    const int okY = textField.getBottom() + 4;
    // At 550 by 330 the OK button lands at x 454, y 298, 92 wide and 24 high; jmax keeps heights
    // non-negative on tiny sizes.
    okButton.setBounds (w - 96, okY, 92, juce::jmax (0, h - okY - 8));
}

//==============================================================================

MainMenu::MainMenu (HeaderComponent& h, juce::Component& hostComponent)
    : header (h),
      host (hostComponent)
{
    notesEditor.setMultiLine (true, true);
    notesEditor.setReturnKeyStartsNewLine (true);
    notesEditor.setIndents (8, 8);
    notesEditor.setFont (juce::Font (16.0f));
    aboutBox.onOk = [this] { window.setVisible (false); };

    // The preset browser button opens the window directly, while help and cog open pop-up menus
    // anchored to themselves.
    header.presetBrowserButton.onClick = [this] { showWindow (2); };
    header.helpButton.onClick = [this] { callMenu (2); };
    header.mainMenuButton.onClick = [this] { callMenu (3); };
}

MainMenu::~MainMenu()
{
    // The window holds its content without owning it, so it is detached before the members it
    // points at are destroyed.
    window.clearContentComponent();
    // These handlers capture this; clearing them keeps a later click from calling into a destroyed
    // menu.
    header.presetBrowserButton.onClick = nullptr;
    header.helpButton.onClick = nullptr;
    header.mainMenuButton.onClick = nullptr;
}

juce::PopupMenu MainMenu::makeMenu (int type)
{
    juce::PopupMenu menu;
    // Type 2 builds the help menu, type 3 the main menu; any other type yields an empty menu.
    if (type == 2)
    {
        menu.addItem ("Open Manual ...",
                      []
                      {
                          if (! Opener::open (links::manual))
                              reportOpenFailure ("the manual");
                      });
        menu.addSeparator();
        menu.addItem ("About ...", [this] { showWindow (99); });
    }
    else if (type == 3)
    {
        menu.addItem ("Check For Update...",
                      []
                      {
                          // toString (true) keeps the product and version query parameters in the
                          // address handed to xdg-open.
                          const auto address = juce::URL (links::updateCheck)
                                                   .withParameter ("product", links::productName)
                                                   .withParameter ("version", links::version);
                          if (! Opener::open (address.toString (true)))
                              reportOpenFailure ("the update page");
                      });
        menu.addSeparator();
        menu.addItem ("Reset Size", [this] { resetSize(); });
        // extraItems lets the owner insert its own entries between Reset Size and the data folder
        // submenu.
        if (extraItems)
            extraItems (&menu);
        menu.addSeparator();
        juce::PopupMenu folders;
        folders.addItem ("Open User Data Folder ...",
                         []
                         {
                             if (! Opener::openFolder (juce::File (getUserDataFolder())))
                                 reportOpenFailure ("the user data folder");
                         });
        folders.addItem ("Open Calderwyn Data Folder ...",
                         []
                         {
                             if (! Opener::openFolder (juce::File (getPluginFolder())))
                                 reportOpenFailure ("the Calderwyn data folder");
                         });
        menu.addSubMenu ("Data Folders", folders);
    }
    return menu;
}

void MainMenu::callMenu (int type)
{
    // Only types 2 and 3 have a button to anchor to; any other type shows nothing.
    auto* target = type == 2 ? &header.helpButton : type == 3 ? &header.mainMenuButton : nullptr;
    if (target == nullptr)
        return;
    makeMenu (type).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target));
}

void MainMenu::resetSize()
{
    // Stops at the first MainEditor ancestor, whichever of the two branches below applies.
    for (auto* c = header.getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<ZentrivoGUI::Widgets::MainEditor*> (c) != nullptr)
        {
            // The plugin's own editor class resizes through its resetSize; any other MainEditor is
            // set to resetWidth by resetHeight, 974 by 614 by default.
            if (auto* editor = dynamic_cast<PluginEditorCalderwyn*> (c))
                editor->resetSize();
            else
                c->setSize (resetWidth, resetHeight);
            return;
        }
}

void MainMenu::setupPresetMenu (PresetManager& presets)
{
    // The window points at the old browser without owning it, so it is detached and hidden before
    // the replacement deletes that browser.
    if (presetBrowser != nullptr && window.getContentComponent() == presetBrowser.get())
    {
        window.clearContentComponent();
        window.setVisible (false);
    }
    presetBrowser =
        std::make_unique<PresetBrowser> (presets.factoryPresetFolder, PresetManager::presetExtension, presets);
}

void MainMenu::showWindow (int type)
{
    // Cleared because a previous notes showing left the window always on top.
    window.setAlwaysOnTop (false);
    juce::Component* content = nullptr;
    juce::String title;
    if (type == 2)
    {
        content = presetBrowser.get();
        title = "Preset Browser";
    }
    else if (type == 99)
    {
        aboutBox.setup();
        content = &aboutBox;
        title = "About";
    }
    else if (type == 12127)
    {
        content = &notesEditor;
        title = "Notes";
    }
    // An unknown type, or type 2 before setupPresetMenu has made a browser, leaves the window as
    // it was.
    if (content == nullptr)
        return;

    // A window left on the desktop by the notes is taken off so it can become a child of host
    // again.
    if (window.isOnDesktop())
        window.removeFromDesktop();
    window.setName (title);
    // Centres the 550-pixel window on host: host at x 0 and 974 wide gives x 212, 80 pixels down.
    window.setBounds (host.getX() + host.getWidth() / 2 - 275, 80, 550, 330);
    content->setSize (550, 330);
    window.setContentNonOwned (content, false);
    host.addAndMakeVisible (window);
    window.toFront (true);

    if (type == 12127)
    {
        // The notes live on the desktop, above the host's window.
        const auto onScreen = host.localAreaToGlobal (window.getBounds());
        // The screen rectangle is taken while the window is still a child, so it reappears at the
        // same spot as a desktop window.
        host.removeChildComponent (&window);
        window.addToDesktop();
        window.setBounds (onScreen);
        window.setVisible (true);
        window.setAlwaysOnTop (true);
        notesEditor.grabKeyboardFocus();
    }
}
} // namespace ViduZuvodari2
