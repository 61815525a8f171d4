/*
 * Builds, lays out and tears down one slot's module panel. build makes widgets from the slot's
 * layout and, when a graphics cache was given, loads their images and collects the meters. It puts
 * a stretched background image under the widgets, shows the module's own component if there is
 * one, and binds widgets to the module's parameters. place scales everything into the slot, and
 * clear removes it again. The meter list holds raw pointers into the widget array, so it is
 * emptied before the widgets change in every path.
 */
#include "gui/SlotPanel.h"

namespace ZentrivoGUI
{
SlotPanel::SlotPanel (const GraphicLoader* l)
    : loader (l)
{
    // Clicks on the background pass through to the slot instead of stopping at the image.
    backgroundView.setInterceptsMouseClicks (false, false);
    backgroundView.setImagePlacement (juce::RectanglePlacement::stretchToFit);
}

SlotPanel::~SlotPanel()
{
    meters.clear();
    widgets.clear();
    internal.reset();
}

void SlotPanel::build (ViduZuvodari2::GearManager& slot, ViduZuvodari2::GearProcessor& module)
{
    meters.clear();
    manager.createComponents (slot.layout, widgets, rectangles, background, bubbleOwner.getComponent(), true);

    if (loader != nullptr)
    {
        loadImages (widgets, manager, *loader);
        meters = metersInOrder (widgets);
    }
    backgroundView.setImage (manager.backgroundImage);
    // Index 0 puts the background below every widget added after it.
    slot.addAndMakeVisible (backgroundView, 0);
    for (auto* w : widgets)
        slot.addAndMakeVisible (w);

    if (auto* own = module.getInternalComponent (0))
    {
        internalShown = own;
        slot.addAndMakeVisible (own);
        // Only direct children are checked, so a knob nested deeper is not given the bubble here.
        for (auto* child : own->getChildren())
            if (auto* knob = dynamic_cast<Widgets::Knob*> (child))
                knob->setPopupManager (bubbleOwner.getComponent());
    }

    if (auto* parameters = module.getParameterManager())
        bindComponents (widgets, *parameters, &module);
    built = true;
}

void SlotPanel::place (ViduZuvodari2::GearManager& slot)
{
    const auto placement = placeComponents (widgets, rectangles, background, slot.getLocalBounds());
    backgroundView.setBounds (background.isEmpty() ? juce::Rectangle<int>() : placement.background);
    backgroundView.setVisible (! background.isEmpty());
    if (internalShown != nullptr)
        internalShown->setBounds (slot.getLocalBounds());
}

void SlotPanel::clear (ViduZuvodari2::GearManager& slot, ViduZuvodari2::GearProcessor* module)
{
    backgroundView.setVisible (false);
    // No image stays referenced, so the image cache can let the decoded images go.
    backgroundView.setImage ({});
    manager.backgroundImage = {};
    meters.clear();
    for (auto* w : widgets)
        slot.removeChildComponent (w);
    widgets.clear();
    rectangles.clear();

    if (internalShown != nullptr)
    {
        slot.removeChildComponent (internalShown);
        // The outgoing module hands its component over; it is deleted here, on the message thread.
        if (module != nullptr && module->getInternalComponent (0) == internalShown)
        {
            module->nullInternalComponent (0);
            internal.reset (internalShown);
        }
        internalShown = nullptr;
    }
    internal.reset();
    built = false;
}

void SlotPanel::feedMeters (ViduZuvodari2::GearProcessor& module)
{
    ZentrivoGUI::feedMeters (meters, module);
}

void SlotPanel::hideBubble()
{
    if (auto* b = bubbleOwner.getComponent())
        b->setVisible (false);
}
} // namespace ZentrivoGUI
