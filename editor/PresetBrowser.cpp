/*
 * Builds the preset window on top of the generic file browser, adding folder radio buttons, save
 * and browse buttons and three ignore toggles whose shared Values are read at each load. Clicking
 * a file goes through loadPreset. Saving runs savePreset, the asynchronous save dialog,
 * saveChosen, an optional replace question and finally writePreset, which re-reads the folder and
 * selects the new file. Every dialog goes through the replaceable saveDialog, askYesNo and
 * showAlert members, and asynchronous answers reach the browser through a SafePointer, so a
 * browser deleted meanwhile is skipped.
 */
#include "editor/PresetBrowser.h"

#include "editor/MainMenu.h"
#include "gui/Dialogs.h"
#include "gui/NativeTheme.h"
#include "presets/PresetManager.h"
#include "storage/DataFolders.h"

namespace ViduZuvodari2
{
namespace
{
    // True when f is root itself or lies anywhere below it. An unset root (the default File)
    // contains nothing, so an empty folder setting matches no path.
    bool isWithin (const juce::File& f, const juce::File& root)
    {
        return root != juce::File() && (f == root || f.isAChildOf (root));
    }
} // namespace

PresetBrowser::PresetBrowser (juce::String startFolder, juce::String fileExtension, PresetManager& presets)
    : FileBrowser (startFolder, fileExtension),
      presetManager (presets)
{
    // The default forwards to the shared asynchronous save dialog, which calls back only when a
    // file was chosen.
    saveDialog = [] (juce::String title, juce::File in, juce::String wildcard, std::function<void (juce::File)> done)
    { ZentrivoGUI::Dialogs::saveDialog (title, in, wildcard, std::move (done)); };
    // The message-box lambdas may run after the browser is gone, so they hold a SafePointer rather
    // than this; getComponent then yields null and the box is shown without an owner.
    juce::Component::SafePointer<PresetBrowser> safeThis (this);
    askYesNo = [safeThis] (juce::String title, juce::String message, std::function<void (bool)> answer)
    {
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::QuestionIcon)
                           .withTitle (title)
                           .withMessage (message)
                           .withButton ("Yes")
                           .withButton ("No")
                           .withAssociatedComponent (safeThis.getComponent());
        // The first button, Yes, reports 1; No or dismissing the box reports another value, which
        // becomes false.
        juce::AlertWindow::showAsync (options, [answer] (int result) { answer (result == 1); });
    };
    showAlert = [safeThis] (juce::String title, juce::String message)
    {
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::WarningIcon)
                           .withTitle (title)
                           .withMessage (message)
                           .withButton ("OK")
                           .withAssociatedComponent (safeThis.getComponent());
        juce::AlertWindow::showAsync (options, nullptr);
    };

    saveButton.onClick = [this] { savePreset(); };
    browseButton.onClick = [this] { browse(); };
    saveButton.setTooltip ("Save the rack as a preset");
    browseButton.setTooltip ("Show this folder in the file manager");

    // Both folder buttons share one radio group, so turning one on turns the other off; Factory is
    // set without notification, leaving the first read to the readFolder at the end of the
    // constructor.
    factoryButton.setRadioGroupId (radioGroup);
    userButton.setRadioGroupId (radioGroup);
    factoryButton.setToggleState (true, juce::dontSendNotification);
    factoryButton.onClick = [this]
    {
        // Reads only when the button ends up on after the click.
        if (factoryButton.getToggleState())
            readFolder (presetManager.factoryPresetFolder);
    };
    userButton.onClick = [this]
    {
        if (userButton.getToggleState())
            readFolder (getUserPresetFolder());
    };

    // Each toggle's state is bound to its Value, so loadPreset reads the options without touching
    // the buttons; the Values start at 0, so every toggle starts off.
    const std::pair<juce::ToggleButton*, juce::Value*> toggles[] = {
        { &ignoreInputOutputGateButton, &ignoreInputOutputGate },
        { &ignoreRoutingButton, &ignoreRouting },
        { &ignoreDoublerButton, &ignoreDoubler },
    };
    for (auto& [button, value] : toggles)
        button->getToggleStateValue().referTo (*value);
    ignoreInputOutputGateButton.setTooltip ("Keep the current input and output volumes when a preset loads");
    ignoreRoutingButton.setTooltip ("Keep the current routing when a preset loads");
    ignoreDoublerButton.setTooltip ("Keep the current doubler setting when a preset loads");

    for (auto* c : std::initializer_list<juce::Component*> { &saveButton, &browseButton, &factoryButton, &userButton,
                                                             &ignoreInputOutputGateButton, &ignoreRoutingButton,
                                                             &ignoreDoublerButton })
    {
        c->setWantsKeyboardFocus (false);
        addAndMakeVisible (c);
    }

    emptyHint.setJustificationType (juce::Justification::centred);
    emptyHint.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.45f));
    emptyHint.setInterceptsMouseClicks (false, false);

    // Hooks of the base browser, assigned before the initial readFolder so that any callback
    // raised by that read already lands here.
    onFileChosen = [this] (juce::File file) { loadPreset (file); };
    onFolderChanged = [this] (juce::String shown) { showFolderChoice (shown); };
    readFolder (startFolder);
}

