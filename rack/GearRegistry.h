#pragma once

#include "rack/GearProcessor.h"

#include <functional>
#include <memory>
#include <vector>

namespace ViduZuvodari2
{

/**
    One row of the module table: the stable id (the type of the module's parameter state
    and the key every stored rack uses), the display name, the factory and what the module
    offers the slot and the editor.

    A row whose module has not been written yet has no factory: its id is reserved and
    gives the empty module, so a stored rack that names it still loads (with that slot
    empty). Tests and tools that need a working module skip such rows (`isBuilt`).
*/
struct GearRegistryEntry
{
    const char* id = "";
    const char* name = "";
    std::unique_ptr<GearProcessor> (*create)() = nullptr; // null while the module is not built

    int maxOversampling = noOversampling; // top of the "qxoversampling" range
    bool reportsLatency = false;          // overrides getLatency
    bool hasVU = false;                   // overrides hasVU / getVU
    bool hasMenu = false;                 // overrides hasCalderwynMenu / makeCalderwynMenu

    // For the gear browser; filled in when the browser is built.
    const char* category = "";
    const char* keywords = "";

    static constexpr int noOversampling = -1;

    bool isBuilt() const noexcept { return create != nullptr; }
    bool oversamples() const noexcept { return maxOversampling != noOversampling; }
};

/**
    The table of modules, in the order ids are compared. Ids are the keys of every
    stored rack and never change; display names are for people.
*/
class GearRegistry
{
public:
    /** Every row of the module table, built or not, in table order. The table itself lives
        with the modules (modules/ModuleTable.cpp), the one place that knows their classes. */
    static const std::vector<GearRegistryEntry>& entries();

    /** The rows whose module exists, in table order. */
    static std::vector<const GearRegistryEntry*> builtEntries();

    /** The row for `id` (spaces removed, then compared exactly, in table order); null when
        no row has that id. Extra modules are not rows of the table. */
    static const GearRegistryEntry* find (juce::String id);

    /** A new module for `id`: spaces are removed, then ids are compared exactly. A row that
        is not built yet, and an unknown id, give the empty module. Never null. */
    static std::unique_ptr<GearProcessor> create (juce::String id);

    /** Adds a row after the built-in ones; for test programs and tools. Message thread. */
    static void addExtraModule (const juce::String& id, std::function<std::unique_ptr<GearProcessor>()> factory);
    static void clearExtraModules();
    static void removeExtraModule (const juce::String& id);
};

} // namespace ViduZuvodari2
