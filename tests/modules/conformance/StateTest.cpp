// A built module's state document (GearManager::getState / setState) brings back every
// parameter value, the automation assignments and the slot's oversampling number.
#include "ConformanceSupport.h"

#include "rack/GearManager.h"

using namespace calderwyn::test;
using namespace calderwyn::test::conformance;

namespace
{
class ModuleState : public ::testing::TestWithParam<std::string>
{
protected:
    ViduZuvodari2::ChainFade fade;
    juce::ThreadPool pool { 1 };
};
} // namespace

TEST_P (ModuleState, RoundTripsValuesAutomationAndOversampling)
{
    ViduZuvodari2::GearManager source (pool, fade, false), target (pool, fade, false);
    source.setGear (GetParam(), nullptr, false);
    auto* pm = source.getParameterManager();
    ASSERT_NE (pm, nullptr);

    // Every parameter away from its default (a value the parameter can hold exactly).
    juce::Random random (17);
    const auto parameters = ownParameters (*pm);
    for (const auto& p : parameters)
    {
        float normalised = p.parameter->getDefaultValue();
        while (p.parameter->convertFrom0to1 (normalised) == p.defaultValue)
            normalised = random.nextFloat();
        p.parameter->setValueNotifyingHost (normalised);
    }

    // Assignments on the first, the last and a middle parameter; one of them removed (slot 0).
    ASSERT_FALSE (parameters.empty());
    pm->setAutomationParameter ({ parameters.front().id, 3 });
    pm->setAutomationParameter ({ parameters.back().id, 18 });
    pm->setAutomationParameter ({ parameters[parameters.size() / 2].id, 7 });
    pm->setAutomationParameter ({ parameters.back().id, 0 });
    source.oversampling = 5;

    const auto document = source.getState();
    auto xml = juce::parseXML (document);
    ASSERT_NE (xml, nullptr) << document;
    EXPECT_EQ (xml->getTagName(), juce::String (GetParam()));

    target.setState (document);
    auto* restored = target.getParameterManager();
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (target.getStateName(), juce::String (GetParam()));

    const auto restoredParameters = ownParameters (*restored);
    ASSERT_EQ (restoredParameters.size(), parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        EXPECT_EQ (restoredParameters[i].id, parameters[i].id);
        EXPECT_EQ (currentValue (restoredParameters[i]), currentValue (parameters[i])) << parameters[i].id;
        EXPECT_NE (currentValue (restoredParameters[i]), restoredParameters[i].defaultValue) << parameters[i].id;
    }

    EXPECT_EQ (restored->saveAutomationToString(), pm->saveAutomationToString());
    EXPECT_EQ (restored->getAutomation (parameters.front().id), 3);
    EXPECT_EQ (restored->getAutomation (parameters[parameters.size() / 2].id), 7);
    EXPECT_EQ (restored->getAutomationParameter (parameters.back().id), 0); // kept, as removed
    EXPECT_EQ (target.oversampling.load(), 5);

    // The document of the restored slot is the same document.
    EXPECT_EQ (target.getState(), document);

    // The restored assignments act: automation slot 3 moves its parameter to the top of its range.
    target.getCurrent()->doAutomation (3, 1.0f);
    EXPECT_EQ (currentValue (restoredParameters.front()), restoredParameters.front().maximum);
}

CALDERWYN_FOR_EVERY_BUILT_MODULE (ModuleState);
