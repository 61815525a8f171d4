#pragma once

#include "dsp/BiquadCascade.h"
#include "dsp/Filters.h"
#include "dsp/InputOutput.h"
#include "dsp/QuickSwitch.h"
#include "dsp/Saturation.h"
#include "modules/RackModule.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace ViduZuvodari2
{

/**
    Ferrow Tape: a tape machine's colour without wow or flutter. A reproduce-curve network
    chosen by the tape-speed switch ("ips": 3.75, 7.5, 15, 30 ips), the tube model inside the
    oversampler driven by "gain" and biased by "bias", an output trim and an LED that shows
    how hard the tubes are driven.

    Steps per block: input meter, the network of the speed in force, the oversampled tube
    model, output meter, trim, the speed switch's fade.

    A change of speed is hidden behind QuickSwitch: the output ramps to silence over 80 ms,
    the network changes exactly at the silent sample (the block's network run is split there)
    and starts from a cleared history, the output stays silent for the oversampler's latency
    (so none of the old network's samples still inside the oversampler is heard), then ramps
    back over 80 ms. Before the module has processed any audio, and after a state restore, the
    requested speed is taken at once, without a fade: a restored project starts on its speed.

    Threads: "ips" only stores the requested index (an atomic); the audio thread owns the
    index in force and the fade, and starts the fade when the two differ. "trim" is stored as
    an atomic dB value with a pending flag and taken at the next block; "gain" and "bias" go
    to the tube model's own hand-over. The meters publish atomics that getVU reads.
*/
class FerrowProcessor : public RackModule
{
public:
    FerrowProcessor();

    juce::String getProductName() const { return "FERROW TAPE"; }
    float getVU (int) override;
    void setStateCalled() override;

    static const char* parameterDocument();
    static const char* layoutDocument();

    static constexpr int numSpeeds = 4;
    static constexpr int defaultSpeed = 2;
    static constexpr int maximumSections = 7;
    static constexpr double trimRampSeconds = 0.02;
    static constexpr int maximumOversamplingIndex = 3;

    /** The reproduce-curve network of a speed as designed (host rate, after prepare). */
    ModellingDSP::ZentrivoDSP::IIRCascade& getNetwork (int speed) noexcept { return networks[(size_t) speed]; }

    /** One speed's network alone on a block, as process runs it (for tests). */
    void processNetwork (int speed, Context context) noexcept { running[(size_t) speed].process (context); }

    ModellingDSP::ZentrivoDSP::AnalogPreamp& getPreamp() noexcept { return preamp; }

    /** The speed in force (audio thread's view; for tests between blocks). */
    int getSpeedInForce() const noexcept { return currentIndex; }

    /** The samples of silence held at the bottom of a speed change: the oversampler's
        latency, rounded up to whole samples. */
    int getSwitchHoldSamples() noexcept;

    /** The speed switch's ramp length at the prepared rate. */
    int getSwitchSteps() const noexcept { return speedSwitch.getStepsPerRamp(); }

private:
    void applyPendingChanges() noexcept override;
    void processModule (Context context) noexcept override;
    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void moduleParameterChanged (const juce::String& id, float value) override;

    /** Runs the network in force on samples [from, to) of the block. */
    void runNetwork (juce::dsp::AudioBlock<float>& block, size_t from, size_t to) noexcept;

    /** The audio thread changes the network in force: the incoming one starts from silence. */
    void changeNetwork (int index) noexcept;

    std::array<ModellingDSP::ZentrivoDSP::IIRCascade, numSpeeds> networks;

    // The designs run as pipelined cascades of direct-form sections on both channels
    // (disabled filters are identity sections and skipped). Designed in prepare.
    std::array<ModellingDSP::ZentrivoDSP::StereoBiquadCascade<maximumSections>, numSpeeds> running;

    ModellingDSP::ZentrivoDSP::LEDMeter inputMeter, outputMeter;
    ModellingDSP::ZentrivoDSP::AnalogPreamp preamp;
    juce::dsp::Gain<float> trimGain;
    ModellingDSP::ZentrivoDSP::QuickSwitch speedSwitch;

    // Audio thread (and prepare, which never runs beside it).
    int currentIndex = defaultSpeed;
    bool started = false; // false until the first block after prepare: the request is taken at once

    // Any thread.
    std::atomic<int> requestedIndex { defaultSpeed };
    std::atomic<bool> takeRequestAtOnce { false };
    std::atomic<float> trimDb { 0.0f };
    std::atomic<bool> trimPending { false };

    ParameterListening listening { *this };
};

} // namespace ViduZuvodari2
