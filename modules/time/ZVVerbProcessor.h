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
    ZV-Verb: a plate-style stereo reverb with predelay (0 … 300 ms), decay, size, a wet tone
    tilt, wet high- and low-pass filters, a skewed dry/wet blend and stereo width.

    "level", "pol1", "pol2", "pol3", "dn", "df" and "bf" are stored and automatable but change
    nothing. Parameter changes may come from any thread: they store the value in an atomic and
    mark it; the audio thread hands the marked values to the reverb at its next block, so only
    the audio thread moves its ramps, lengths and indices.
*/
class ZVVerbProcessor : public RackModule
{
public:
    ZVVerbProcessor();

    enum Parameter
    {
        predelay,
        decay,
        tone,
        size,
        highPass,
        lowPass,
        blend,
        width,
        parameterCount
    };

    /** The reverb's mix (0 … 1) for a "blend" percentage: 50 % gives 0.1. */
    static float mixForBlend (float percent) noexcept;

    /** The tank size (0.1 … 1) for a "size" percentage. */
    static float sizeForPercent (float percent) noexcept;

    static constexpr float decayScale = 0.9f;
    static constexpr double sizeRampSeconds = 0.2;

    const ModellingDSP::Dverb<float>& getReverb() const noexcept { return reverb; }

private:
    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void applyPendingChanges() noexcept override;
    void processModule (Context context) noexcept override;
    void moduleParameterChanged (const juce::String& id, float value) override;

    void apply (std::uint32_t changes) noexcept;
    float value (Parameter p) const noexcept { return values[(size_t) p].load (std::memory_order_relaxed); }

    ModellingDSP::Dverb<float> reverb;

    std::array<std::atomic<float>, parameterCount> values {};
    PendingChanges pending;

    ParameterListening listening { *this };
};

} // namespace ViduZuvodari2
