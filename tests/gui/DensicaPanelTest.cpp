// Densica's detector and character switches: bound on the panel, their click areas come from
// the module, and a click sets the switch through its parameter by the click table.
#include "gui/ComponentManager.h"
#include "rack/GearRegistry.h"

#include <gtest/gtest.h>

using namespace ZentrivoGUI;
using namespace ZentrivoGUI::Widgets;

TEST (DensicaPanel, HotSpotClicksSetTheSwitchesByTheTable)
{
    auto module = ViduZuvodari2::GearRegistry::create ("Densica");
    ASSERT_NE (module, nullptr);
    auto& parameters = *module->getParameterManager();

    ComponentManager manager { {} };
    juce::OwnedArray<juce::Component> components;
    juce::Array<juce::Rectangle<int>> rectangles;
    juce::Rectangle<int> background;
    manager.createComponents (module->getGUI(), components, rectangles, background, nullptr, true);
    bindComponents (components, parameters, module.get());
    placeComponents (components, rectangles, background, { 0, 0, 249, 649 });

    const auto switchFor = [&components] (const juce::String& id) -> Switch3*
    {
        for (auto* c : components)
            if (auto* s = dynamic_cast<Switch3*> (c); s != nullptr && c->getComponentID() == id)
                return s;
        return nullptr;
    };
    const auto setValue = [&parameters] (const juce::String& id, float v)
    {
        auto* p = parameters.state.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    };
    const auto value = [&parameters] (const juce::String& id)
    { return parameters.state.getRawParameterValue (id)->load(); };

    struct Case
    {
        const char* id;
        float before;
        int spot;
        float after;
    };
    const Case cases[] = {
        { "audio", 5.0f, 2, 3.0f },    { "audio", 0.0f, 3, 4.0f },    { "audio", 5.0f, 0, 0.0f },
        { "audio", 2.0f, 1, 3.0f },    { "detector", 0.0f, 1, 1.0f }, { "detector", 3.0f, 2, 1.0f },
        { "detector", 6.0f, 3, 2.0f }, { "detector", 7.0f, 0, 0.0f },
    };
    for (const auto& c : cases)
    {
        auto* s = switchFor (c.id);
        ASSERT_NE (s, nullptr) << c.id;
        ASSERT_EQ (s->positionRects.size(), 4) << c.id;
        ASSERT_TRUE (s->positionCallbackEnabled);
        setValue (c.id, c.before);
        const auto centre = s->scaledPositionRect (c.spot).getCentre();
        EXPECT_TRUE (s->getLocalBounds().contains (centre)) << c.id << " spot " << c.spot << " lies on the switch";
        s->click (centre);
        EXPECT_EQ (value (c.id), c.after) << c.id << " " << c.before << " spot " << c.spot;
    }

    // The artwork's pixels are half a layout unit: the detector's large area (23, 151, 132, 70)
    // covers the lower part of the 86 x 114 switch.
    EXPECT_EQ (switchFor ("detector")->positionRects[0], juce::Rectangle<int> (11, 75, 67, 36));

    // The ratio switch keeps its plain stepping.
    auto* ratio = switchFor ("ratio");
    ASSERT_NE (ratio, nullptr);
    EXPECT_FALSE (ratio->positionCallbackEnabled);
}
