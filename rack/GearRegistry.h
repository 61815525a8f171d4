#pragma once

#include "rack/GearProcessor.h"

#include <functional>
#include <memory>

namespace ViduZuvodari2
{

/** One row of the module table: stable id (the state key), display name and factory. */
struct GearRegistryEntry
{
    const char* id;
    const char* name;
    std::unique_ptr<GearProcessor> (*create)();
};

/**
    The table of modules, in the order ids are compared. Ids are the keys of every
    stored rack and never change; display names are for people.
*/
class GearRegistry
{
public:
    /** The built-in modules. */
    static const std::vector<GearRegistryEntry>& entries();

    /** A new module for `id`: spaces are removed, then ids are compared exactly. Never null. */
    static std::unique_ptr<GearProcessor> create (juce::String id);

    /** Adds a row after the built-in ones; for test programs and tools. Message thread. */
    static void addExtraModule (const juce::String& id, std::function<std::unique_ptr<GearProcessor>()> factory);
    static void clearExtraModules();
};

} // namespace ViduZuvodari2
