#pragma once

#include "dsp/Dynamics.h"
#include "dsp/Filters.h"
#include "dsp/Saturation.h"
#include "modules/AlignedDryMix.h"
#include "modules/PendingChanges.h"
#include "modules/RackModule.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace ViduZuvodari2
{

/**
    Optora, a programme-dependent levelling amplifier: a peak-reduction knob (the threshold),
    a gain knob (make-up), a compress/limit switch, a dry/wet mix and a gain-reduction VU.

    In the oversampled section: the compressor pair (slow RMS detector blended with a slower
    second envelope, release cast, output and classic feedback), a low and a high shelf, the
    fixed 66x, the make-up gain and a tube preamp. The dry input is delayed by the
    oversampler's latency before the blend.

    Threads: parameter changes store atomics and mark what changed; the audio thread takes
    the marks at its next block, and the threshold, ratio and knee reach the compressors as
    one set.
*/
class OptoraProcessor : public RackModule
{
public:
    OptoraProcessor();

    juce::String getProductName() const { return "Optora"; }
    float getVU (int) override;

    static const char* parameterDocument();
    static const char* layoutDocument();

    static constexpr int maximumOversamplingIndex = 3;
    static constexpr double gainRampSeconds = 0.02;
    static constexpr float fixedGain = 66.0f;

    /** The knob maps: threshold in dB for "peakreduction" (0 ... 100) and the make-up gain
        (linear, 0 is mute) for "gain" (0 ... 100). */
    static float thresholdDb (float peakReduction) noexcept;
    static float makeUpGain (float gainKnob) noexcept;

    /** The compressor pair and the preamp (for tests and measurements). */
    ModellingDSP::ZentrivoDSP::AnalogCompressorModel& getModel() noexcept { return model; }
    ModellingDSP::ZentrivoDSP::AnalogPreamp& getPreamp() noexcept { return preamp; }

    /** Sends the knob's threshold and the switch's ratio and knee to a pair as one set. */
    static void sendCompressorSet (ModellingDSP::ZentrivoDSP::StereoCompressorModelling& compressor,
                                   float peakReduction, bool limit) noexcept;

private:
    enum Change : std::uint32_t
    {
        gainChanged = 1,
        mixChanged = 2,
        compressorChanged = 4
    };

    void applyPendingChanges() noexcept override;
    void processModule (Context context) noexcept override;
    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void moduleParameterChanged (const juce::String& id, float value) override;

    void applyChanges (std::uint32_t changes) noexcept;
    void processSection (Context context) noexcept;

    ModellingDSP::ZentrivoDSP::AnalogCompressorModel model;
    ModellingDSP::ZentrivoDSP::AnalogPreamp preamp;
    ModellingDSP::ZentrivoDSP::IIRCascade toneCascade;
    juce::dsp::Gain<float> makeupGain;
    AlignedDryMix dryMix;

    // Written by parameter changes (any thread), taken by the audio thread at its next block.
    std::atomic<float> peakReduction { 50.0f }, gainKnob { 30.0f }, mixPercent { 100.0f };
    std::atomic<bool> limit { false };
    PendingChanges pending { gainChanged | mixChanged | compressorChanged };

    ParameterListening listening { *this };
};

} // namespace ViduZuvodari2
