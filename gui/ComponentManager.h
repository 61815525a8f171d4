#pragma once

#include "gui/GraphicLoader.h"
#include "gui/WidgetMaths.h"
#include "gui/Widgets.h"
#include "rack/GearProcessor.h"

namespace ZentrivoGUI
{
/** Turns a module's layout document into widgets and their rectangles in layout units. */
class ComponentManager
{
public:
    /** folder: the plug-in data folder followed by "/" (used only for compiled-in images). */
    explicit ComponentManager (juce::String folder);

    /**
        Empties both arrays (components deleted from the last to the first) and fills them from
        the layout: one widget per recognised child of the root, in document order, its
        rectangle at the same index. A `background` child sets the background rectangle, the
        image name and size; a layout without one leaves the background empty (reference height
        0, so the panel is not scaled). Unknown elements, and anything after a parse failure,
        produce nothing. Knobs receive the bubble when one is given. With skipImages the image
        names are kept for the caller to fill from the graphics cache.
    */
    void createComponents (const juce::String& layout, juce::OwnedArray<juce::Component>& components,
                           juce::Array<juce::Rectangle<int>>& rectangles, juce::Rectangle<int>& background,
                           Widgets::PopupManager* bubble, bool skipImages);

    juce::String folder;
    juce::Image backgroundImage;
    juce::String backgroundImageName;
    int backgroundWidth = 0, backgroundHeight = 0;
};

/** Places every widget in a slot of the given local bounds (scaled to its height, centred at the
    top) and scales the toggles' and switches' click rectangles. Returns the placement, whose
    background rectangle is where the background image goes. */
WidgetMaths::PanelPlacement placeComponents (juce::OwnedArray<juce::Component>& components,
                                             const juce::Array<juce::Rectangle<int>>& rectangles,
                                             juce::Rectangle<int> background, juce::Rectangle<int> local);

/** Gives every widget (and the manager's background) its image from the graphics cache. */
void loadImages (juce::OwnedArray<juce::Component>& components, ComponentManager& manager, const GraphicLoader& loader);

/** Binds each widget whose id is one of the manager's parameter ids, with its display unit;
    "specialConvert" hands the control to the module. Meters are never bound. */
void bindComponents (juce::OwnedArray<juce::Component>& components, ParameterManager& parameters,
                     ViduZuvodari2::GearProcessor* module);

/** The meters in document order: the n-th shows the module's meter n. */
juce::Array<Widgets::VUMeter*> metersInOrder (const juce::OwnedArray<juce::Component>& components);

/** Hands each meter its module's level (message thread, from the slot's timer). */
void feedMeters (const juce::Array<Widgets::VUMeter*>& meters, ViduZuvodari2::GearProcessor& module);
} // namespace ZentrivoGUI
