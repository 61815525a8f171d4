// Parameter documents, centre skews and automation assignments.
#include "rack/ParameterManager.h"
#include "core/PluginProcessorCalderwyn.h"
#include "rack/GearProcessor.h"

#include <gtest/gtest.h>

using ZentrivoGUI::AutomationParameter;
using ZentrivoGUI::ParameterManager;

namespace
{
// Minimal processor that owns a ParameterManager built from an inline parameter document, so each
// test declares only the parameters it needs.
struct Owner : ModellingDSP::ProcessorBase
{
    explicit Owner (const juce::String& document)
        : manager (*this, "Owner", document)
    {
    }
    ParameterManager manager;
};

// The parameter's current value in its own units, not normalised, read straight from the state.
float valueOf (ParameterManager& pm, const char* id)
{
    return pm.state.getRawParameterValue (id)->load();
}
} // namespace

TEST (ParameterManager, CentreSkewPutsTheCentreInTheMiddleOfTheTravel)
{
    // ln 0.5 / ln((centre - min) / (max - min)), from the ranges of the top-level and slot volumes.
    struct Case
    {
        const char* id;
        float min, max, skew;
    };
    // Trace for inVolume: (0 - (-70)) / (26 - (-70)) = 70/96 ≈ 0.7292, and ln 0.5 / ln 0.7292 ≈
    // -0.6931 / -0.3159 ≈ 2.1945. For outVolume, 70/86 ≈ 0.8140 gives ≈ 3.367.
    const Case cases[] = { { "inVolume", -70, 26, 2.1945f }, { "outVolume", -70, 16, 3.3672f } };

    ViduZuvodari2AudioProcessor processor;
    for (const auto& c : cases)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters().state.getParameter (c.id));
        ASSERT_NE (p, nullptr);
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, c.min);
        EXPECT_FLOAT_EQ (range.end, c.max);
        EXPECT_NEAR (range.skew, c.skew, 5e-5f) << c.id;
        // With that skew, half the normalised travel lands on 0 dB, the centre.
        EXPECT_NEAR (range.convertFrom0to1 (0.5f), 0.0f, 1e-4f);
        EXPECT_FLOAT_EQ (range.interval, 0.01f);
    }
    // For (-100, 24, 0), 100/124 ≈ 0.8065 gives ≈ 3.2223. For 10 between -10 and 30, 20/40 = 0.5
    // and the skew is exactly 1.
    EXPECT_NEAR (ParameterManager::skewForCentre (-100.0f, 24.0f, 0.0f), 3.2223f, 5e-5f);
    EXPECT_FLOAT_EQ (ParameterManager::skewForCentre (-10.0f, 30.0f, 10.0f), 1.0f);
}

TEST (ParameterManager, TopLevelDocumentDeclaresTwentyOneHostParameters)
{
    ViduZuvodari2AudioProcessor processor;
    const auto& params = processor.getParameters();
    // The three declared parameters plus 18 Automation ids; defaults holds entries only for the
    // three declared ones.
    EXPECT_EQ (processor.getParameters().ids.size(), 21);
    EXPECT_EQ (params.ids[0], "inVolume");
    EXPECT_EQ (params.labels[1], "Output Volume");
    EXPECT_EQ (params.ids[20], "Automation18");
    EXPECT_EQ (params.labels[20], "Automation 18");
    EXPECT_EQ (processor.getParameters().defaults.size(), 3);

    auto* power = dynamic_cast<juce::AudioParameterInt*> (params.state.getParameter ("power"));
    ASSERT_NE (power, nullptr);
    EXPECT_EQ (power->getRange().getStart(), 0);
    EXPECT_EQ (power->getRange().getEnd(), 1);
    EXPECT_EQ (power->get(), 1);
    EXPECT_EQ (processor.getParameters().state.state.getType().toString(), "ViduZuvodari2");
}

TEST (ParameterManager, AttributesFallBackToTheirDefaults)
{
    // Each element tests a fallback: "bare" has no attributes, "trailing" writes numbers with a
    // trailing dot, "other" has a type the manager does not create, and "knob" is not a parameter
    // element.
    Owner owner (R"(<Parameters>
        <parameter id="bare"/>
        <parameter id="steps" type="int" min="0" max="4" default="0" label="Steps"/>
        <parameter id="trailing" min="-24." max="24." default="3." interval="0.5"/>
        <parameter id="other" type="bool" label="Listed" default="1"/>
        <knob id="ignored"/>
    </Parameters>)");
    auto& pm = owner.manager;

    // With no attributes, a parameter becomes a float over 0 to 1 with step 0.01, linear skew,
    // default 0 and an empty name.
    auto* bare = dynamic_cast<juce::AudioParameterFloat*> (pm.state.getParameter ("bare"));
    ASSERT_NE (bare, nullptr);
    EXPECT_EQ (bare->range.start, 0.0f);
    EXPECT_EQ (bare->range.end, 1.0f);
    EXPECT_EQ (bare->range.interval, 0.01f);
    EXPECT_EQ (bare->range.skew, 1.0f);
    EXPECT_EQ (bare->get(), 0.0f);
    EXPECT_EQ (bare->getName (100), "");

    auto* steps = dynamic_cast<juce::AudioParameterInt*> (pm.state.getParameter ("steps"));
    ASSERT_NE (steps, nullptr);
    EXPECT_EQ (steps->getRange().getEnd(), 4);

    EXPECT_FLOAT_EQ (valueOf (pm, "trailing"), 3.0f);
    EXPECT_EQ (pm.state.getParameter ("other"), nullptr); // unknown type: listed, not created
    EXPECT_EQ (pm.state.getParameter ("ignored"), nullptr);

    // Automation1 to Automation18 follow the declared ids. "other" is listed even though it is not
    // created, while "ignored" is absent because it is not a parameter element.
    EXPECT_EQ (pm.ids,
               juce::StringArray ({ "bare",         "steps",        "trailing",     "other",        "Automation1",
                                    "Automation2",  "Automation3",  "Automation4",  "Automation5",  "Automation6",
                                    "Automation7",  "Automation8",  "Automation9",  "Automation10", "Automation11",
                                    "Automation12", "Automation13", "Automation14", "Automation15", "Automation16",
                                    "Automation17", "Automation18" }));
    // One default per declared parameter, Automation ids excluded; "other" keeps its default of 1
    // even though it was not created.
    EXPECT_EQ (pm.defaults, juce::Array<double> ({ 0.0, 0.0, 3.0, 1.0 }));
    EXPECT_EQ (pm.labels[3], "Listed");
}

