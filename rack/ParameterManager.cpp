/*
 * Turns a Parameters XML document into a value-tree layout, with ids, labels and defaults
 * alongside, and always appends 18 float automation parameters. Automation assignments live in a
 * list owned by the message thread. Each change is copied into a fixed array of followers, one
 * atomic slot per parameter, which performAutomation reads without locking. Stored state passes
 * through sanitiseStoredState before replaceState, while a counter marks the restore. Assignments
 * round-trip through a semicolon-separated string.
 */
#include "rack/ParameterManager.h"

#include <cmath>
#include <limits>
#include <optional>

namespace ZentrivoGUI
{

ParameterManager::ParameterManager (juce::AudioProcessor& owner, const juce::String& stateType,
                                    const juce::String& document)
    : state (owner, nullptr, juce::Identifier (stateType), createParameterLayout (document))
{
    // Every parameter the layout created can follow an automation slot.
    const auto& params = owner.getParameters();
    // Sized once for all the owner's parameters and never reallocated, so performAutomation can
    // walk it from any thread; numFollowers counts the filled entries.
    followers = std::make_unique<Follower[]> ((size_t) params.size());
    for (auto* p : params)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (state.getParameter (ranged->paramID) == ranged)
                followers[(size_t) numFollowers++].parameter = ranged;
}

float ParameterManager::skewForCentre (float min, float max, float centre) noexcept
{
    // A skewed range maps 0.5 to min + (max-min)·0.5^(1/skew); solving for centre gives this. For
    // 0..100 with centre 25: log 0.5 / log 0.25 = 0.5, and 0.5^2 = 0.25 → 25. Centre must lie
    // strictly between min and max; the midpoint gives skew 1.
    return std::log (0.5f) / std::log ((centre - min) / (max - min));
}

juce::AudioProcessorValueTreeState::ParameterLayout ParameterManager::createParameterLayout (
    const juce::String& document)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // A document that does not parse yields only the automation parameters below.
    if (auto xml = juce::parseXML (document))
    {
        for (auto* e : xml->getChildIterator())
        {
            // Only direct children named "parameter" count.
            if (! e->hasTagName ("parameter"))
                continue;

            const auto type = e->getStringAttribute ("type", "float");
            const auto id = e->getStringAttribute ("id");
            const auto label = e->getStringAttribute ("label");
            const auto min = (float) e->getStringAttribute ("min", "0").getFloatValue();
            const auto max = (float) e->getStringAttribute ("max", "1").getFloatValue();
            const auto def = (float) e->getStringAttribute ("default", "0").getFloatValue();
            const auto interval = (float) e->getStringAttribute ("interval", "0.01").getFloatValue();

            if (type == "float")
            {
                // The final false keeps the skew one-sided.
                juce::NormalisableRange<float> range (min, max, interval, 1.0f, false);
                const auto centre = e->getStringAttribute ("centre");
                if (centre.isNotEmpty())
                    range.skew = skewForCentre (min, max, centre.getFloatValue());

                layout.add (
                    std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, label, range, def));
            }
            else if (type == "int")
            {
                // Interval and centre do not apply here; bounds and default are truncated by the
                // int casts.
                layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 1 }, label, (int) min,
                                                                       (int) max, (int) def));
            }

            // Filled for every parameter element whatever its type; an id that made no parameter
            // is later skipped by sanitiseStoredState's getParameter check.
            defaults.add ((double) def);
            ids.add (id);
            labels.add (label);
        }
    }

    // Automation1..Automation18, range 0..1, default 0. They join ids and labels but not defaults,
    // so defaults has 18 fewer entries than ids.
    for (int n = 1; n <= numAutomationSlots; ++n)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { automationId (n), 1 },
                                                                 automationName (n),
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f));
        ids.add (automationId (n));
        labels.add (automationName (n));
    }

    return layout;
}

void ParameterManager::publishSlot (const juce::String& id, int slot)
{
    // Release pairs with the acquire in performAutomation, so a reader sees the new slot whole.
    for (int i = 0; i < numFollowers; ++i)
        if (followers[(size_t) i].parameter->paramID == id)
            followers[(size_t) i].slot.store (slot, std::memory_order_release);
}

void ParameterManager::setAutomationParameter (const AutomationParameter& p)
{
    bool found = false;
    // An existing assignment is updated in place, so each id appears at most once; slot 0 stays in
    // the list but matches nothing, since performAutomation ignores slots ≤ 0.
    for (auto& a : automations)
    {
        if (a.parameterId == p.parameterId)
        {
            a.slot = p.slot;
            found = true;
            break;
        }
    }

    if (! found)
        automations.add (p);

    publishSlot (p.parameterId, p.slot);
}

int ParameterManager::getAutomation (const juce::String& id) const
{
    for (const auto& a : automations)
        if (a.parameterId == id)
            return a.slot;
    // An unassigned id reads as 0 here, as -1 from getAutomationParameter below, which tells
    // "never assigned" apart.
    return 0;
}

int ParameterManager::getAutomationParameter (const juce::String& id) const
{
    for (const auto& a : automations)
        if (a.parameterId == id)
            return a.slot;
    return -1;
}

