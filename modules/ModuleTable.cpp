// The table of modules: the one place that knows the module classes. Adding a module is
// its own files plus its row here; the conformance suite walks this table.
#include "modules/ModuleIds.h"
#include "modules/dynamics/DeessProcessor.h"
#include "modules/dynamics/DensicaProcessor.h"
#include "modules/dynamics/FetlineProcessor.h"
#include "modules/dynamics/GateProcessor.h"
#include "modules/dynamics/KessikProcessor.h"
#include "modules/dynamics/OptoraProcessor.h"
#include "modules/dynamics/RackCompressorProcessor.h"
#include "modules/dynamics/SkinwardProcessor.h"
#include "modules/eq/GEQProcessor.h"
#include "modules/eq/QuonProcessor.h"
#include "modules/eq/TesselEQProcessor.h"
#include "modules/eq/VarethProcessor.h"
#include "modules/eq/VeldorProcessor.h"
#include "modules/eq/VidedazirIProcessor.h"
#include "modules/preamp/FerrowProcessor.h"
#include "modules/preamp/PreampProcessor.h"
#include "modules/time/RackChorusProcessor.h"
#include "modules/time/RackDelayProcessor.h"
#include "modules/time/ZVVerbProcessor.h"
#include "modules/utility/HPLPProcessor.h"
#include "modules/utility/SnaplineProcessor.h"
#include "rack/GearRegistry.h"

namespace ViduZuvodari2
{

namespace
{
    constexpr int none = GearRegistryEntry::noOversampling;

    /** What a row says about its module beyond id and name. */
    struct Offers
    {
        int maxOversampling = none;
        bool latency = false, vu = false, menu = false;
    };

    GearRegistryEntry row (const char* id, const char* name, Offers offers,
                           std::unique_ptr<GearProcessor> (*create)() = nullptr)
    {
        GearRegistryEntry entry;
        entry.id = id;
        entry.name = name;
        entry.create = create;
        entry.maxOversampling = offers.maxOversampling;
        entry.reportsLatency = offers.latency;
        entry.hasVU = offers.vu;
        entry.hasMenu = offers.menu;
        return entry;
    }

    /** A module that exists: the row builds it. */
    template <typename Module> GearRegistryEntry built (const char* id, const char* name, Offers offers = {})
    {
        return row (id, name, offers, []() -> std::unique_ptr<GearProcessor> { return std::make_unique<Module>(); });
    }

    /** A module not written yet: the id is reserved and gives the empty module, so a stored
        rack that names it still loads (with that slot empty). */
    [[maybe_unused]] GearRegistryEntry reserved (const char* id, const char* name, Offers offers = {})
    {
        return row (id, name, offers);
    }

    constexpr Offers oversampledWithVU { 3, true, true, true };
    constexpr Offers oversampled { 3, true, false, true };
} // namespace

const std::vector<GearRegistryEntry>& GearRegistry::entries()
{
    using namespace ModuleIds;

    // Ids are compared in this order.
    static const std::vector<GearRegistryEntry> table {
        built<GEQProcessor> (gEq, "G-EQ"),
        built<RackChorusProcessor> (chorus, "Chorus"),
        built<RackCompressorProcessor> (zorIzar, "ZOR Izar", oversampledWithVU),
        built<RedRackCompressorProcessor> (redComp, "RED Comp", oversampledWithVU),
        built<ZVVerbProcessor> (zvVerb, "ZV-Verb"),
        built<VidedazirIProcessor> (videdazirI, "VidedazirI"),
        built<RackDelayProcessor> (delay, "Delay"),
        built<RackDelayProcessorTS> (delayTS, "Delay (TS)"),
        built<DensicaProcessor> (densica, "Densica", { 5, true, true, true }),
        built<TolvaneProcessor> (tolvane, "Tolvane", oversampledWithVU),
        built<VeldorProcessor> (veldor, "Veldor", oversampled),
        built<FerrowProcessor> (ferrowTape, "Ferrow Tape", oversampledWithVU),
        built<KessikProcessor> (kessik, "Kessik", oversampledWithVU),
        built<TesselEQProcessor> (tesselEq, "Tessel EQ", oversampled),
        built<OptoraProcessor> (optora, "Optora", oversampledWithVU),
        built<FetlineProcessor> (fetline, "Fetline", oversampledWithVU),
        built<SnaplineProcessor> (snapline, "Snapline"),
        built<CorvelProcessor> (corvel, "Corvel", oversampledWithVU),
        built<TrennaProcessor> (trenna, "Trenna", oversampledWithVU),
        built<QuonProcessor> (channelQuon, "Channel Quon", oversampled),
        built<SkinwardProcessor> (skinward, "Skinward"),
        built<VarethProcessor> (varethEq, "Vareth EQ", oversampled),
        built<NorrickProcessor> (norrick, "Norrick", oversampledWithVU),
        built<DeessProcessor> (deessor, "Deessor", { none, false, true, false }),
        built<HPLPProcessor> (hplp, "HPLP"),
        built<GateProcessor> (gate, "Gate", { none, false, true, true }),
    };
    return table;
}

} // namespace ViduZuvodari2