TEST (ParameterManager, AutomationTextForm)
{
    Owner owner (
        R"(<Parameters><parameter id="threshold" min="-60" max="0"/><parameter id="ratio" min="1" max="20"/></Parameters>)");
    auto& pm = owner.manager;
    // With no assignments the text form is an empty string.
    EXPECT_EQ (pm.saveAutomationToString(), "");

    pm.setAutomationParameter ({ "threshold", 3 });
    pm.setAutomationParameter ({ "ratio", 0 });
    // Each assignment becomes an id;slot pair, joined with ';' in the order they were set; an
    // assignment to slot 0 is kept.
    EXPECT_EQ (pm.saveAutomationToString(), "threshold;3;ratio;0");

    Owner copy (R"(<Parameters><parameter id="threshold"/><parameter id="ratio"/></Parameters>)");
    copy.manager.loadAutomationFromString (pm.saveAutomationToString());
    const auto list = copy.manager.getAutomations();
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ (list[0].parameterId, "threshold");
    EXPECT_EQ (list[0].slot, 3);
    EXPECT_EQ (list[1].parameterId, "ratio");
    EXPECT_EQ (list[1].slot, 0);
    EXPECT_EQ (copy.manager.getAutomation ("ratio"), 0);
    EXPECT_EQ (copy.manager.getAutomationParameter ("ratio"), 0);
    // -1 means the id has no entry at all, unlike "ratio", whose entry holds slot 0.
    EXPECT_EQ (copy.manager.getAutomationParameter ("missing"), -1);

    // Loading merges into the list: an existing entry takes the new slot.
    Owner gain (R"(<Parameters><parameter id="gain"/></Parameters>)");
    gain.manager.setAutomationParameter ({ "gain", 7 });
    gain.manager.loadAutomationFromString ("gain;2");
    ASSERT_EQ (gain.manager.getAutomations().size(), 1);
    EXPECT_EQ (gain.manager.getAutomation ("gain"), 2);

    // A missing or non-numeric slot reads 0.
    gain.manager.loadAutomationFromString ("gain;x;other");
    // In "gain;x;other", "x" is not a number, so gain takes 0, and "other" has no slot after it,
    // so it is added with 0.
    EXPECT_EQ (gain.manager.getAutomation ("gain"), 0);
    EXPECT_EQ (gain.manager.getAutomationParameter ("other"), 0);
}

TEST (ParameterManager, AutomationMapsThroughEachParametersOwnRange)
{
    Owner owner (R"(<Parameters>
        <parameter id="a" min="-10" max="30" interval="0.01"/>
        <parameter id="b" min="-100" max="24" centre="0" interval="0.01"/>
        <parameter id="c" type="int" min="0" max="4"/>
    </Parameters>)");
    auto& pm = owner.manager;
    pm.setAutomationParameter ({ "a", 5 });
    pm.setAutomationParameter ({ "b", 5 });
    pm.setAutomationParameter ({ "c", 6 });
    pm.setAutomationParameter ({ "nothing", 5 }); // names no parameter: no effect

    struct Case
    {
        int slot;
        float value;
        float a, b, c;
    };
    // Each row applies a normalised value to one slot and gives the expected a, b and c. Slot 5
    // drives a linearly (0.5 gives 10 on -10..30) and b with its centre skew (0.5 gives 0 on
    // -100..24). Slot 6 drives the int c over 0..4, so 1.0 gives 4. A parameter on another slot
    // keeps its last value, and slot 7 moves nothing.
    const Case cases[] = {
        { 5, 1.0f, 30.0f, 24.0f, 0.0f }, { 5, 0.0f, -10.0f, -100.0f, 0.0f }, { 5, 0.5f, 10.0f, 0.0f, 0.0f },
        { 6, 1.0f, 10.0f, 0.0f, 4.0f },  { 7, 0.3f, 10.0f, 0.0f, 4.0f }, // a slot nobody follows
    };
    for (const auto& c : cases)
    {
        pm.performAutomation (c.slot, c.value);
        EXPECT_NEAR (valueOf (pm, "a"), c.a, 1e-4f);
        EXPECT_NEAR (valueOf (pm, "b"), c.b, 0.01f);
        EXPECT_EQ (valueOf (pm, "c"), c.c);
    }

    // Removing an assignment keeps the entry with slot 0 and stops the parameter following.
    pm.setAutomationParameter ({ "a", 0 });
    pm.performAutomation (5, 1.0f);
    // a stays at 10 even though slot 5 was driven to 1.0, because it now follows slot 0.
    EXPECT_NEAR (valueOf (pm, "a"), 10.0f, 1e-4f);
    // Entries keep the order in which they were first set, and "nothing" stays stored with slot 5
    // even though no parameter has that id.
    EXPECT_EQ (pm.saveAutomationToString(), "a;0;b;5;c;6;nothing;5");
}
