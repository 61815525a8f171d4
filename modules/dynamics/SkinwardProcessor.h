#pragma once

#include "dsp/SkinwardDSP.h"
#include "modules/PendingChanges.h"
#include "modules/RackModule.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace ViduZuvodari2
{

/**
    Skinward, the drum gate: a pair of channel strips (left and right) keyed by the mid of the
    input, each with its gate kernel, a mix and a level ramped over 20 ms:
    out = (1 - mix) x + mix level gate (x, key). Every setting goes to both strips; both
    hear the same key with the same settings, so the left strip's detection serves both.

    Parameter changes may come from any thread: they store the value in an atomic and mark
    the settings changed; at the start of the next block the audio thread builds the settings
    once and hands them to both strips.
*/
class SkinwardProcessor : public RackModule
{
public:
    SkinwardProcessor();

    static constexpr const char* productName = "SKINWARD";
    juce::String getProductName() const { return productName; }

    enum Parameter
    {
        transient,
        gateRelease,
        gateLinear,
        gateAttack,
        bleedRelease,
        bleedHighPass,
        bleedLowPass,
        bleed,
        bleedMix,
        bleedLinear,
        bleedShape,
        detectorHz,
        detectorQ,
        gateKey,
        bleedKey,
        threshold,
        mix,
        level,
        parameterCount
    };

    /** The kernel settings for a full set of parameter values (in the parameters' own units). */
    static ModellingDSP::ZentrivoDSP::SkinwardSettings settingsFor (
        const std::array<float, parameterCount>& values) noexcept;

    /** One channel strip: kernel, mix and level. */
    struct Strip
    {
        ModellingDSP::ZentrivoDSP::SkinwardDSP dsp;
        float mix = 1.0f;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> level { 1.0f };

        float process (float x, const ModellingDSP::ZentrivoDSP::SkinwardDSP::Detection& d) noexcept
        {
            const float l = level.getNextValue();
            return (1.0f - mix) * x + l * (float) dsp.shape ((double) x, d) * mix;
        }
    };

private:
    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void applyPendingChanges() noexcept override;
    void processModule (Context context) noexcept override;
    void moduleParameterChanged (const juce::String& id, float value) override;

    std::array<float, parameterCount> currentValues() const noexcept;

    std::array<Strip, 2> strips;
    double sampleRate = 44100.0;

    // Written by the parameter thread, read by the audio thread.
    std::array<std::atomic<float>, parameterCount> values {};
    PendingChanges pending;

    ParameterListening listening { *this };
};

} // namespace ViduZuvodari2
