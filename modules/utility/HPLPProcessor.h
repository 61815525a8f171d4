#pragma once

#include "dsp/Filters.h"
#include "modules/PendingChanges.h"
#include "modules/RackModule.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>

namespace ViduZuvodari2
{

/**
    A 12 dB/oct high-pass and a 12 dB/oct low-pass (cookbook biquads, per sample in double),
    an output level and a dry/wet mix of the unfiltered input with the filtered, levelled
    signal.

    Parameter changes may arrive on any thread: they store the value and raise a flag; the
    audio thread applies them (filter designs, level and mix targets) at the start of its
    next block. The mixer always receives exactly the piece being processed.
*/
class HPLPProcessor : public RackModule
{
public:
    HPLPProcessor();

    static constexpr double levelRampSeconds = 0.02;

private:
    enum Pending : std::uint32_t
    {
        highPassDesign = 1u << 0,
        lowPassDesign = 1u << 1,
        levelTarget = 1u << 2,
        mixTarget = 1u << 3
    };

    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void applyPendingChanges() noexcept override;
    void processModule (Context context) noexcept override;
    void moduleParameterChanged (const juce::String& id, float value) override;

    void designHighPass() noexcept;
    void designLowPass() noexcept;

    ModellingDSP::ZentrivoDSP::RBJFilterSample highPassLeft, highPassRight, lowPassLeft, lowPassRight;
    juce::dsp::Gain<float> level;
    juce::dsp::DryWetMixer<float> mixer;
    juce::AudioBuffer<float> dryBuffer;
    double sampleRate = 44100.0;

    // Written by the parameter thread, read by the audio thread.
    std::atomic<bool> highPassOn { true }, lowPassOn { true };
    std::atomic<float> highPassFrequency { 22.0f }, highPassQ { 0.7f };
    std::atomic<float> lowPassFrequency { 22000.0f }, lowPassQ { 0.7f };
    std::atomic<float> levelDb { 0.0f }, mixPercent { 100.0f };
    PendingChanges pending;

    ParameterListening listening { *this };
};

} // namespace ViduZuvodari2
