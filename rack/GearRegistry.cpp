/*
 * Turns module ids into new modules. The built-in table is searched first. Ids it does not hold
 * are then looked up in a list of extra modules added at run time, guarded by one mutex. Anything
 * found in neither place gives the empty module, so create never returns null.
 */
#include "rack/GearRegistry.h"

#include <algorithm>
#include <mutex>

namespace ViduZuvodari2
{

namespace
{
    struct ExtraModule
    {
        juce::String id;
        std::function<std::unique_ptr<GearProcessor>()> factory;
    };

    // Function-local statics are built on first call, so the lock and the list exist whenever any
    // registry call runs, whatever order files are initialised in.
    std::mutex& extraLock()
    {
        static std::mutex m;
        return m;
    }

    std::vector<ExtraModule>& extraModules()
    {
        static std::vector<ExtraModule> modules;
        return modules;
    }
} // namespace

std::vector<const GearRegistryEntry*> GearRegistry::builtEntries()
{
    std::vector<const GearRegistryEntry*> rows;
    for (const auto& row : entries())
        if (row.isBuilt())
            rows.push_back (&row);
    return rows;
}

const GearRegistryEntry* GearRegistry::find (juce::String id)
{
    // Spaces are dropped before comparing, so "Tape Echo" finds the row "TapeEcho"; case still has
    // to match.
    id = id.removeCharacters (" ");

    for (const auto& row : entries())
        if (id == row.id)
            return &row;

    return nullptr;
}

std::unique_ptr<GearProcessor> GearRegistry::create (juce::String id)
{
    // Stripped here too because the extra-module comparison below uses `id` directly.
    id = id.removeCharacters (" ");

    if (const auto* row = find (id))
    {
        // A table row always wins. An unbuilt row, or a factory returning null, gives the empty
        // module, and any extra module with the same id is never reached.
        if (row->isBuilt())
            if (auto module = row->create())
                return module;

        return std::make_unique<BlankFXProcessor>();
    }

    {
        // The lock is held while the factory runs, so a factory must not call add, remove or
        // clear, which take the same non-recursive mutex.
        std::lock_guard<std::mutex> lock (extraLock());
        for (const auto& extra : extraModules())
            if (id == extra.id)
                return extra.factory();
    }

    return std::make_unique<BlankFXProcessor>();
}

void GearRegistry::addExtraModule (const juce::String& id, std::function<std::unique_ptr<GearProcessor>()> factory)
{
    std::lock_guard<std::mutex> lock (extraLock());
    // Duplicate ids are allowed; create uses the first one added.
    extraModules().push_back ({ id, std::move (factory) });
}

void GearRegistry::clearExtraModules()
{
    std::lock_guard<std::mutex> lock (extraLock());
    extraModules().clear();
}

void GearRegistry::removeExtraModule (const juce::String& id)
{
    std::lock_guard<std::mutex> lock (extraLock());
    auto& modules = extraModules();
    // Drops every entry with that id, not only the first.
    modules.erase (std::remove_if (modules.begin(), modules.end(), [&] (const ExtraModule& m) { return m.id == id; }),
                   modules.end());
}

} // namespace ViduZuvodari2
