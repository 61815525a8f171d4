// Each built module against its registry row and the slot's expectations: name, state type,
// the slot parameters with their ranges, the row's oversampling range, meter and menu flags,
// and a panel layout whose controls all bind to parameters of the module.
#include "ConformanceSupport.h"
#include <map>

#include "rack/GearManager.h"

using namespace calderwyn::test::conformance;

namespace
{
class ModuleContract : public ::testing::TestWithParam<std::string>
{
};

struct SlotParameter
{
    const char* id;
    bool isInt;
    float minimum, maximum, defaultValue;
};

void expectParameter (ZentrivoGUI::ParameterManager& pm, const SlotParameter& expected)
{
    auto* p = pm.state.getParameter (expected.id);
    ASSERT_NE (p, nullptr) << expected.id;
    EXPECT_EQ (dynamic_cast<juce::AudioParameterInt*> (p) != nullptr, expected.isInt) << expected.id;
    const auto& range = p->getNormalisableRange();
    EXPECT_EQ (range.start, expected.minimum) << expected.id;
    EXPECT_EQ (range.end, expected.maximum) << expected.id;
    EXPECT_EQ (p->convertFrom0to1 (p->getDefaultValue()), expected.defaultValue) << expected.id;
}
} // namespace

TEST_P (ModuleContract, MatchesItsRegistryRow)
{
    const auto& row = rowFor (GetParam());
    ModuleDriver m (GetParam());

    EXPECT_EQ (m.module->getName(), juce::String (row.name));
    EXPECT_EQ (m.module->getDisplayName(), juce::String (row.name));
    EXPECT_EQ (dynamic_cast<ViduZuvodari2::BlankFXProcessor*> (m.module.get()), nullptr);

    // The state type is the id: stored racks find the module again by it.
    ASSERT_NE (m.parameters, nullptr);
    EXPECT_EQ (m.parameters->state.state.getType().toString(), juce::String (row.id));

    // Spaces in a stored id are ignored: an id with a space inside builds the same module.
    const auto spaced = juce::String (row.id).substring (0, 1) + " " + juce::String (row.id).substring (1);
    EXPECT_EQ (GearRegistry::create (spaced)->getName(), juce::String (row.name));

    EXPECT_EQ (m.module->hasVU(), row.hasVU);
    EXPECT_EQ (m.module->hasCalderwynMenu(), row.hasMenu);

    auto& pm = *m.parameters;
    expectParameter (pm, { "power", true, 0.0f, 1.0f, 1.0f });

    if (mixesThroughSlotParameters (row))
    {
        expectParameter (pm, { "qxvolume", false, -100.0f, 24.0f, 0.0f });
        expectParameter (pm, { "qxrouting", true, 0.0f, 4.0f, 0.0f });
        expectParameter (pm, { "qxsolo", true, 0.0f, 1.0f, 0.0f });

        // "qxvolume" puts 0 dB in the middle of its travel.
        EXPECT_NEAR (pm.state.getParameter ("qxvolume")->convertFrom0to1 (0.5f), 0.0f, 1.0e-4f);
    }
    else
    {
        for (const char* id : { "qxvolume", "qxrouting", "qxsolo", "qxoversampling" })
            EXPECT_EQ (pm.state.getParameter (id), nullptr) << id;
    }

    if (row.oversamples())
        expectParameter (pm, { "qxoversampling", true, 0.0f, (float) row.maxOversampling, 0.0f });
    else
        EXPECT_EQ (pm.state.getParameter ("qxoversampling"), nullptr);

    // Without latency in the row the module reports none, at any rate.
    if (! row.reportsLatency)
    {
        for (const double rate : { 22050.0, 48000.0, 192000.0 })
        {
            m.prepare (rate, 512);
            EXPECT_EQ (m.module->getLatency(), 0) << rate;
        }
    }
}

TEST_P (ModuleContract, BuiltBySlotIsCalledByItsId)
{
    ViduZuvodari2::ChainFade fade;
    juce::ThreadPool pool (1);
    ViduZuvodari2::GearManager slot (pool, fade, false);

    slot.setGear (GetParam(), nullptr, false);
    EXPECT_EQ (slot.getStateName(), juce::String (GetParam()));
    EXPECT_TRUE (slot.getState().startsWith ("<?xml")) << slot.getState();
}

TEST_P (ModuleContract, LayoutBindsEveryControlToAParameterInsideThePanel)
{
    ModuleDriver m (GetParam());
    const auto layout = m.module->getGUI();
    auto xml = juce::parseXML (layout);
    ASSERT_NE (xml, nullptr) << layout;

    juce::Rectangle<float> panel;
    int controls = 0;
    juce::StringArray bound;
    // A switch's click areas may lie on it as a hotspot of the same id and rectangle.
    std::map<juce::String, juce::Rectangle<float>> switches;

    for (auto* e : xml->getChildIterator())
    {
        const auto rect = [e] (float defaultSize)
        {
            auto v = [e] (const char* name, float d)
            { return (float) e->getStringAttribute (name, juce::String (d)).getFloatValue(); };
            return juce::Rectangle<float> (v ("x", 0.0f), v ("y", 0.0f), v ("w", defaultSize), v ("h", defaultSize));
        };

        if (e->hasTagName ("background"))
        {
            panel = rect (10.0f);
            EXPECT_TRUE (e->getStringAttribute ("image").isNotEmpty());
            continue;
        }

        for (const char* tag : { "knob", "toggle", "combo", "hotspot", "switch3" })
        {
            if (! e->hasTagName (tag))
                continue;

            ++controls;
            const auto id = e->getStringAttribute ("id");
            EXPECT_TRUE (m.parameters->ids.contains (id)) << tag << " \"" << id << "\" binds to no parameter";
            const auto overlay = juce::String (tag) == "hotspot" && switches.count (id) > 0
                && switches[id] == rect (10.0f) && bound.contains (id);
            EXPECT_TRUE (! bound.contains (id) || overlay) << "two controls for \"" << id << "\"";
            if (overlay)
                switches.erase (id); // one overlay per switch
            bound.add (id);
            if (juce::String (tag) == "switch3")
                switches[id] = rect (10.0f);
            EXPECT_TRUE (e->getStringAttribute ("image").isNotEmpty()) << id;
            EXPECT_TRUE (panel.contains (rect (10.0f))) << id << " lies outside the panel " << panel.toString();
        }
    }

    EXPECT_GT (panel.getHeight(), 0.0f) << "no background: the panel has no reference height";
    EXPECT_GT (controls, 0);
}

CALDERWYN_FOR_EVERY_BUILT_MODULE (ModuleContract);
