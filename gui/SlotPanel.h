#pragma once

#include "gui/ComponentManager.h"
#include "rack/GearManager.h"

namespace ZentrivoGUI
{
/** A slot's module panel: the widgets its layout document describes, drawn from the graphics cache. */
class SlotPanel : public ViduZuvodari2::GearPanel
{
public:
    /** loader: the processor's graphics cache (not owned, outlives the panel). */
    explicit SlotPanel (const GraphicLoader* loader);
    ~SlotPanel() override;

    void build (ViduZuvodari2::GearManager& slot, ViduZuvodari2::GearProcessor& module) override;
    void place (ViduZuvodari2::GearManager& slot) override;
    void clear (ViduZuvodari2::GearManager& slot, ViduZuvodari2::GearProcessor* module) override;
    void feedMeters (ViduZuvodari2::GearProcessor& module) override;
    void hideBubble() override;
    bool isBuilt() const override { return built; }

    /** The bubble module knobs show their values in (the editor's; may go away first). */
    void setBubble (Widgets::PopupManager* bubble) { bubbleOwner = bubble; }

    /** Where the background image lies in the slot, after place(). */
    juce::Rectangle<int> getBackgroundBounds() const { return backgroundView.getBounds(); }
    const juce::OwnedArray<juce::Component>& getWidgets() const noexcept { return widgets; }
    const juce::Array<juce::Rectangle<int>>& getRectangles() const noexcept { return rectangles; }
    juce::Rectangle<int> getLayoutBackground() const noexcept { return background; }

private:
    const GraphicLoader* loader;
    ComponentManager manager { {} };
    juce::OwnedArray<juce::Component> widgets;
    juce::Array<juce::Rectangle<int>> rectangles;
    juce::Rectangle<int> background;
    juce::ImageComponent backgroundView;
    juce::Array<Widgets::VUMeter*> meters;
    juce::Component::SafePointer<Widgets::PopupManager> bubbleOwner;
    std::unique_ptr<juce::Component> internal; // the module's own component, taken when it leaves
    juce::Component* internalShown = nullptr;
    bool built = false;
};
} // namespace ZentrivoGUI
