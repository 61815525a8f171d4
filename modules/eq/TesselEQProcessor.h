#pragma once

#include "dsp/Saturation.h"
#include "dsp/TesselEQ.h"
#include "modules/PendingChanges.h"
#include "modules/RackModule.h"

#include <array>
#include <atomic>

namespace ViduZuvodari2
{

/**
    The stepped seven-band equaliser module: the equaliser (two filter banks, the output gain
    and a DC blocker) per sample at the host rate, then a transformer stage inside the
    oversampler.

    Parameter changes may arrive on any thread: a band's or the output gain's dB goes into an
    atomic and marks it; the audio thread designs the marked bands (the gain travelling with
    its designs) and starts the output gain's 20 ms ramp at the start of its next block, so it
    is the only thread that touches the equaliser while audio runs.
*/
class TesselEQProcessor : public RackModule
{
public:
    TesselEQProcessor();

    juce::String getProductName() const { return "TESSEL EQ"; }

    static const char* parameterDocument();
    static const char* layoutDocument();

    /** The band index (in TesselEQSample::bandTable) behind a parameter id; -1 for any other id. */
    static int bandFor (const juce::String& id) noexcept;

    ModellingDSP::ZentrivoDSP::TesselEQStereo& getEqualiser() noexcept { return equaliser; }
    ModellingDSP::ZentrivoDSP::StereoTransformer& getTransformers() noexcept { return transformers; }

    static constexpr int maximumOversamplingIndex = 3;

private:
    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void processModule (Context context) noexcept override;
    void moduleParameterChanged (const juce::String& id, float value) override;
    void applyPendingChanges() noexcept override;

    static constexpr std::uint32_t outputGainFlag = 1u << ModellingDSP::ZentrivoDSP::TesselEQSample::numBands;

    ModellingDSP::ZentrivoDSP::TesselEQStereo equaliser;
    ModellingDSP::ZentrivoDSP::StereoTransformer transformers;

    // Written by the parameter thread, read by the audio thread.
    std::array<std::atomic<float>, ModellingDSP::ZentrivoDSP::TesselEQSample::numBands> bandDb {};
    std::atomic<float> outputGainDb { 0.0f };
    PendingChanges pending;

    ParameterListening listening { *this };
};

} // namespace ViduZuvodari2
