#pragma once

#include "dsp/TimeBased.h"
#include "modules/PendingChanges.h"
#include "modules/RackModule.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace ViduZuvodari2
{

/**
    Chorus: one modulated voice a channel, 14 ms behind the input, moved by an LFO that blends
    a triangle into a sine ("shape"); the right channel's LFO runs ahead by "width". Feedback
    0.12 is subtracted at the input; "eq" tilts the wet sound and "level" is the wet share.

    Parameter changes may come from any thread: they store the value in an atomic and mark it;
    the audio thread hands the marked values to the two chorus channels at its next block.
*/
class RackChorusProcessor : public RackModule
{
public:
    RackChorusProcessor();

    enum Parameter
    {
        level,
        eq,
        rate,
        depth,
        width,
        shape,
        parameterCount
    };

    /** The LFO rate in Hz for a "rate" knob value 0 … 10: 3.83 Hz at 5, 18 Hz at 10. */
    static float rateForKnob (float v) noexcept;

    static constexpr float baseDelayMs = 14.0f;
    static constexpr float feedbackAmount = 0.12f;
    static constexpr float depthScale = 25.0f;

private:
    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void applyPendingChanges() noexcept override;
    void processModule (Context context) noexcept override;
    void moduleParameterChanged (const juce::String& id, float value) override;

    void apply (std::uint32_t changes) noexcept;
    float value (Parameter p) const noexcept { return values[(size_t) p].load (std::memory_order_relaxed); }

    ModellingDSP::ZentrivoDSP::StereoProcessor<ModellingDSP::ZentrivoDSP::Chorus> chorus;

    std::array<std::atomic<float>, parameterCount> values {};
    PendingChanges pending;

    ParameterListening listening { *this };
};

} // namespace ViduZuvodari2