void ParameterManager::performAutomation (int slot, float value) noexcept
{
    // Slot 0 means unassigned; without this every unassigned follower would match.
    if (slot <= 0)
        return;

    // Out-of-range input is clamped, e.g. 1.3 → 1.0.
    const auto v = juce::jlimit (0.0f, 1.0f, value);

    for (int i = 0; i < numFollowers; ++i)
    {
        auto& f = followers[(size_t) i];
        if (f.slot.load (std::memory_order_acquire) != slot)
            continue;

        // The parameter maps the 0..1 value through its own range (skew applied) exactly as
        // when its control moves, and its listeners run at once.
        f.parameter->setValueNotifyingHost (v);
    }
}

void ParameterManager::addListenerToAll (juce::AudioProcessorValueTreeState::Listener* listener)
{
    // ids include the automation ids, so the listener hears those parameters too.
    for (const auto& id : ids)
        state.addParameterListener (id, listener);
}

void ParameterManager::removeListenerFromAll (juce::AudioProcessorValueTreeState::Listener* listener)
{
    for (const auto& id : ids)
        state.removeParameterListener (id, listener);
}

namespace
{
    /** The number a stored value holds; nothing for a missing, empty or non-numeric-typed value. */
    std::optional<double> storedNumber (const juce::var& value)
    {
        // Text is trimmed, so "  " counts as missing rather than zero.
        if (value.isString())
        {
            const auto text = value.toString().trim();
            if (text.isEmpty())
                return {};
            return text.getDoubleValue();
        }
        if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
            return (double) value;
        return {};
    }
} // namespace

juce::ValueTree ParameterManager::sanitiseStoredState (const juce::ValueTree& stored) const
{
    static const juce::Identifier paramType ("PARAM"), idKey ("id"), valueKey ("value");

    // Deep copy: the caller's tree is never changed.
    auto tree = stored.createCopy();
    juce::StringArray seen;

    // `i` advances only when a child stays; after removeChild the next child has moved into index
    // i.
    for (int i = 0; i < tree.getNumChildren();)
    {
        auto child = tree.getChild (i);
        const auto id = child.getProperty (idKey).toString();
        // Non-PARAM children and unknown ids are left untouched.
        auto* parameter = child.hasType (paramType) ? state.getParameter (id) : nullptr;
        if (parameter == nullptr)
        {
            ++i;
            continue;
        }
        // The first entry for an id wins; later repeats are removed.
        if (seen.contains (id))
        {
            tree.removeChild (i, nullptr);
            continue;
        }
        seen.add (id);

        const auto number = storedNumber (child.getProperty (valueKey));
        const auto& range = parameter->getNormalisableRange();
        // Missing, NaN or infinite values take the default, converted from normalised to real
        // units.
        if (! number.has_value() || ! std::isfinite (*number))
            child.setProperty (valueKey, (double) parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
        else if (std::abs (*number) > (double) std::numeric_limits<float>::max())
            child.setProperty (valueKey, (double) (*number > 0.0 ? range.end : range.start), nullptr);
        ++i;
    }

    // Every known id without an entry, automation ids included, gets one holding its default.
    for (const auto& id : ids)
    {
        if (seen.contains (id))
            continue;
        if (auto* parameter = state.getParameter (id))
        {
            juce::ValueTree entry (paramType);
            entry.setProperty (idKey, id, nullptr);
            entry.setProperty (valueKey, (double) parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
            tree.appendChild (entry, nullptr);
        }
    }
    return tree;
}

void ParameterManager::replaceStoredState (const juce::ValueTree& stored)
{
    const auto sanitised = sanitiseStoredState (stored);
    // A counter, not a flag, so overlapping restores keep isRestoring true until the last one
    // ends.
    restoring.fetch_add (1, std::memory_order_acq_rel);
    state.replaceState (sanitised);
    restoring.fetch_sub (1, std::memory_order_acq_rel);
}

juce::String ParameterManager::saveAutomationToString() const
{
    juce::String text;
    for (int i = 0; i < automations.size(); ++i)
    {
        // Pieces look like "Drive;5;", the separator omitted after the last.
        auto piece = automations[i].parameterId + ";" + juce::String (automations[i].slot);
        if (i < automations.size() - 1)
            piece << ";";
        // Each piece, separator included, is cut to 32 characters.
        text << piece.substring (0, 32);
    }
    return text;
}

void ParameterManager::loadAutomationFromString (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, ";", "");

    // Tokens are read in pairs: "Drive;5;Tone;2" gives (Drive, 5) and (Tone, 2).
    for (int i = 0; i < tokens.size(); i += 2)
    {
        const auto id = tokens[i];
        const auto slotText = tokens[i + 1]; // empty past the end
        // Only a pair with both parts empty is skipped; an id whose slot text is empty or not a
        // number is stored with slot 0.
        if (id.isEmpty() && slotText.isEmpty())
            continue;
        setAutomationParameter ({ id, slotText.getIntValue() });
    }
}

} // namespace ZentrivoGUI
