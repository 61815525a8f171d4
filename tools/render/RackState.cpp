/*
 * Turns --rack slot entries into the byte chunk a ViduZuvodari2AudioProcessor saves as its state.
 * buildRackState first runs checkEntries, which parses every entry and checks the slot count and
 * module ids before anything is built, so a bad entry fails without starting JUCE. Only then does
 * it start a JUCE GUI environment, create the processor, put each slot's module in place with
 * setGear and set that module's parameters through applySettings. Last, it asks the processor for
 * its state. Any failure leaves the reason in error and returns an empty string, which is the only
 * failure signal callers get.
 */
#include "render/RackState.h"

#include "render/Options.h"

#include "core/PluginProcessorCalderwyn.h"
#include "rack/GearRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <memory>

namespace
{
// Matching "None" ignores case, so "none" and "NONE" also mean an empty slot.
bool isEmptySlotId (const std::string& id)
{
    return id.empty() || juce::String (id).equalsIgnoreCase ("None");
}

// Joins names with ", " and puts no separator before the first; an empty list gives an empty
// string.
std::string joined (const std::vector<std::string>& names)
{
    std::string text;

    for (const auto& n : names)
        text += (text.empty() ? "" : ", ") + n;

    return text;
}

// Formats with six decimals, then trims trailing zeros and then a trailing dot, so 0.5 prints as
// "0.5" and 2.0 goes "2.000000" to "2." to "2".
std::string numberText (double value)
{
    return juce::String (value, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".").toStdString();
}

// Slots are shown counted from 1: index 0 with module "X" reads "slot 1 (X)", and an empty id
// drops the bracket.
std::string slotName (std::size_t index, const std::string& moduleId)
{
    return "slot " + std::to_string (index + 1) + (moduleId.empty() ? std::string() : " (" + moduleId + ")");
}

/** Parses and checks every entry against the accepted ids; no module is built yet. */
bool checkEntries (const std::vector<std::string>& entries, const std::vector<std::string>& moduleIds,
                   std::vector<calderwyn::render::RackSlot>& slots, std::string& error)
{
    // The processor's slot count is the upper bound; with fewer entries, buildRackState touches
    // only the first slots.
    const auto capacity = (std::size_t) ViduZuvodari2AudioProcessor::numSlots;

    if (entries.size() > capacity)
    {
        error = "the rack has " + std::to_string (capacity) + " slots, but " + std::to_string (entries.size())
            + " were given";
        return false;
    }

    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        // parseRackSlot signals failure only by filling error, so this check needs error to be
        // empty on entry, which buildRackState ensures by clearing it.
        auto slot = calderwyn::render::parseRackSlot (entries[i], error);

        if (! error.empty())
            return false;

        if (isEmptySlotId (slot.moduleId))
        {
            if (! slot.settings.empty())
            {
                error = slotName (i, slot.moduleId) + " is empty and has no parameter \"" + slot.settings.front().first
                    + "\"";
                return false;
            }

            // An empty slot is stored with an empty id, so "None" and "" are handled the same from
            // here on.
            slot.moduleId.clear();
        }
        else if (std::find (moduleIds.begin(), moduleIds.end(), slot.moduleId) == moduleIds.end())
        {
            // The message lists every accepted id so the user can correct the entry.
            error = "unknown module \"" + slot.moduleId + "\" in " + slotName (i, {})
                + "; known modules: " + (moduleIds.empty() ? std::string ("none yet") : joined (moduleIds))
                + " (\"None\" or an empty entry leaves a slot empty)";
            return false;
        }

        slots.push_back (std::move (slot));
    }

    return true;
}

