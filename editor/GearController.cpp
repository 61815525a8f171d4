/*
 * Runs the rack header: the in and out knobs and meters, the power, wide and clear buttons, the
 * preset name box and its arrows, and the preset menu. A 30 Hz timer copies the preset manager's
 * current name into the box and keeps calling listCallback until the preset lists are ready; only
 * then do the arrows appear and the menu and stepping work. Stepping and the menu both end in
 * load, which sets the preset manager's ignore options before loading the rack preset.
 */
#include "editor/GearController.h"

#include "presets/PresetManager.h"

namespace ViduZuvodari2
{
HeaderComponent::HeaderComponent (const std::atomic<bool>& ready_)
    : presetsReady (ready_)
{
    for (auto* knob : { &inKnob, &outKnob })
    {
        knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob->arcMode = 1;
        knob->valueColour = juce::Colour (0xffb2b2b2);
        knob->automation.submenu = false;
        addAndMakeVisible (knob);
    }
    powerButton.setAltImage ("PowerIconBlue.png", {});
    for (auto* b : { &powerButton, &wideButton, &clearButton, &presetBox, &presetBrowserButton, &notesButton,
                     &helpButton, &mainMenuButton })
        addAndMakeVisible (b);
    presetBox.drawBackground = true;
    presetBox.font = juce::Font (14.0f);

    prevButton.onClick = [this] { prevPreset(); };
    nextButton.onClick = [this] { nextPreset(); };
    presetBox.onClick = [this] { showPresetMenu(); };

    for (auto* meter : { &inMeter, &outMeter })
    {
        meter->inputOutputMode = false;
        meter->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (meter);
    }
    startTimerHz (30);
}

HeaderComponent::~HeaderComponent()
{
    stopTimer();
}

void HeaderComponent::resized()
{
    // Wide layout moves the middle and right groups: the preset box by 162 and the right-hand
    // items by 324, the width difference between the two layouts.
    const int w = wide ? 1 : 0;
    inKnob.setBounds (8, 7, 47, 51);
    powerButton.setBounds (inKnob.getRight() + 130, 11, 35, 39);
    wideButton.setBounds (powerButton.getRight() + 8, 11, 35, 39);
    clearButton.setBounds (wideButton.getRight() + 8, 11, 35, 39);
    presetBox.setBounds (341 + 162 * w, 11, 250, 39);
    // The arrows sit over the two ends of the preset box, each as a square the box's height.
    prevButton.setBounds (presetBox.getX(), presetBox.getY(), presetBox.getHeight(), presetBox.getHeight());
    nextButton.setBounds (presetBox.getRight() - 39, 11, 39, 39);
    presetBrowserButton.setBounds (presetBox.getRight() + 4, 11, 35, 39);
    notesButton.setBounds (654 + 324 * w, 11, 35, 39);
    helpButton.setBounds (notesButton.getRight() + 4, 11, 35, 39);
    mainMenuButton.setBounds (helpButton.getRight() + 4, 11, 35, 39);
    outKnob.setBounds (910 + 324 * w, 5, 47, 51);
    inMeter.setBounds (inKnob.getRight() + 18, inKnob.getY() + 10, 100, 40);
    outMeter.setBounds (outKnob.getX() - 18 - 100, outKnob.getY() + 10, 100, 40);
}

void HeaderComponent::timerCallback()
{
    // The name is compared each tick so the box repaints only when the preset manager's name has
    // changed.
    if (presetManager != nullptr && presetManager->presetName != shownName)
    {
        shownName = presetManager->presetName;
        presetBox.setText (shownName, juce::Justification::centred);
        presetBox.repaint();
    }
    if (! ready && listCallback)
    {
        listCallback();
        // Readiness needs both the loader's flag and all three lists set; until then listCallback
        // is called again on every tick.
        if (presetsReady.load() && presetFiles != nullptr && presetNames != nullptr && presetFolders != nullptr)
        {
            ready = true;
            addAndMakeVisible (prevButton);
            addAndMakeVisible (nextButton);
        }
    }
}

int HeaderComponent::stepPreset (const juce::StringArray& names, const juce::Array<juce::File>& files,
                                 const juce::String& shown, int direction)
{
    if (names.isEmpty())
        return -1;
    const auto usable = [&files] (int i)
    { return juce::isPositiveAndBelow (i, files.size()) && files[i].existsAsFile(); };
    // A name not in the list gives -1, so next goes to the first preset and previous to the last.
    const int k = names.indexOf (shown);
    if (direction > 0)
    {
        // e.g. names A, B, C with C shown: i becomes 3, wraps to 0, and A is picked.
        int i = k + 1;
        if (i >= names.size())
            i = 0;
        // A missing file on the way forward falls back to the first preset; on the way back no
        // other index is tried and -1 is returned.
        if (! usable (i))
            i = 0;
        return usable (i) ? i : -1;
    }
    const int i = k <= 0 ? names.size() - 1 : k - 1;
    return usable (i) ? i : -1;
}

void HeaderComponent::nextPreset()
{
    if (! ready || presetNames == nullptr || presetFiles == nullptr)
        return;
    const int i = stepPreset (*presetNames, *presetFiles, presetBox.text, 1);
    if (i >= 0)
        load ((*presetFiles)[i], true);
}

void HeaderComponent::prevPreset()
{
    if (! ready || presetNames == nullptr || presetFiles == nullptr)
        return;
    const int i = stepPreset (*presetNames, *presetFiles, presetBox.text, -1);
    if (i >= 0)
        load ((*presetFiles)[i], true);
}

void HeaderComponent::loadPreset (juce::File file)
{
    load (file, false);
}

void HeaderComponent::load (const juce::File& file, bool keepVolumes)
{
    if (presetManager == nullptr || ! file.existsAsFile())
        return;
    // The arrows keep the current volumes; the list takes the preset's. Routing and the
    // doubler are never taken from a rack preset here.
    presetManager->setIgnoreOptions (keepVolumes, true, true);
    presetManager->loadRackPreset (file);
}

juce::PopupMenu HeaderComponent::makePresetMenu()
{
    juce::PopupMenu menu;
    if (! ready || presetFolders == nullptr)
        return menu;
    // The menu runs asynchronously, so its actions check that the header still exists.
    juce::Component::SafePointer<HeaderComponent> safeThis (this);
    menu.addItem ("Save Preset As ...",
                  [safeThis]
                  {
                      if (safeThis != nullptr && safeThis->saveCallback)
                          safeThis->saveCallback();
                  });
    menu.addSeparator();

    bool factoryShown = false, userShown = false;
    for (const auto& list : *presetFolders)
    {
        // A folder list is skipped when empty or when its first file is gone, since its name and
        // section are read from that first file.
        if (list.isEmpty() || ! list.getFirst().existsAsFile())
            continue;
        juce::PopupMenu sub;
        for (const auto& file : list)
            sub.addItem (file.getFileNameWithoutExtension(),
                         [safeThis, file]
                         {
                             if (safeThis != nullptr)
                                 safeThis->loadPreset (file);
                         });
        auto folder = list.getFirst().getParentDirectory().getFileName();
        const auto parent = list.getFirst().getParentDirectory().getParentDirectory().getFileName();
        const auto is = [] (const juce::String& name, const char* what) { return name.trim().toUpperCase() == what; };
        // Each section header is added at most once, before the first folder whose own name or
        // parent's name is the matching presets folder; the top folder itself is shown as "Main
        // Folder".
        if (! factoryShown && (is (folder, "PRESETS") || is (parent, "PRESETS")))
        {
            if (is (folder, "PRESETS"))
                folder = "Main Folder";
            menu.addSectionHeader ("Factory Presets");
            factoryShown = true;
        }
        if (! userShown && (is (folder, "USER PRESETS") || is (parent, "USER PRESETS")))
        {
            menu.addSeparator();
            if (is (folder, "USER PRESETS"))
                folder = "Main Folder";
            menu.addSectionHeader ("User Presets");
            userShown = true;
        }
        menu.addSubMenu (folder, sub, true);
    }
    return menu;
}

void HeaderComponent::showPresetMenu()
{
    if (! ready)
        return;
    makePresetMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&presetBox).withMinimumWidth (presetBox.getWidth()));
}
} // namespace ViduZuvodari2