PresetBrowser::~PresetBrowser()
{
    // Points each button at a fresh Value of its own, ending the sharing with the option Values
    // before the members are destroyed.
    for (auto* button : { &ignoreInputOutputGateButton, &ignoreRoutingButton, &ignoreDoublerButton })
        button->getToggleStateValue().referTo (juce::Value());
}

void PresetBrowser::showFolderChoice (const juce::String& shown)
{
    // Factory wins when a path lies in both trees, and a path in neither turns both buttons off.
    // For example, factory/Amps turns on Factory only, while a folder elsewhere leaves both off.
    // No notification is sent, so nothing is re-read.
    const juce::File f (shown);
    const bool factory = isWithin (f, juce::File (presetManager.factoryPresetFolder));
    const bool user = ! factory && isWithin (f, juce::File (getUserPresetFolder()));
    factoryButton.setToggleState (factory, juce::dontSendNotification);
    userButton.setToggleState (user, juce::dontSendNotification);
}

bool PresetBrowser::loadPreset (const juce::File& file)
{
    // The options are handed over before every load, so the toggles' states at this moment apply
    // to this load.
    presetManager.setIgnoreOptions ((bool) ignoreInputOutputGate.getValue(), (bool) ignoreRouting.getValue(),
                                    (bool) ignoreDoubler.getValue());
    if (presetManager.loadRackPreset (file))
        return true;
    // showAlert may have been cleared, so it is checked first; the message names the file without
    // its extension.
    if (showAlert)
        showAlert ("Preset Not Loaded",
                   "\"" + file.getFileNameWithoutExtension()
                       + "\" could not be loaded: it is not a readable Calderwyn rack preset.");
    return false;
}

void PresetBrowser::savePreset()
{
    // In the user preset folder, or the user subfolder shown now.
    const juce::File userFolder (getUserPresetFolder());
    // Starts in the shown folder only when it exists and lies in the user tree. Showing user/Clean
    // starts there, while showing a factory folder or a missing one starts at the user folder
    // itself.
    const juce::File shown (currentFolder);
    const auto start = shown.isDirectory() && isWithin (shown, userFolder) ? shown : userFolder;
    // Without a dialog there is no way to ask for a name, so nothing is saved.
    if (! saveDialog)
        return;
    juce::Component::SafePointer<PresetBrowser> safeThis (this);
    saveDialog ("Save Preset", start, "*.zvpreset",
                [safeThis] (juce::File chosen)
                {
                    // An empty File means nothing was chosen; a browser deleted while the dialog
                    // was open is skipped.
                    if (safeThis != nullptr && chosen != juce::File())
                        safeThis->saveChosen (chosen);
                });
}

juce::String PresetBrowser::replaceQuestion (const juce::File& file)
{
    return "Replace \"" + file.getFileName() + "\"?\n\nA preset of that name is already in the folder \""
        + file.getParentDirectory().getFileName() + "\". Replacing it overwrites it.";
}

juce::String PresetBrowser::saveFailureMessage (const juce::File& file, const juce::String& reason)
{
    return "\"" + file.getFullPathName() + "\" could not be saved: " + reason + ".\n\nNothing was written.";
}

void PresetBrowser::saveChosen (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;
    const auto folderChosen = chosen.getParentDirectory();
    const auto name = chosen.getFileName();
    // presetFileFor turns the confirmed folder and name into the file that will be written, or an
    // empty File when the name is unusable; a confirmed .../Crunch may become a different file
    // with the extension added.
    const auto target = PresetManager::presetFileFor (folderChosen, name);
    if (target == juce::File())
    {
        if (showAlert)
            showAlert ("Preset Not Saved", saveFailureMessage (chosen, "the name cannot be used as a file name"));
        return;
    }
    // The dialog warned about the path it confirmed; a different file reached by adding the
    // extension gets its own question.
    if (target.existsAsFile() && target != chosen)
    {
        if (! askYesNo)
            return;
        juce::Component::SafePointer<PresetBrowser> safeThis (this);
        // Folder and name are captured by value and writePreset recomputes the target, so nothing
        // from this call is needed when the answer arrives. A No, or a browser deleted meanwhile,
        // writes nothing.
        askYesNo ("Replace Preset", replaceQuestion (target),
                  [safeThis, folderChosen, name] (bool yes)
                  {
                      if (yes && safeThis != nullptr)
                          safeThis->writePreset (folderChosen, name);
                  });
        return;
    }
    // Reached when the target is new or is the very path the dialog already warned about.
    writePreset (folderChosen, name);
}

