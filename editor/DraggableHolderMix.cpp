/*
 * Frames one GearManager slot in a fixed-size strip. The strip holds remove, menu and preset
 * buttons along the top, the slot's panel, a module-name button with a power toggle, and a lower
 * row with routing, solo and volume controls under a level meter. holdSlot places and powers the
 * slot. sendStringFromGearManager then rebuilds the controls from the slot's parameter manager, or
 * hides them when the name is "None". Drag-and-drop is passed to the controller, and a 30 Hz timer
 * fades the meter and feeds it the slot's levels.
 */
#include "editor/DraggableHolderMix.h"

#include "editor/PluginEditorCalderwyn.h"

namespace ViduZuvodari2
{
namespace
{
    // Fixed layout in strip pixels. The meter rectangle (31 to 131, 498 to 538) overlaps the
    // volume slider, so the meter is faded out while hovered to uncover it.
    const juce::Rectangle<int> removeBounds { 2, 4, 27, 31 };
    const juce::Rectangle<int> menuBounds { DraggableHolderMix::width - 27, 4, 27, 31 };
    const juce::Rectangle<int> presetBounds { 29, 4, 133 - 29, 31 };
    const juce::Rectangle<int> panelBounds { 0, 37, DraggableHolderMix::width, 424 };
    const juce::Rectangle<int> moduleBounds { 0, 465, DraggableHolderMix::width, 31 };
    const juce::Rectangle<int> powerBounds { 2, 467, 27, 27 };
    const juce::Rectangle<int> routingBounds { 2, 498, 27, 31 };
    const juce::Rectangle<int> soloBounds { DraggableHolderMix::width - 27, 498, 27, 31 };
    const juce::Rectangle<int> volumeBounds { 29, 496, 133 - 29, 31 };
    const juce::Rectangle<int> meterBounds { 31, 498, 100, 40 };
    // At 30 ticks per second, six steps of one sixth take a full fade from 1 to 0.
    constexpr float meterStep = 1.0f / 6.0f; // 200 ms at 30 Hz
} // namespace

DraggableHolderMix::DraggableHolderMix (int type)
    : browserType (type)
{
    setInterceptsMouseClicks (true, true);
    moduleButton.font = juce::Font (12.0f);
    moduleButton.imageLayout = 2;
    powerButton.setAltImage ("PowerIconBlue.png", {});
    powerButton.setClickingTogglesState (true);
    powerButton.actAsToggle = true;
    removeButton.setText ("X", juce::Justification::centred);
    removeButton.font = juce::Font (12.0f);
    presetButton.setText ("Default", juce::Justification::centred);
    presetButton.font = juce::Font (12.0f);
    panelArea.setInterceptsMouseClicks (false, true);
    meter.inputOutputMode = true;
    meter.secondText = "0db";
    meter.setInterceptsMouseClicks (false, false);

    addAndMakeVisible (moduleButton);
    addAndMakeVisible (powerButton);
    addAndMakeVisible (panelArea);
    // These controls stay hidden until sendStringFromGearManager reports a loaded module.
    addChildComponent (removeButton);
    addChildComponent (menuButton);
    addChildComponent (presetButton);
    addChildComponent (meter);

    // The callbacks may fire after the strip is deleted, so each one first checks the SafePointer.
    juce::Component::SafePointer<DraggableHolderMix> safeThis (this);
    presetButton.onClick = [safeThis]
    {
        if (safeThis != nullptr)
            if (auto* s = safeThis->getSlot())
                s->modulePresetMenu (juce::PopupMenu::Options().withTargetComponent (&safeThis->removeButton));
    };
    menuButton.onClick = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->showModuleMenu();
    };
    // A double-click on remove sets every GearManager inside the panel to "None".
    removeButton.onDoubleClick = [safeThis]
    {
        if (safeThis != nullptr)
            for (auto* child : safeThis->panelArea.getChildren())
                if (auto* s = dynamic_cast<GearManager*> (child))
                    s->setGear ("None", nullptr, true);
    };

    // Passing true delivers mouse events from nested children too, so hover over child controls
    // still moves the meter state.
    addMouseListener (&meterHover, true);
    setSize (width, height);
    startTimerHz (30);
}

void DraggableHolderMix::MeterHover::follow (const juce::MouseEvent& e)
{
    // Events from children arrive in the child's coordinates and are converted to the strip's
    // before the meter bounds test.
    overMeter = strip.meter.getBounds().toFloat().contains (e.getEventRelativeTo (&strip).position);
}

