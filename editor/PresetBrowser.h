#pragma once

#include "editor/FileBrowser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PresetManager;

namespace ViduZuvodari2
{
/**
    The rack preset window: browses the factory and user preset folders, loads a rack preset
    with one click, saves the rack as a new preset and opens the folder shown in the desktop's
    file manager. The three "Ignore" toggles decide what a load keeps of the current rack.
*/
class PresetBrowser : public FileBrowser
{
public:
    PresetBrowser (juce::String folder, juce::String extension, PresetManager& presets);
    ~PresetBrowser() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Loads a preset file with the ignore options of the toggles; false when nothing changed. */
    bool loadPreset (const juce::File& file);
    /** "Save Preset...": asks for a name in the user preset folder, then saves. */
    void savePreset();
    /** Saves the rack under the path the save dialog confirmed; asks before replacing a file
        the dialog did not confirm and reports a failure. */
    void saveChosen (const juce::File& chosen);
    /** "Browse...": the folder shown in the desktop's file manager. */
    void browse();

    /** The question asked before a file the dialog did not confirm is replaced. */
    static juce::String replaceQuestion (const juce::File& file);
    /** The alert shown when a preset cannot be written. */
    static juce::String saveFailureMessage (const juce::File& file, const juce::String& reason);

    PresetManager& presetManager;
    /** Runs after a preset was written and the list shows it (the editor rescans the presets). */
    std::function<void()> onSaved;

    juce::TextButton saveButton { "Save Preset..." };
    juce::TextButton browseButton { "Browse..." };
    juce::ToggleButton factoryButton { "Factory Presets" };
    juce::ToggleButton userButton { "User Presets" };
    juce::ToggleButton ignoreInputOutputGateButton { "Ignore Input/Output/Gate" };
    juce::ToggleButton ignoreRoutingButton { "Ignore Routing" };
    juce::ToggleButton ignoreDoublerButton { "Ignore Doubler" };
    juce::Value ignoreInputOutputGate { juce::var (0) }, ignoreRouting { juce::var (0) },
        ignoreDoubler { juce::var (0) };

    // Seams for the questions the browser asks (tests replace them).
    /** Opens the save dialog; the callback gets the confirmed path, or nothing on cancel. */
    std::function<void (juce::String title, juce::File folder, juce::String wildcard,
                        std::function<void (juce::File)> callback)>
        saveDialog;
    /** Asks a yes/no question; the answer arrives later. */
    std::function<void (juce::String title, juce::String message, std::function<void (bool)> answer)> askYesNo;
    std::function<void (juce::String title, juce::String message)> showAlert;

    static constexpr int radioGroup = 183;

    /** Shown under the parent row when a folder holds no presets and no folders. */
    juce::Label emptyHint;

protected:
    juce::Rectangle<int> listBounds() const override;
    void folderRead() override;

private:
    void writePreset (const juce::File& folder, const juce::String& name);
    void showFolderChoice (const juce::String& shown);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};
} // namespace ViduZuvodari2
