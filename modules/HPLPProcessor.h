#pragma once

#include "dsp/Filters.h"
#include "rack/GearProcessor.h"
#include "rack/ParameterManager.h"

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
    next block. Blocks longer than the prepared maximum are processed in pieces, and the
    mixer always receives exactly the piece being processed.
*/
class HPLPProcessor : public GearProcessor
{
public:
    HPLPProcessor();
    ~HPLPProcessor() override;

    const juce::String getName() const override { return "HPLP"; }
    juce::String getGUI() override;
    ZentrivoGUI::ParameterManager* getParameterManager() override { return &parameters; }

    void prepareToPlay (juce::dsp::ProcessSpec spec) override;
    void process (Context context) override;
    void parameterChanged (const juce::String& id, float value) override;

    static const char* parameterDocument();
    static const char* layoutDocument();

    static constexpr double levelRampSeconds = 0.02;

private:
    enum Pending : std::uint32_t
    {
        highPassDesign = 1u << 0,
        lowPassDesign = 1u << 1,
        levelTarget = 1u << 2,
        mixTarget = 1u << 3,
        everything = highPassDesign | lowPassDesign | levelTarget | mixTarget
    };

    void applyPending() noexcept;
    void designHighPass() noexcept;
    void designLowPass() noexcept;
    void processPiece (juce::dsp::AudioBlock<float> block) noexcept;

    ModellingDSP::ZentrivoDSP::RBJFilterSample highPassLeft, highPassRight, lowPassLeft, lowPassRight;
    juce::dsp::Gain<float> level;
    juce::dsp::DryWetMixer<float> mixer;
    juce::AudioBuffer<float> dryBuffer;
    double sampleRate = 44100.0;

    // Written by the parameter thread, read by the audio thread.
    std::atomic<bool> power { true }, highPassOn { true }, lowPassOn { true };
    std::atomic<float> highPassFrequency { 22.0f }, highPassQ { 0.7f };
    std::atomic<float> lowPassFrequency { 22000.0f }, lowPassQ { 0.7f };
    std::atomic<float> levelDb { 0.0f }, mixPercent { 100.0f };
    std::atomic<std::uint32_t> pending { 0 };

    ZentrivoGUI::ParameterManager parameters;
};

} // namespace ViduZuvodari2
