#pragma once

#include "dsp/Saturation.h"
#include "dsp/VarethEQ.h"
#include "modules/PendingChanges.h"
#include "modules/RackModule.h"

#include <array>
#include <atomic>

namespace ViduZuvodari2
{

/**
    The four-band passive-style equaliser module: the equaliser per sample at the host rate,
    then a transformer stage inside the oversampler.

    Parameter changes may arrive on any thread: each band's five values go into atomics and
    mark the band; the audio thread hands a marked band's values to both channels (redesigning
    where a frequency or a gain sign changed) at the start of its next block, and the
    equaliser reads positions, signs and switches once per block, so it is the only thread
    that touches the filters while audio runs.
*/
class VarethProcessor : public RackModule
{
public:
    VarethProcessor();

    juce::String getProductName() const { return "VARETH EQ"; }

    static const char* parameterDocument();
    static const char* layoutDocument();

    static constexpr int numBands = ModellingDSP::ZentrivoDSP::VarethEQMono::numBands;
    static constexpr int maximumOversamplingIndex = 3;

    /** A band's frequency factor from its knob value in Hz (single precision; the value is
        kept within the knob's range, non-finite gives the default). */
    static float frequencyFactor (int bandIndex, float knobHz) noexcept;

    ModellingDSP::ZentrivoDSP::VarethEQStereo& getEqualiser() noexcept { return equaliser; }
    ModellingDSP::ZentrivoDSP::StereoTransformer& getTransformers() noexcept { return transformers; }

private:
    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void processModule (Context context) noexcept override;
    void moduleParameterChanged (const juce::String& id, float value) override;
    void applyPendingChanges() noexcept override;

    /** Band b's values to both channels; the frequency redesigns only when its factor moved
        (or with `redesign`), the gain only when its sign flips. */
    void applyBand (int band, bool redesign) noexcept;

    struct BandValues
    {
        std::atomic<float> gain { 0.0f }, bandwidth { 50.0f }, frequency { 150.0f };
        std::atomic<bool> shelf { true }, enabled { true };
    };

    ModellingDSP::ZentrivoDSP::VarethEQStereo equaliser;
    ModellingDSP::ZentrivoDSP::StereoTransformer transformers;

    // Written by the parameter thread, read by the audio thread.
    std::array<BandValues, numBands> values;
    PendingChanges pending;
    std::array<float, numBands> appliedFactor {}; // audio thread (or prepare)

    ParameterListening listening { *this };
};

} // namespace ViduZuvodari2
