#pragma once

#include "dsp/Dynamics.h"
#include "dsp/Filters.h"
#include "dsp/Saturation.h"
#include "modules/AlignedDryMix.h"
#include "modules/PendingChanges.h"
#include "modules/RackModule.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace ViduZuvodari2
{

/**
    Fetline, a fast peak compressor: a fixed threshold the input knob drives the signal into,
    an output knob, five ratio buttons, attack and release knobs from 1 to 7 (7 fastest), a
    dry/wet mix, a gain-reduction VU and an input/output link that lowers the output as the
    input rises.

    Host rate: input gain, an all-pass at 1 Hz, then the oversampled section (compressor pair
    with a second envelope, the button's make-up, a high-pass and a low peak, the output gain,
    a transformer), the fixed 25x, and the blend with the dry input delayed by the
    oversampler's latency.

    Threads: parameter changes (any thread, the audio thread under automation) only store
    atomics and mark what changed; the audio thread takes the marks at its next block. A
    ratio button, attack or release change reaches the compressors as one set (the button's
    whole row with both knobs re-applied). The link sets "output" through the host on the
    message thread only: from there at once, from any other thread through a flag a timer
    takes; a restored state (module, module preset or rack) never moves it.
*/
class FetlineProcessor : public RackModule,
                         private juce::Timer
{
public:
    FetlineProcessor();
    ~FetlineProcessor() override;

    juce::String getProductName() const { return "Fetline"; }
    float getVU (int) override;
    void makeCalderwynMenu (juce::PopupMenu& menu) override;

    static const char* parameterDocument();
    static const char* layoutDocument();

    static constexpr int maximumOversamplingIndex = 3;
    static constexpr double gainRampSeconds = 0.02;
    static constexpr int numRatios = 5;
    static constexpr int linkMenuItemId = OversampledSection::firstFreeMenuItemId;

    /** One row of the ratio table: a compressor parameter and its value for each button. */
    struct RatioRow
    {
        int parameter;
        std::array<float, numRatios> values;
    };

    /** The compressor settings of the ratio buttons, in the order they are sent. */
    static const std::array<RatioRow, 23>& ratioTable();

    /** Make-up gain after the compressor, by button. */
    static constexpr std::array<float, numRatios> makeUp { 1.0f, 1.25f, 1.44f, 1.245f, 2.51f };

    /** The knob maps: attack and release in ms for a knob (1 ... 7) and a button, the
        automatic blend's ceiling for a release knob and a button. */
    static float attackMs (float knob, int ratioIndex) noexcept;
    static float releaseMs (float knob, int ratioIndex) noexcept;
    static float autoMax (float releaseKnob, int ratioIndex) noexcept;

    /** The output the link gives for an input in dB: (1 - |input / 50|) * -25. */
    static float linkedOutputDb (float inputDb) noexcept;

    /** The compressor pair (for tests and measurements). */
    ModellingDSP::ZentrivoDSP::AnalogCompressorModel& getModel() noexcept { return model; }

    /** Sends button `ratioIndex` with the knobs to a compressor pair as one set. */
    static void sendCompressorSet (ModellingDSP::ZentrivoDSP::StereoCompressorModelling& compressor, int ratioIndex,
                                   float attackKnob, float releaseKnob) noexcept;

private:
    enum Change : std::uint32_t
    {
        inputChanged = 1,
        outputChanged = 2,
        mixChanged = 4,
        compressorChanged = 8
    };

    void applyPendingChanges() noexcept override;
    void processModule (Context context) noexcept override;
    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void moduleParameterChanged (const juce::String& id, float value) override;
    void timerCallback() override;

    void applyChanges (std::uint32_t changes) noexcept;
    void processSection (Context context) noexcept;
    void setOutputThroughHost (float dB);

    ModellingDSP::ZentrivoDSP::AnalogCompressorModel model;
    ModellingDSP::ZentrivoDSP::StereoTransformer transformer;
    ModellingDSP::ZentrivoDSP::IIRCascade preCascade, postCascade;
    juce::dsp::Gain<float> inputGain, outputGain;
    AlignedDryMix dryMix;

    // Written by parameter changes (any thread), taken by the audio thread at its next block.
    std::atomic<float> inputDb { -35.0f }, outputDb { -12.0f }, mixPercent { 100.0f };
    std::atomic<float> attackKnob { 4.0f }, releaseKnob { 4.0f };
    std::atomic<int> ratioIndex { 0 };
    std::atomic<bool> link { true };
    PendingChanges pending { inputChanged | outputChanged | mixChanged | compressorChanged };

    // The link's request for the message thread.
    std::atomic<float> linkedOutput { 0.0f };
    std::atomic<bool> linkRequested { false };
    std::atomic<bool> linkArmed { false }; // false while the constructor announces the defaults

    // Audio thread.
    int runningRatio = 0;

    ParameterListening listening { *this };
};

} // namespace ViduZuvodari2