DraggableHolderMix::~DraggableHolderMix()
{
    // The listener and the timer are removed first, so neither reaches a strip that is being
    // destroyed.
    removeMouseListener (&meterHover);
    stopTimer();
    if (auto* s = getSlot())
        panelArea.removeChildComponent (s);
}

void DraggableHolderMix::holdSlot (GearManager* newSlot)
{
    slot = newSlot;
    if (newSlot == nullptr)
        return;
    // The power button's toggle now shares the slot's slotPower value, so each one follows the
    // other.
    powerButton.getToggleStateValue().referTo (newSlot->slotPower);
    panelArea.addAndMakeVisible (newSlot);
    // The slot fills the panel, and resized keeps it filling the panel.
    newSlot->setBounds (panelArea.getLocalBounds());
    newSlot->createGUI();
}

void DraggableHolderMix::resized()
{
    removeButton.setBounds (removeBounds);
    menuButton.setBounds (menuBounds);
    presetButton.setBounds (presetBounds);
    panelArea.setBounds (panelBounds);
    moduleButton.setBounds (moduleBounds);
    powerButton.setBounds (powerBounds);
    meter.setBounds (meterBounds);
    // Mix controls are created after set-up, so their bounds are reapplied here and again whenever
    // they are rebuilt.
    placeMixControls();
    if (auto* s = getSlot())
        s->setBounds (panelArea.getLocalBounds());
}

void DraggableHolderMix::placeMixControls()
{
    for (auto* c : routing)
        c->setBounds (routingBounds);
    for (auto* b : solo)
        b->setBounds (soloBounds);
    for (auto* v : volume)
        v->setBounds (volumeBounds);
    // Keeps the meter drawn above the volume slider it overlaps.
    meter.toFront (false);
}

void DraggableHolderMix::paint (juce::Graphics& g)
{
    // A recessed bay for the panel and a plate for the strip's own controls.
    auto bounds = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1a1d1e), 0.0f, 0.0f, juce::Colour (0xff0d0f10), 0.0f,
                                             bounds.getBottom(), false));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRect (panelBounds.toFloat());
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.04f));
    g.drawHorizontalLine (panelBounds.getBottom() + 1, 4.0f, (float) width - 4.0f);
}

void DraggableHolderMix::paintOverChildren (juce::Graphics& g)
{
    // The overlay shows only between a drag entering and the drop or exit.
    if (! dropHighlight)
        return;
    const auto area = panelArea.getBounds().reduced (4).toFloat();
    g.setColour (juce::Colours::white.withAlpha (0.15f));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.255f));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

