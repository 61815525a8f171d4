#pragma once

#include "dsp/AnalogOversampler.h"
#include "dsp/BiquadCascade.h"
#include "dsp/Dynamics.h"
#include "dsp/Filters.h"
#include "dsp/Saturation.h"
#include "modules/RackModule.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace ViduZuvodari2
{

/**
    Kessik: a one-knob compressor coloured by a transformer. Inside the oversampler: the
    compressor unit (pre-emphasis of -3 dB at 80 Hz and -8 dB above 7.58 kHz, the linked peak
    compressor pair with its dry/wet mix, de-emphasis), the output gain and the transformer
    pair. At the host rate: a DC blocker per channel.

    The "compression" knob (1 ... 24) maps onto the ratio along c = ((v - 1) / 23)^0.78351486,
    ratio c * 23 + 1, handed to the compressor negated so that the top of the knob reaches the
    steeper limiting curve (4.5 on the knob gives 6.2611:1, 24 gives 24:1 with slope -1.092).
    Every parameter's value is applied once in the constructor, so that mapping holds from the
    first sample, and a project saved at the defaults sounds as a fresh module does.

    The mix stays inside the compressor, inside the oversampled section: dry and wet share the
    oversampler's latency.

    Threads: parameter changes may arrive on any thread. Compressor settings go to the
    compressor unit, which hands them to the audio thread whole; "output" is stored as an
    atomic dB value with a pending flag that the audio thread takes at its next block (it owns
    the ramp). getVU reads the compressor's atomic gain reduction.
*/
class KessikProcessor : public RackModule
{
public:
    KessikProcessor();

    juce::String getProductName() const { return "Kessik"; }
    float getVU (int) override;

    static const char* parameterDocument();
    static const char* layoutDocument();

    /** The compressor ratio a "compression" knob value gives, negated as the compressor takes it. */
    static float ratioForCompression (float knob) noexcept;

    static constexpr double outputRampSeconds = 0.02;
    static constexpr float dcBlockerTime = 5.0f;
    static constexpr int maximumOversamplingIndex = 3;

    // For tests, between blocks.
    ModellingDSP::ZentrivoDSP::AnalogCompressorModel& getModel() noexcept { return model; }
    juce::dsp::Gain<float>& getOutputGain() noexcept { return outputGain; }
    ModellingDSP::ZentrivoDSP::StereoTransformer& getTransformers() noexcept { return transformers; }
    using Emphasis = ModellingDSP::ZentrivoDSP::StereoBiquadCascade<2>;
    Emphasis& getPreEmphasis() noexcept { return preEmphasis; }
    Emphasis& getDeEmphasis() noexcept { return deEmphasis; }
    ModellingDSP::ZentrivoDSP::StereoProcessor<ModellingDSP::ZentrivoDSP::DCBlocker>& getDCBlockers() noexcept
    {
        return dcBlockers;
    }

private:
    void applyPendingChanges() noexcept override;
    void processModule (Context context) noexcept override;
    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void moduleParameterChanged (const juce::String& id, float value) override;

    /** At the oversampled rate: the compressor unit, the output gain, the transformers. */
    void prepareSection (const juce::dsp::ProcessSpec& spec);
    void processSection (Context context) noexcept;

    juce::dsp::Gain<float> outputGain;
    ModellingDSP::ZentrivoDSP::StereoProcessor<ModellingDSP::ZentrivoDSP::DCBlocker> dcBlockers;
    ModellingDSP::ZentrivoDSP::AnalogCompressorModel model;
    ModellingDSP::ZentrivoDSP::StereoTransformer transformers;

    // The compressor unit's emphasis bands that do something (80 Hz and the shelf), as
    // designed by its equalisers at the running rate, run on both channels at once. The
    // 600 Hz and 4 kHz bands are fixed at 0 dB: identities, left out.
    Emphasis preEmphasis, deEmphasis;

    // Built once, so that a knob's change hands the compressor its id without allocating.
    const juce::String ratioId { "ratio" };

    // Written by the parameter thread, read by the audio thread.
    std::atomic<float> outputDb { 0.0f };
    std::atomic<bool> outputPending { false };

    ParameterListening listening { *this };
};

} // namespace ViduZuvodari2
