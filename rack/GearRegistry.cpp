#include "rack/GearRegistry.h"

#include "modules/GEQProcessor.h"
#include "modules/HPLPProcessor.h"
#include "modules/RackCompressorProcessor.h"
#include "modules/VidedazirIProcessor.h"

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

    template <typename Module> std::unique_ptr<GearProcessor> make()
    {
        return std::make_unique<Module>();
    }

    /** A row whose module is not built yet: the id is reserved, the slot stays empty. */
    GearRegistryEntry reserved (const char* id, const char* name, int maxOversampling, bool latency, bool vu, bool menu)
    {
        GearRegistryEntry row;
        row.id = id;
        row.name = name;
        row.maxOversampling = maxOversampling;
        row.reportsLatency = latency;
        row.hasVU = vu;
        row.hasMenu = menu;
        return row;
    }

    /** A built module without oversampling, latency, meters or menu. */
    GearRegistryEntry plain (const char* id, const char* name, std::unique_ptr<GearProcessor> (*create)())
    {
        GearRegistryEntry row;
        row.id = id;
        row.name = name;
        row.create = create;
        return row;
    }

    constexpr int none = GearRegistryEntry::noOversampling;
} // namespace

const std::vector<GearRegistryEntry>& GearRegistry::entries()
{
    // Ids are compared in this order. A module's own step replaces its `reserved` row with
    // one that has a factory; nothing else changes.
    //                                       id               name             oversampling  latency  VU     menu
    static const std::vector<GearRegistryEntry> table {
        plain ("G-EQ", "G-EQ", make<GEQProcessor>),
        reserved ("Chorus", "Chorus", none, false, false, false),
        []
        {
            auto row = reserved ("Compressor", "ZOR Izar", 3, true, true, true);
            row.create = make<RackCompressorProcessor>;
            return row;
        }(),
        []
        {
            auto row = reserved ("CompressorRed", "RED Comp", 3, true, true, true);
            row.create = make<RedRackCompressorProcessor>;
            return row;
        }(),
        reserved ("ZVVerb", "ZV-Verb", none, false, false, false),
        plain ("VidedazirI", "VidedazirI", make<VidedazirIProcessor>),
        reserved ("Delay", "Delay", none, false, false, false),
        reserved ("DelayTS", "Delay (TS)", none, false, false, false),
        reserved ("Densica", "Densica", 5, true, true, true),
        reserved ("Tolvane", "Tolvane", 3, true, true, true),
        reserved ("Veldor", "Veldor", 3, true, false, true),
        reserved ("FerrowTape", "Ferrow Tape", 3, true, true, true),
        reserved ("Kessik", "Kessik", 3, true, true, true),
        reserved ("TesselEQ", "Tessel EQ", 3, true, false, true),
        reserved ("Optora", "Optora", 3, true, true, true),
        reserved ("Fetline", "Fetline", 3, true, true, true),
        reserved ("Snapline", "Snapline", none, false, false, false),
        reserved ("Corvel", "Corvel", 3, true, true, true),
        reserved ("Trenna", "Trenna", 3, true, true, true),
        reserved ("ChannelQuon", "Channel Quon", 3, true, false, true),
        reserved ("Skinward", "Skinward", none, false, false, false),
        reserved ("VarethEQ", "Vareth EQ", 3, true, false, true),
        reserved ("Norrick", "Norrick", 3, true, true, true),
        reserved ("Deessor", "Deessor", none, false, true, false),
        plain ("HPLP", "HPLP", make<HPLPProcessor>),
        reserved ("Gate", "Gate", none, false, true, true),
    };
    return table;
}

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
    id = id.removeCharacters (" ");

    for (const auto& row : entries())
        if (id == row.id)
            return &row;

    return nullptr;
}

std::unique_ptr<GearProcessor> GearRegistry::create (juce::String id)
{
    id = id.removeCharacters (" ");

    if (const auto* row = find (id))
    {
        if (row->isBuilt())
            if (auto module = row->create())
                return module;

        return std::make_unique<BlankFXProcessor>();
    }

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