/** Sets one module's parameters through its own parameter objects. */
bool applySettings (ZentrivoGUI::ParameterManager& pm, const calderwyn::render::RackSlot& slot, std::size_t index,
                    std::string& error)
{
    for (const auto& [name, value] : slot.settings)
    {
        // The setting is looked up by parameter id in the module's own state; an unknown name
        // fails with the list of ids the module does have.
        auto* parameter = pm.state.getParameter (juce::String (name));

        if (parameter == nullptr)
        {
            std::vector<std::string> known;

            for (const auto& id : pm.ids)
                known.push_back (id.toStdString());

            error = slotName (index, slot.moduleId) + " has no parameter \"" + name
                + "\"; its parameters: " + joined (known);
            return false;
        }

        const auto& range = parameter->getNormalisableRange();

        // Compared in the parameter's own precision: "0.1" must pass a minimum of 0.1f.
        if ((float) value < range.start || (float) value > range.end)
        {
            error = slotName (index, slot.moduleId) + ": " + name + "=" + numberText (value) + " is outside its range "
                + numberText (range.start) + " .. " + numberText (range.end);
            return false;
        }

        // setValueNotifyingHost takes a normalised value, so the plain value goes through the
        // parameter's own range first; for a linear 0..10 range, 2.5 becomes 0.25.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
    }

    return true;
}
} // namespace

std::vector<std::string> rackModuleIds()
{
    std::vector<std::string> ids;

    // Rows whose module is not built yet would only give an empty slot.
    for (const auto* row : ViduZuvodari2::GearRegistry::builtEntries())
        ids.emplace_back (row->id);

    return ids;
}

// Uses the ids of the modules GearRegistry reports as built.
std::string buildRackState (const std::vector<std::string>& slotEntries, std::string& error)
{
    return buildRackState (slotEntries, rackModuleIds(), error);
}

std::string buildRackState (const std::vector<std::string>& slotEntries, const std::vector<std::string>& moduleIds,
                            std::string& error)
{
    // error is cleared first because checkEntries and parseRackSlot detect failure by error
    // becoming non-empty.
    error.clear();
    std::vector<calderwyn::render::RackSlot> slots;

    if (! checkEntries (slotEntries, moduleIds, slots, error))
        return {};

    // The processor builds modules and writes its state on the message thread; this
    // thread becomes that thread for as long as the processor lives.
    juce::ScopedJuceInitialiser_GUI juce;
    // chunk is declared outside the inner block so the state outlives the processor, which is
    // destroyed there while the JUCE initialiser is still alive.
    juce::MemoryBlock chunk;

    {
        auto processor = std::make_unique<ViduZuvodari2AudioProcessor>();
        auto& rack = processor->getRack();

        for (std::size_t i = 0; i < slots.size(); ++i)
        {
            const auto& slot = slots[i];
            // checkEntries has already limited i to below numSlots, so rack[(int) i] names an
            // existing slot.
            auto* gear = rack[(int) i];
            // An empty slot id is handed to setGear as "None", the same id checkEntries accepts
            // for an empty slot.
            gear->setGear (slot.moduleId.empty() ? juce::String ("None") : juce::String (slot.moduleId), nullptr,
                           false);

            // Slots without settings need no parameter manager; empty slots always land here,
            // because checkEntries rejected settings on them.
            if (slot.settings.empty())
                continue;

            auto* pm = gear->getParameterManager();

            if (pm == nullptr)
            {
                error = slotName (i, slot.moduleId) + " has no parameters";
                // Returning from inside the block destroys the processor before the JUCE
                // environment, just as leaving the block normally would.
                return {};
            }

            if (! applySettings (*pm, slot, i, error))
                return {};
        }

        // The state is taken only after every slot is set, so it holds the whole rack.
        processor->getStateInformation (chunk);
    }

    // An empty chunk is turned into an error because the empty string is already this function's
    // failure signal.
    if (chunk.isEmpty())
    {
        error = "the rack state came out empty";
        return {};
    }

    // The bytes are copied as they are; std::string keeps any zero bytes the chunk holds.
    return std::string (static_cast<const char*> (chunk.getData()), chunk.getSize());
}
