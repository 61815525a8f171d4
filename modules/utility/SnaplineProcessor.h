#pragma once

#include "dsp/TransientDSP.h"
#include "modules/PendingChanges.h"
#include "modules/RackModule.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace ViduZuvodari2
{

/** Everything a Snapline strip runs with, in the units the DSP takes; built on the audio
    thread from the parameters' values and handed to both strips whole. */
struct SnaplineSettings
{
    struct Stage
    {
        double amount = 0.0; // -1 … 1
        double time = 0.8;   // envelope B, ms
        double shape = 1.0;  // exponent of the gain
        bool double2x = false;
        double highPass = 22.0, lowPass = 22000.0;
    };

    Stage attack, sustain { 0.0, ModellingDSP::ZentrivoDSP::TransientDSP::sustainFastTime };
    bool clip = true;
    float mix = 1.0f;   // 0 … 1
    float level = 1.0f; // linear gain
};

/** The knob-to-DSP maps: the skewed ranges of the times and shapes, read at v / 10. */
struct SnaplineRanges
{
    static double attackTime (float knob) noexcept;
    static double sustainTime (float knob) noexcept;
    static double attackShape (float knob) noexcept;  // 1 / (0.6 … 1.999 centred on 1 at knob / 10)
    static double sustainShape (float knob) noexcept; // the same range for the sustain stage
};

/**
    One channel of Snapline: the attack stage (keyed by the input), the sustain stage (keyed
    by the same input, shaping what the attack stage gives), the clipper, then level and mix
    ramped over 20 ms: out = (1 - mix) x + mix level clip (sustain (attack (x))).
*/
class SnaplineMono
{
public:
    static constexpr double rampSeconds = 0.02;

    SnaplineMono();

    /** Resets the stages at the rate; level and mix jump to the settings' values. */
    void prepare (double sampleRate, const SnaplineSettings& settings) noexcept;

    /** Takes the settings; the band filters are redesigned only when `bands` says so. Level
        and mix ramp to their new values. */
    void apply (const SnaplineSettings& settings, bool bands) noexcept;

    float process (float x) noexcept
    {
        // The attack stage is keyed by its own input; the sustain stage by the same input,
        // which is the attack band itself while both bands are alike.
        const double band = attack.filterBand (x);
        const double shaped = attack.shapeBand (x, band, band);
        double y = sharedKey ? sustain.processWithFilteredKey (shaped, band) : sustain.process (shaped, x);
        if (clip)
            y = juce::jlimit (-1.0, 1.0, y);
        const float m = mix.getNextValue();
        const float l = level.getNextValue();
        return (1.0f - m) * x + m * l * (float) y;
    }

    ModellingDSP::ZentrivoDSP::TransientDSP attack { ModellingDSP::ZentrivoDSP::TransientDSP::attackFastTime },
        sustain { ModellingDSP::ZentrivoDSP::TransientDSP::sustainFastTime };
    bool clip = true;
    bool sharedKey = true; // the sustain key is the attack band (both bands alike)
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mix { 1.0f }, level { 1.0f };

private:
    void applyStages (const SnaplineSettings& settings, bool bands) noexcept;
};

/** Left and right strips; every setting goes to both. A one-channel block runs the left. */
class SnaplineStereo
{
public:
    void prepare (double sampleRate, const SnaplineSettings& settings) noexcept;
    void apply (const SnaplineSettings& settings, bool bands) noexcept;
    void process (juce::dsp::AudioBlock<float>& block) noexcept;

    SnaplineMono left, right;
};

/**
    Snapline, the two-stage transient shaper: an attack stage that lifts or softens onsets
    and a sustain stage that lifts or shortens tails, each on its own band, then a clipper,
    a level and a mix. It has "power" but none of the slot's mixing parameters.

    Parameter changes may come from any thread: they store the value in an atomic and mark
    what changed; at the start of the next block the audio thread reads the values once,
    builds the settings and hands them to both strips.
*/
class SnaplineProcessor : public RackModule
{
public:
    SnaplineProcessor();

    static constexpr const char* productName = "SNAPLINE";
    juce::String getProductName() const { return productName; }

    enum Parameter
    {
        attackAmount,
        attackTime,
        attackShape,
        attackHighPass,
        attackLowPass,
        attack2x,
        sustainAmount,
        sustainTime,
        sustainShape,
        sustainHighPass,
        sustainLowPass,
        sustain2x,
        clip,
        mix,
        level,
        parameterCount
    };

    /** The settings for a full set of parameter values (in the parameters' own units). */
    static SnaplineSettings settingsFor (const std::array<float, parameterCount>& values) noexcept;

private:
    enum Pending : std::uint32_t
    {
        settingsChanged = 1u << 0,
        bandsChanged = 1u << 1
    };

    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void applyPendingChanges() noexcept override;
    void processModule (Context context) noexcept override;
    void moduleParameterChanged (const juce::String& id, float value) override;

    SnaplineSettings currentSettings() const noexcept;

    SnaplineStereo strips;
    double sampleRate = 44100.0;

    // Written by the parameter thread, read by the audio thread.
    std::array<std::atomic<float>, parameterCount> values {};
    PendingChanges pending;

    ParameterListening listening { *this };
};

} // namespace ViduZuvodari2
