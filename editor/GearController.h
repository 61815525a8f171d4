#pragma once

#include "gui/FunMeter.h"
#include "gui/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

class PresetManager;

namespace ViduZuvodari2
{
/**
    The bar across the top of the editor: IN and OUT knobs with their meters, power, wide layout,
    clear chain, the rack preset box with its arrows, and the preset browser, notes, help and
    main menu buttons. Keeps the preset box in step with the rack preset and builds the preset
    list menu once the preset scan has finished.
*/
class HeaderComponent : public juce::Component,
                        private juce::Timer
{
public:
    explicit HeaderComponent (const std::atomic<bool>& presetsReady);
    ~HeaderComponent() override;

    void resized() override;

    /** One tick of the 30 Hz timer (public for tests). */
    void tick() { timerCallback(); }

    void nextPreset();
    void prevPreset();
    /** Loads a preset from the list: its input and output volumes come with it. */
    void loadPreset (juce::File file);
    /** The preset list menu as shown by the preset box (empty until the lists are ready). */
    juce::PopupMenu makePresetMenu();
    void showPresetMenu();

    /** The preset to load for next (+1) or previous (-1) from the name shown, or -1 for none.
        Names and files are parallel lists; an index either does not reach, or a file that has
        vanished, loads nothing (next tries the first preset instead). */
    static int stepPreset (const juce::StringArray& names, const juce::Array<juce::File>& files,
                           const juce::String& shown, int direction);

    std::function<void()> saveCallback;
    juce::String shownName;
    std::function<void()> listCallback;
    bool wide = false;
    ZentrivoGUI::Widgets::VectorKnob inKnob, outKnob;
    ZentrivoGUI::Widgets::Button presetBrowserButton { "MenuIcon.png", 4, 0.7f, false, {}, 1 };
    ZentrivoGUI::Widgets::Button nextButton { "ArrowF.png", 3, 0.7f, false, {}, 1 };
    ZentrivoGUI::Widgets::Button prevButton { "ArrowB.png", 3, 0.7f, false, {}, 1 };
    ZentrivoGUI::Widgets::Button helpButton { "HelpIcon.png", 4, 0.7f, false, {}, 1 };
    ZentrivoGUI::Widgets::Button mainMenuButton { "CogIcon.png", 4, 0.7f, false, {}, 1 };
    ZentrivoGUI::Widgets::Button presetBox { "PRESETS", "", 4, 0.7f, 2, {}, juce::Justification::centred };
    const juce::Array<juce::File>* presetFiles = nullptr;
    const juce::StringArray* presetNames = nullptr;
    const juce::Array<juce::Array<juce::File>>* presetFolders = nullptr;
    const std::atomic<bool>& presetsReady;
    bool ready = false;
    PresetManager* presetManager = nullptr;
    ZentrivoGUI::Widgets::Button powerButton { "PowerIconOff.png", 3, 0.7f, false, {}, 1 };
    ZentrivoGUI::Widgets::Button wideButton { "ResizeIcon.png", 3, 0.7f, false, {}, 1 };
    ZentrivoGUI::Widgets::Button notesButton { "TextIcon.png", 3, 0.7f, false, {}, 1 };
    ZentrivoGUI::Widgets::Button clearButton { "TrashIcon.png", 4, 0.7f, false, {}, 1 };
    FunMeter inMeter { "In" }, outMeter { "Out" };

private:
    void timerCallback() override;
    void load (const juce::File& file, bool keepVolumes);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderComponent)
};
} // namespace ViduZuvodari2