void PresetBrowser::writePreset (const juce::File& in, const juce::String& name)
{
    juce::String reason;
    // saveRackPreset returns the written file, or an empty File on failure with the cause put in
    // reason.
    const auto written = presetManager.saveRackPreset (in, name, &reason);
    if (written == juce::File())
    {
        if (showAlert)
        {
            // The message names the intended preset file, falling back to folder plus raw name
            // when no file name can be built.
            auto target = PresetManager::presetFileFor (in, name);
            showAlert ("Preset Not Saved",
                       saveFailureMessage (target == juce::File() ? in.getChildFile (name) : target, reason));
        }
        return;
    }
    // Re-reads the folder the file actually landed in, which can differ from the one shown, and
    // selects the new entry; onSaved runs last, after the list already shows it.
    readFolder (written.getParentDirectory().getFullPathName());
    selectFile (written);
    if (onSaved)
        onSaved();
}

void PresetBrowser::browse()
{
    const juce::File shown (currentFolder);
    // Only when openFolder returns false is an alert shown, and only if one is set.
    if (! Opener::openFolder (shown) && showAlert)
        showAlert ("Could Not Open", "The desktop could not open " + shown.getFullPathName() + ".");
}

void PresetBrowser::folderRead()
{
    // Two or more rows mean there is content beyond the first row, so the hint is taken out of the
    // list.
    if (rows.size() > 1)
    {
        content.removeChildComponent (&emptyHint);
        return;
    }
    // The text tells an empty folder apart from a path that is not a directory; the hint fills the
    // second row's slot across the content's width.
    const bool exists = juce::File (currentFolder).isDirectory();
    emptyHint.setText (exists ? "No presets in this folder yet. \"Save Preset...\" stores the rack as one."
                              : "This folder does not exist.",
                       juce::dontSendNotification);
    content.addAndMakeVisible (emptyHint);
    emptyHint.setBounds (0, FileBrowserItem::rowHeight, content.getWidth(), FileBrowserItem::rowHeight);
}

// Leaves 4 pixels at the top and sides and 68 below. A 600x400 window gets 4,4,592,332, so the
// list ends at 336, the toggles start at 342 and the buttons at 372.
juce::Rectangle<int> PresetBrowser::listBounds() const
{
    // The ignore toggles take a row between the list and the buttons.
    return { 4, 4, getWidth() - 8, getHeight() - 68 };
}

void PresetBrowser::resized()
{
    // The base lays out the list first, so the hint can take the content's new width.
    FileBrowser::resized();
    emptyHint.setBounds (0, FileBrowserItem::rowHeight, content.getWidth(), FileBrowserItem::rowHeight);
    const int w = getWidth(), h = getHeight();
    // Save sits 8 pixels from the right edge with Browse 4 pixels left of it, and the folder
    // buttons hang off the centre. At width 800, Save is at 680, Browse at 564, Factory at 200 and
    // User at 324 with its full 120. At 500, User starts at 174 and shrinks to 264-4-174=86.
    saveButton.setBounds (w - 120, h - 28, 112, 24);
    browseButton.setBounds (saveButton.getX() - 4 - 112, h - 28, 112, 24);
    factoryButton.setBounds (w / 2 - 200, h - 28, 120, 24);
    // Stops short of "Browse..." where the window is too narrow for both.
    userButton.setBounds (w / 2 - 76, h - 28, juce::jmin (120, browseButton.getX() - 4 - (w / 2 - 76)), 24);

    // The toggles in a row, each as wide as its text (the theme draws a 15-pixel label after the box).
    int x = 6;
    const juce::Font font (15.0f);
    for (auto* toggle : { &ignoreInputOutputGateButton, &ignoreRoutingButton, &ignoreDoublerButton })
    {
        // The width is 30 pixels for the box, plus the text width in a 15-point font, plus 10. A
        // text 90 pixels wide gives 130, and the next toggle starts 142 pixels further right.
        const int width = 30 + juce::roundToInt (font.getStringWidthFloat (toggle->getButtonText())) + 10;
        toggle->setBounds (x, h - 58, width, 24);
        x += width + 12;
    }
}

void PresetBrowser::paint (juce::Graphics& g)
{
    // Fills the whole window, then draws a rounded panel 2 pixels larger than the viewport on
    // every side in the theme's window background colour, framing the list.
    g.fillAll (juce::Colour (0xff282628));
    g.setColour (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.fillRoundedRectangle (viewport.getBounds().expanded (2).toFloat(), 4.0f);
}
} // namespace ViduZuvodari2
