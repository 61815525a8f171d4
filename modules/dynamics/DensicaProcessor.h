#pragma once

#include "dsp/BiquadCascade.h"
#include "dsp/DryWetMix.h"
#include "dsp/Dynamics.h"
#include "dsp/Filters.h"
#include "dsp/Saturation.h"
#include "modules/PendingChanges.h"
#include "modules/RackModule.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cmath>

namespace ViduZuvodari2
{

/**
    Densica, a colour compressor: seven ratio positions, a detector switch whose bits add a
    key high-pass, a key presence peak and a stereo-linked key, an output character switch
    (low cut, atan or tanh saturation), three clip modes, a 1:1 mode that keeps the colour
    without the gain reduction, a programme-dependent release, a mix knob and an 11-step LED
    meter.

    The whole chain, input gain and dry/wet blend included, runs inside the oversampler (up
    to 32x): dry copy, input gain, key copy and key processing, tone cascade, the compressor
    pair keyed by the key block (or x 0.22 in 1:1), make-up, output gain, low cut, transformer,
    clip modes and characters, x 0.26, blend.

    Threads: parameter changes (any thread) only store atomics and mark what changed; the
    audio thread takes the marks at its next block. A ratio, attack or release change reaches
    the compressors as one set. The dry and key buffers are sized in prepareToPlay for the
    largest factor; a factor change on the audio thread only re-tunes and resets.
*/
class DensicaProcessor : public RackModule
{
public:
    DensicaProcessor();

    juce::String getProductName() const { return "DENSICA"; }
    float getVU (int) override;
    void makeCalderwynMenu (juce::PopupMenu& menu) override;
    void specialConvertSlider (juce::Slider* slider) override;

    static const char* parameterDocument();
    static const char* layoutDocument();

    static constexpr int maximumOversamplingIndex = 5;
    static constexpr int maximumFactor = 1 << maximumOversamplingIndex;
    static constexpr double gainRampSeconds = 0.02;
    static constexpr int numRatios = 7;
    static constexpr int clipMenuItemId = OversampledSection::firstFreeMenuItemId; // + clip mode
    static constexpr int oneToOneMenuItemId = clipMenuItemId + 3;
    static constexpr int filterMenuItemId = clipMenuItemId + 4;

    /** Make-up factor after the compressor, by ratio index. */
    static constexpr std::array<float, numRatios> makeUp { 0.56f, 0.6f, 0.8f, 1.0f, 1.0f, 1.2f, 2.7f };

    /** The knob maps (knob 0 ... 10). */
    static float inputDb (float knob) noexcept;
    static float outputDb (float knob) noexcept;
    static float releaseMs (float knob) noexcept;
    static float attackMs (float knob) noexcept;
    static float feedbackGain (float attackKnob) noexcept;

    /** Sends ratio `ratioIndex` with the attack and release knobs to a pair as one set. */
    static void sendCompressorSet (ModellingDSP::ZentrivoDSP::StereoCompressorModelling& compressor, int ratioIndex,
                                   float attackKnob, float releaseKnob) noexcept;

    /** The LED meter's reading (0, 1/11 ... 10/11) for a metered gain reduction (0 none,
        1 full) at a ratio index. */
    static float ledForGainReduction (float gainReduction, int ratioIndex) noexcept;

    /** The two switches the panel's hot spots drive. */
    enum class HotSpotSwitch
    {
        detector,
        audio
    };

    /** The value a click on hot spot `spot` gives a switch holding `value`. */
    static int valueAfterClick (HotSpotSwitch which, int value, int spot) noexcept;

    /** The hot-spot rectangles of a switch, in layout units. */
    static const char* hotSpotRects (HotSpotSwitch which) noexcept;

    /** The output characters (per sample). */
    static float atanCharacter (float x) noexcept { return 0.3f * x + std::atan (0.65f * x) / 0.52f; }
    static float tanhCharacter (float x) noexcept { return 0.3f * x + std::tanh (0.91f * x) / 0.728f; }

    // For tests and measurements, between blocks.
    ModellingDSP::ZentrivoDSP::AnalogCompressorModel& getModel() noexcept { return model; }
    int getRunningRatio() const noexcept { return runningRatio; }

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

    void applyChanges (std::uint32_t changes) noexcept;
    void prepareSection (const juce::dsp::ProcessSpec& spec) noexcept;
    void processSection (Context context) noexcept;
    void processKey (juce::dsp::AudioBlock<float>& key, int detectorBits) noexcept;
    void setThroughHost (const juce::String& id, float value);

    ModellingDSP::ZentrivoDSP::AnalogCompressorModel model;
    ModellingDSP::ZentrivoDSP::StereoTransformer transformer;

    // The compressor unit's one working emphasis band (-6 dB at 4 kHz, and its inverse), as its
    // equalisers design it at the running rate, on both channels at once; the other bands are
    // at 0 dB: identities, left out.
    ModellingDSP::ZentrivoDSP::StereoBiquadCascade<2> preEmphasis, deEmphasis;
    ModellingDSP::ZentrivoDSP::IIRCascade lowCutCascade, toneCascade;
    std::array<ModellingDSP::ZentrivoDSP::RBJFilterSample, 4> keyFilters; // high-pass L, R; peak L, R
    juce::dsp::Gain<float> inputGain, outputGain;
    ModellingDSP::ZentrivoDSP::DryWetMix mixer;
    juce::AudioBuffer<float> dryBuffer, keyBuffer; // sized in prepareToPlay for the largest factor

    // Written by parameter changes (any thread), read or taken by the audio thread.
    std::atomic<float> inputKnob { 5.0f }, outputKnob { 6.0f }, mixPercent { 100.0f };
    std::atomic<float> attackKnob { 5.0f }, releaseKnob { 5.0f };
    std::atomic<int> ratioIndex { 3 }, detector { 0 }, audio { 0 }, clip { 0 };
    std::atomic<bool> filter { true }, is1to1 { false };
    PendingChanges pending { inputChanged | outputChanged | mixChanged | compressorChanged };

    // Audio thread.
    int runningRatio = 3;

    ParameterListening listening { *this };
};

} // namespace ViduZuvodari2