void DraggableHolderMix::sendStringFromGearManager (juce::String name)
{
    moduleButton.setText (name, juce::Justification::centred);
    moduleButton.textColour = juce::Colours::white;

    // A "None" name in any case or spacing, or a missing slot, removes the mix controls and hides
    // every module control except the name.
    if (name.trim().toUpperCase() == "NONE" || getSlot() == nullptr)
    {
        powerButton.automation = {};
        routing.clear();
        solo.clear();
        volume.clear();
        removeButton.setVisible (false);
        menuButton.setVisible (false);
        presetButton.setVisible (false);
        meter.setVisible (false);
        moduleLoaded = false;
        repaint();
        return;
    }

    auto* s = getSlot();
    auto* module = s->getCurrent();
    auto* parameters = s->getParameterManager();

    // Right click on the power button: the module's "power" automation slots.
    powerButton.automation = {};
    powerButton.automation.submenu = false;
    // Power automation is attached only when the module has a "power" parameter.
    if (parameters != nullptr && parameters->ids.contains ("power"))
        powerButton.automation.attach (parameters, "power");
    // Shows the stored preset name, or "Default" when there is no manager or no such property.
    presetButton.setText (parameters != nullptr
                              ? parameters->state.state.getProperty ("modulePresetName", "Default").toString()
                              : juce::String ("Default"),
                          juce::Justification::centred);
    presetButton.textColour = juce::Colours::white;

    // Emptied first so that reloading a module does not stack duplicate controls.
    routing.clear();
    solo.clear();
    volume.clear();
    // The routing, solo and volume controls exist only for modules that expose "qxvolume"; each
    // one attaches below only if its own parameter exists.
    if (parameters != nullptr && parameters->ids.contains ("qxvolume"))
    {
        auto* choice = routing.add (new ZentrivoGUI::Widgets::ComboBox());
        choice->addItems ("Stereo;Left;Right;Mid;Side");
        choice->addItemsAlt ("LR;L;R;M;S");
        choice->justification = juce::Justification::centred;

        auto* soloButton = solo.add (new ZentrivoGUI::Widgets::Button ("SIconOff.png", 4, 1.0f, true, {}, 1));
        soloButton->setAltImage ("SIcon.png", {});
        soloButton->textColour = juce::Colour (0xffdc8931);

        auto* fader = volume.add (new ZentrivoGUI::Widgets::VectorSlider());
        fader->setSliderStyle (juce::Slider::LinearHorizontal);
        fader->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        fader->displayUnit = "db";

        if (auto* p = parameters->state.getParameter ("qxrouting"))
            choice->attachToParameter (*p, "qxrouting", parameters);
        if (auto* p = parameters->state.getParameter ("qxvolume"))
            fader->attachToParameter (*p, "qxvolume", parameters);
        if (auto* p = parameters->state.getParameter ("qxsolo"))
            soloButton->attachToParameter (*p, "qxsolo", parameters);
        ZentrivoGUI::setDisplayFunction ("db", fader);

        addAndMakeVisible (choice);
        addAndMakeVisible (soloButton);
        addAndMakeVisible (fader);
        placeMixControls();
        // Lets the owner react to the new mix controls, if it has set a callback.
        if (stripCallback)
            stripCallback();
    }

    const bool hasMenu = module != nullptr && module->hasCalderwynMenu();
    menuButton.setEnabled (hasMenu);
    // A module without a menu leaves the button shown but disabled and nearly transparent.
    menuButton.imageOpacity = hasMenu ? 1.0f : 0.1f;
    menuButton.repaint();

    removeButton.setVisible (true);
    menuButton.setVisible (true);
    presetButton.setVisible (true);
    meter.setVisible (true);
    meter.toFront (false);
    moduleLoaded = true;
    repaint();
}

void DraggableHolderMix::showModuleMenu()
{
    auto* s = getSlot();
    auto* module = s != nullptr ? s->getCurrent() : nullptr;
    if (module == nullptr || ! module->hasCalderwynMenu())
        return;
    juce::PopupMenu menu;
    module->makeCalderwynMenu (menu);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton));
}

bool DraggableHolderMix::isInterestedInDragSource (const SourceDetails& details)
{
    // Only sources the controller accepts turn on the drop highlight.
    return controller != nullptr && controller->acceptsSlotDrag (details.description, details.sourceComponent.get());
}

void DraggableHolderMix::itemDragEnter (const SourceDetails&)
{
    dropHighlight = true;
    repaint();
}

void DraggableHolderMix::itemDragExit (const SourceDetails&)
{
    dropHighlight = false;
    repaint();
}

void DraggableHolderMix::itemDropped (const SourceDetails& details)
{
    dropHighlight = false;
    // The description carries the source slot index; the drop is checked again before the
    // controller swaps it with this slot.
    if (controller != nullptr && controller->acceptsSlotDrag (details.description, details.sourceComponent.get()))
        controller->doSwap ((int) details.description, slotIndex, browserType);
    repaint();
}

void DraggableHolderMix::timerCallback()
{
    auto* s = getSlot();
    // Nothing is updated until a module is loaded.
    if (! moduleLoaded || s == nullptr)
        return;

    const bool over = meterHover.overMeter;
    const float target = over ? 0.0f : 1.0f;
    if (meterAlpha != target)
    {
        // Example: hovering from alpha 1 gives about 0.83, then 0.67, and so on, reaching 0 after
        // six ticks; leaving fades back the same way.
        meterAlpha = target > meterAlpha ? juce::jmin (target, meterAlpha + meterStep)
                                         : juce::jmax (target, meterAlpha - meterStep);
        meter.setAlpha (meterAlpha);
    }
    // A fully hidden meter is not fed. Otherwise it shows the louder of left and right for each
    // input and output level and envelope.
    if (meterAlpha > 0.0f)
        meter.setGain (juce::jmax (s->inputMeter.outLeft.load(), s->inputMeter.outRight.load()),
                       juce::jmax (s->inputMeter.envOutLeft.load(), s->inputMeter.envOutRight.load()),
                       juce::jmax (s->outputMeter.outLeft.load(), s->outputMeter.outRight.load()),
                       juce::jmax (s->outputMeter.envOutLeft.load(), s->outputMeter.envOutRight.load()));
}
} // namespace ViduZuvodari2
