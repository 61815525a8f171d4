#pragma once

#include "dsp/AnalogOversampler.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace ViduZuvodari2
{

/**
    A module's non-linear section run through the oversampler: the factor the module's
    "qxoversampling" parameter asks for, the latency it causes, the delay that stands in for
    the section while the module is off, and the "Oversampling" section of the slot menu.
*/
class OversampledSection
{
public:
    using Context = juce::dsp::ProcessContextReplacing<float>;

    /** maximumIndex is the top of the module's "qxoversampling" range (3 for 8x, 5 for 32x). */
    explicit OversampledSection (int maximumIndex)
        : oversampler (maximumIndex)
    {
    }

    /** The section's own prepare and process, at the oversampled rate. */
    template <typename Prepare, typename Process> void setSection (Prepare&& prepare, Process&& process)
    {
        oversampler.prepareFunction = std::forward<Prepare> (prepare);
        oversampler.processFunction = std::forward<Process> (process);
    }

    void prepare (const juce::dsp::ProcessSpec& spec) { oversampler.prepare (spec); }
    void process (Context context) noexcept { oversampler.process (context); }
    void processBypass (Context context) noexcept { oversampler.processBypass (context); }

    /** The value of "qxoversampling"; any thread. */
    void setRequestedIndex (float value) noexcept { oversampler.setRequestedIndex (value); }

    int getLatency() const noexcept { return oversampler.getLatency(); }
    int getMaximumIndex() const noexcept { return oversampler.getMaximumIndex(); }

    /** The menu item text of a factor index ("No Oversampling", "2x Linear Phase", ...). */
    static juce::String getItemName (int index);

    /** Menu item ids are the factor index + 1; a module's own items start here. */
    static constexpr int firstFreeMenuItemId = ModellingDSP::ZentrivoDSP::AnalogOversampler::numFactors + 1;

    /** Adds the "Oversampling" section: one item per offered factor, ticked when the parameter
        holds its index; choosing one sets the parameter through the host (with a gesture). */
    void addMenuSection (juce::PopupMenu& menu, juce::RangedAudioParameter& parameter) const;

    ModellingDSP::ZentrivoDSP::AnalogOversampler& getOversampler() noexcept { return oversampler; }

private:
    ModellingDSP::ZentrivoDSP::AnalogOversampler oversampler;
};

} // namespace ViduZuvodari2
