// Any text as a layout document: the factory must end, placement at three panel sizes must give
// sane rectangles, and every widget must paint (over small fixture strips) without a fault.
#include "gui/ComponentManager.h"

#include <cstddef>
#include <cstdint>

namespace
{
juce::Image fixtureStrip (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.setGradientFill (
        juce::ColourGradient (juce::Colours::red, 0.0f, 0.0f, juce::Colours::blue, 0.0f, (float) height, false));
    g.fillAll();
    return image;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Kept for the whole process: shutting the framework down from an exit handler faults.
    static auto* gui = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (gui);
    static const juce::Image tall = fixtureStrip (8, 240), wide = fixtureStrip (100, 12);

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    ZentrivoGUI::ComponentManager manager ({});
    juce::OwnedArray<juce::Component> components;
    juce::Array<juce::Rectangle<int>> rectangles;
    juce::Rectangle<int> background;
    ZentrivoGUI::Widgets::PopupManager bubble;
    manager.createComponents (text, components, rectangles, background, &bubble, true);
    if (components.size() != rectangles.size())
        __builtin_trap();

    int n = 0;
    for (auto* c : components)
    {
        const auto& strip = (n++ % 2) == 0 ? tall : wide;
        if (auto* knob = dynamic_cast<ZentrivoGUI::Widgets::Knob*> (c))
        {
            knob->setFilmStrip (strip);
            knob->setValue (knob->getMinimum() + (knob->getMaximum() - knob->getMinimum()) * (n % 5) / 4.0);
        }
        else if (auto* toggle = dynamic_cast<ZentrivoGUI::Widgets::Toggle*> (c))
            toggle->setFilmStrip (strip);
        else if (auto* spot = dynamic_cast<ZentrivoGUI::Widgets::HotSpot*> (c))
        {
            spot->setFilmStrip (strip);
            spot->click ({ 3, 3 });
        }
        else if (auto* vu = dynamic_cast<ZentrivoGUI::Widgets::VUMeter*> (c))
        {
            vu->setFilmStrip (strip);
            vu->setLevel ((float) (n % 3) * 0.5f);
        }
    }

    for (auto local : { juce::Rectangle<int> (0, 0, 40, 106), juce::Rectangle<int> (0, 0, 162, 424),
                        juce::Rectangle<int> (0, 0, 600, 1569) })
    {
        ZentrivoGUI::placeComponents (components, rectangles, background, local);
        juce::Image canvas (juce::Image::ARGB, local.getWidth(), local.getHeight(), true);
        juce::Graphics g (canvas);
        for (auto* c : components)
        {
            // Paint what lands on the canvas (a layout may place widgets far outside it).
            const auto bounds = c->getBounds();
            if (! bounds.intersects (local) || bounds.getWidth() > 4096 || bounds.getHeight() > 4096)
                continue;
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (bounds.getPosition());
            g.reduceClipRegion (c->getLocalBounds());
            c->paint (g);
        }
    }
    return 0;
}
