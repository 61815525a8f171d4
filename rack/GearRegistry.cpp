#include "rack/GearRegistry.h"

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

const std::vector<GearRegistryEntry>& GearRegistry::entries()
{
    // Rows are added here as their modules are built; ids are compared in this order.
    static const std::vector<GearRegistryEntry> table {};
    return table;
}

std::unique_ptr<GearProcessor> GearRegistry::create (juce::String id)
{
    id = id.removeCharacters (" ");

    for (const auto& row : entries())
        if (id == row.id)
            return row.create();

    {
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
    extraModules().push_back ({ id, std::move (factory) });
}

void GearRegistry::clearExtraModules()
{
    std::lock_guard<std::mutex> lock (extraLock());
    extraModules().clear();
}

} // namespace ViduZuvodari2
