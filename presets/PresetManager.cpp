#include "presets/PresetManager.h"

PresetManager::PresetManager (ZentrivoGUI::ParameterManager& params, ViduZuvodari2::GearManagerContainer& slots)
    : parameters (params), rack (slots)
{
    for (auto* slot : rack.slots)
        slot->setPresetManager (this);
}

void PresetManager::getState (juce::MemoryBlock& dest, const juce::String& name)
{
    // copyState() first: it flushes the parameters' current values into the live tree.
    parameters.state.copyState();
    auto tree = parameters.state.state;

    tree.setProperty ("version", stateVersion, nullptr);
    for (int i = 0; i < rack.size(); ++i)
        tree.setProperty ("pedal" + juce::String (i), rack[i]->getState(), nullptr);

    if (name.isNotEmpty())
        presetName = name;
    tree.setProperty ("presetName", presetName, nullptr);

    dest.reset();
    juce::MemoryOutputStream out (dest, false);
    tree.writeToStream (out);
}

bool PresetManager::isRackState (const juce::ValueTree& tree)
{
    return tree.isValid() && tree.hasType (stateType);
}

void PresetManager::applyIgnoreOptions (juce::ValueTree& tree)
{
    if (! (ignoreInputOutputGate || ignoreRouting || ignoreDoubler))
        return;

    auto keepCurrent = [this] (juce::ValueTree& child)
    {
        const auto id = child.getProperty ("id").toString();
        juce::String current;
        if (auto* p = parameters.state.getParameter (id))
            current = juce::String (p->convertFrom0to1 (p->getValue()));
        child.setProperty ("value", current, nullptr);
    };

    for (auto child : tree)
    {
        if (! child.hasType ("PARAM"))
            continue;
        const auto id = child.getProperty ("id").toString();
        if (ignoreInputOutputGate && (id == "inVolume" || id == "outVolume" || id == "gate"))
            keepCurrent (child);
        else if (ignoreRouting && id == "routing")
            keepCurrent (child);
        else if (ignoreDoubler && id == "doubleTracker")
            keepCurrent (child);
    }
}

void PresetManager::setStateProper (juce::ValueTree tree)
{
    if (! isRackState (tree))
        return;

    applyIgnoreOptions (tree);

    for (int i = 0; i < rack.size(); ++i)
    {
        const auto s = tree.getProperty ("pedal" + juce::String (i), juce::String()).toString();
        if (s.isNotEmpty())
            rack[i]->setState (s);
        else
            rack[i]->setGear ("none", nullptr, false);
    }

    parameters.state.replaceState (tree);
    presetName = tree.getProperty ("presetName", noPresetName).toString();
}
