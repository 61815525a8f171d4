#pragma once

#include "dsp/Dynamics.h"
#include "dsp/InputOutput.h"
#include "modules/LevelAndMix.h"
#include "modules/PendingChanges.h"
#include "modules/RackModule.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace ViduZuvodari2
{

/**
    Deessor: a compressor pair keyed by the band-passed mid of the input, so only the band
    around "hz" sets the gain reduction, which then applies to the whole signal. Key listen
    plays the band-passed key instead. Input and output meters drive the reduction needle.

    Parameter changes may come from any thread: they store the value in an atomic and mark
    what changed; the audio thread applies the marks at the start of its next block.
*/
class DeessProcessor : public RackModule
{
public:
    DeessProcessor();

    float getVU (int) override;

    /** The needle for input and output block peaks: 1 - √(0.6 out / in) clamped, 0 for a
        silent input. */
    static float needleFor (float inputPeak, float outputPeak) noexcept;

    enum Parameter
    {
        threshold,
        ratio,
        hz,
        q,
        key,
        level,
        mix,
        parameterCount
    };

    static constexpr float defaultRatio = 8.0f;
    static constexpr double levelRampSeconds = 0.02;

private:
    enum Pending : std::uint32_t
    {
        thresholdChanged = 1u << 0,
        ratioChanged = 1u << 1,
        keyFiltersChanged = 1u << 2,
        levelChanged = 1u << 3,
        mixChanged = 1u << 4,
        everything = 0x1fu
    };

    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void applyPendingChanges() noexcept override;
    void processModule (Context context) noexcept override;
    void moduleParameterChanged (const juce::String& id, float value) override;

    void apply (std::uint32_t changes) noexcept;
    float value (Parameter p) const noexcept { return values[(size_t) p].load (std::memory_order_relaxed); }

    ModellingDSP::ZentrivoDSP::StereoCompressorModelling compressor;
    std::array<ModellingDSP::ZentrivoDSP::RBJFilterSample, 2> keyFilters;
    LevelAndMix output { levelRampSeconds };
    juce::AudioBuffer<float> keyBuffer;
    ModellingDSP::ZentrivoDSP::LEDMeter inputMeter, outputMeter;
    double sampleRate = 44100.0;

    // Written by the parameter thread, read by the audio thread.
    std::array<std::atomic<float>, parameterCount> values {};
    PendingChanges pending;

    ParameterListening listening { *this };
};

} // namespace ViduZuvodari2
