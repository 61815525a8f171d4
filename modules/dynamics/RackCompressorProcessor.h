#pragma once

#include "dsp/AnalogOversampler.h"
#include "dsp/Dynamics.h"
#include "modules/RackModule.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace ViduZuvodari2
{

/**
    The rack compressor family: one compressor unit (pre-emphasis, linked stereo compressor
    pair, de-emphasis) run inside the oversampler, then an output level smoothed over 0.2 s.
    "ZOR Izar" follows the detector level in the linear domain (model 0); "RED Comp" smooths
    the gain change in dB (model 1). Everything else is shared.

    Threads: parameter changes may arrive on any thread. Compressor settings go to the
    compressor unit, which hands them to the audio thread whole; the oversampling request,
    the power and the level are atomics the audio thread reads at its next block. getVU reads
    the compressor's atomic gain reduction.
*/
class RackCompressorProcessor : public RackModule
{
public:
    RackCompressorProcessor();

    float getVU (int) override;

    /** The needle position for a gain reduction r (0 none, 1 full): 0.7 at rest, falling to
        0.1 at 20 dB of reduction or more. */
    static float needleForGainReduction (float r) noexcept;

    static const char* parameterDocument();
    static juce::String layoutDocument (const char* backgroundImage);

    static constexpr double levelRampSeconds = 0.2;
    static constexpr int maximumOversamplingIndex = 3;

protected:
    /** What sets the members of the family apart. */
    struct Flavour
    {
        const char* id;
        const char* name;
        const char* menuHeader;
        const char* background;
        int model;
    };

    explicit RackCompressorProcessor (const Flavour& flavour);

private:
    void applyPendingChanges() noexcept override;
    void processModule (Context context) noexcept override;
    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void moduleParameterChanged (const juce::String& id, float value) override;

    ModellingDSP::ZentrivoDSP::AnalogCompressorModel model;
    juce::dsp::Gain<float> level;

    // Written by the parameter thread, read by the audio thread.
    std::atomic<float> levelDb { 0.0f };
    std::atomic<bool> levelPending { false };

    ParameterListening listening { *this };
};

/** The same compressor with the log-domain detector. */
class RedRackCompressorProcessor : public RackCompressorProcessor
{
public:
    RedRackCompressorProcessor();
};

} // namespace ViduZuvodari2
