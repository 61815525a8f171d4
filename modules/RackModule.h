#pragma once

#include "modules/OversampledSection.h"
#include "rack/GearProcessor.h"
#include "rack/ParameterManager.h"

#include <atomic>
#include <memory>

namespace ViduZuvodari2
{

/**
    What every module is built from: its registry id, its name, its own parameter document
    (the slot parameters are added to it), its panel layout and what it offers the slot.
*/
struct ModuleDescription
{
    static constexpr int noOversampling = -1;

    const char* id = "";
    const char* name = "";
    juce::String parameters;              // <Parameters> with the module's own entries, "power" included
    juce::String layout;                  // the panel's <Components> document
    int maxOversampling = noOversampling; // top of "qxoversampling"; noOversampling: no oversampled section
    bool slotParameters = true;           // "qxvolume", "qxrouting", "qxsolo" (every module but one)
    bool hasVU = false;                   // the panel's meters read getVU
    const char* menuHeader = nullptr;     // section header of the module's slot menu items; null: no menu
};

/**
    The base of the rack's modules. It owns the parameters, the power switch and, when the
    module has one, the oversampled section, and it runs the steps every module shares:

    - process(): takes pending parameter changes (applyPendingChanges), then power off
      bypasses (through the oversampler's delay when there is one, so the rack stays
      time-aligned; otherwise the audio passes untouched), power on runs processModule on
      pieces no longer than the prepared block size;
    - parameterChanged(): "power" and "qxoversampling", then moduleParameterChanged;
    - prepareToPlay(): the oversampled section, then prepareModule;
    - the slot menu (the module's header, then the "Oversampling" section) and the latency.

    Every module declares `ParameterListening listening { *this };` as its last member: the
    module starts listening to its parameters once all its members exist and stops before any
    of them is destroyed, so a parameter change arriving from another thread never reaches a
    half-built or half-destroyed module.
*/
class RackModule : public GearProcessor
{
public:
    explicit RackModule (ModuleDescription description);

    const juce::String getName() const override { return description.name; }
    juce::String getGUI() override { return description.layout; }
    ZentrivoGUI::ParameterManager* getParameterManager() override { return &parameters; }

    void prepareToPlay (juce::dsp::ProcessSpec spec) final;
    void process (Context context) final;
    void parameterChanged (const juce::String& id, float value) final;

    int getLatency() override { return section != nullptr ? section->getLatency() : 0; }
    bool hasVU() override { return description.hasVU; }
    bool hasCalderwynMenu() override { return description.menuHeader != nullptr; }
    void makeCalderwynMenu (juce::PopupMenu& menu) override;

    const ModuleDescription& getDescription() const noexcept { return description; }

    /** The module's own parameter document with the slot parameters added where every stored
        rack expects them: "qxvolume", "qxrouting", "qxsolo" after the module's own entries,
        then "qxoversampling" when the module oversamples. */
    static juce::String withSlotParameters (const juce::String& ownParameters, bool slotParameters,
                                            int maxOversampling);

    /** Registers the module as listener of all its parameters for the member's lifetime. */
    class ParameterListening
    {
    public:
        explicit ParameterListening (RackModule& m)
            : module (m)
        {
            module.parameters.addListenerToAll (&module);
        }
        ~ParameterListening() { module.parameters.removeListenerFromAll (&module); }

    private:
        RackModule& module;
        JUCE_DECLARE_NON_COPYABLE (ParameterListening)
    };

protected:
    /** At the start of every block, powered or not: apply what parameter changes marked. */
    virtual void applyPendingChanges() noexcept {}

    /** The module's audio work while powered, on a piece no longer than the prepared block. */
    virtual void processModule (Context context) noexcept = 0;

    /** After the oversampled section is prepared. */
    virtual void prepareModule (const juce::dsp::ProcessSpec&) {}

    /** Every parameter change, after the base has taken "power" and "qxoversampling". */
    virtual void moduleParameterChanged (const juce::String&, float) {}

    /** Hands every parameter's current value, defaults included, to parameterChanged: a
        constructor calls it once its members exist, since a restore only announces the
        values that differ from the defaults. */
    void announceEveryParameter();

    /** The oversampled section; null for a module that does not oversample. */
    OversampledSection* getSection() noexcept { return section.get(); }

    bool isPowered() const noexcept { return power.load (std::memory_order_relaxed); }

    const ModuleDescription description;
    ZentrivoGUI::ParameterManager parameters;

private:
    std::unique_ptr<OversampledSection> section;
    std::atomic<bool> power { true };
    size_t preparedBlock = 0; // 0 until prepared: blocks go through whole
};

} // namespace ViduZuvodari2
