#pragma once

#include "dsp/FilterKernels.h"
#include "dsp/Filters.h"
#include "dsp/Saturation.h"
#include "modules/RackModule.h"

#include <array>
#include <atomic>

namespace ViduZuvodari2
{

/**
    One channel of the passive equaliser: a low boost shelf and a low cut shelf on one
    switched frequency, a high peak boost with a bandwidth knob on a second switched frequency,
    a high shelf attenuation on a third and a fixed gentle output shelf. Every knob drives
    table-interpolated filter settings, so boost and cut interact as in the measured unit.

    Threads: the knob setters store atomics and may run on any thread; calc() and reset()
    design on one thread at a time (the module calls calc() from the audio thread at a block
    boundary, reset() from prepare) and publish the five designs together with the
    high-boost amount as one set. The audio thread takes the newest set in beginBlock(), so
    a block never runs a new high-boost amount with an old peak design, nor a new boost shelf
    with an old cut shelf. Designing neither allocates nor locks.
*/
class VeldorLowBand
{
public:
    static constexpr int tableSize = 11;
    using Table = std::array<float, tableSize>;

    static const Table lowBoostFrequency, lowBoostQ, lowBoostGain;
    static const Table lowCutFrequency, lowCutQ, lowCutGain;
    static const std::array<float, 4> lowFrequencyFactor;   // "cps"
    static const std::array<float, 7> highFrequency;        // "kcs", Hz
    static const std::array<float, 3> attenuationFrequency; // "as", Hz

    enum Knob
    {
        lowBoost,
        lowCut,
        bandwidth,
        highBoost,
        highCut,
        numKnobs
    };

    enum Switch
    {
        lowFrequencyIndex,  // "cps"
        highFrequencyIndex, // "kcs"
        attenuationIndex,   // "as"
        numSwitches
    };

    static constexpr int numFilters = 5; // F0 low boost, F1 low cut, F2 high boost, F3 attenuation, F4 output

    /** Table lookup for v in 0 ... 1: linear between neighbouring entries, the first entry
        below 0 and the last from the end on. */
    template <size_t N> static float interp (const std::array<float, N>& table, float v) noexcept
    {
        const float p = v * (float) (N - 1);
        if (! (p >= 0.0f)) // also NaN
            return table[0];
        const int i = (int) p;
        if (i >= (int) N - 1)
            return table[N - 1];
        const float t = p - (float) i;
        return (1.0f - t) * table[(size_t) i] + t * table[(size_t) i + 1];
    }

    /** A switch position clamped into its table. */
    template <size_t N> static float entry (const std::array<float, N>& table, int index) noexcept
    {
        return table[(size_t) juce::jlimit (0, (int) N - 1, index)];
    }

    VeldorLowBand() noexcept;

    // Any thread.
    /** A knob's value 0 ... 1; anything else is clamped into it, and a value that is not a
        number reads 0. */
    void setKnob (Knob knob, float value01) noexcept
    {
        knobs[knob].store (value01 >= 0.0f ? juce::jmin (value01, 1.0f) : 0.0f, std::memory_order_relaxed);
    }
    void setSwitch (Switch s, int index) noexcept { switches[s].store (index, std::memory_order_relaxed); }
    float getKnob (Knob knob) const noexcept { return knobs[knob].load (std::memory_order_relaxed); }
    int getSwitch (Switch s) const noexcept { return switches[s].load (std::memory_order_relaxed); }

    // Designing thread (one at a time).
    /** Designs the five filters from the knobs and switches and publishes them as one set. */
    void calc() noexcept;
    /** Redesigns everything at a new rate and asks the audio thread to clear the histories. */
    void reset (double sampleRate) noexcept;

    /** What the audio thread runs: the five designs and the high boost scaling F2's effect. */
    struct Set
    {
        std::array<ModellingDSP::ZentrivoDSP::FilterDesign::Biquad, numFilters> designs {};
        double highBoost = 0.0;
        std::uint32_t clearCount = 0;
    };

    /** The settings of a filter's last design (frequency, Q, gain, type, rate). */
    const ModellingDSP::ZentrivoDSP::RBJMatchedSample& getFilter (int index) const noexcept
    {
        return filters[(size_t) index];
    }

    // Audio thread.
    /** Takes the newest published set; call at a block boundary. */
    void beginBlock() noexcept;
    float process (float x) noexcept;
    void processBlock (float* data, size_t numSamples) noexcept;
    /** Two bands over their channels in one loop, so that their chains overlap. */
    static void processPair (VeldorLowBand& left, float* l, VeldorLowBand& right, float* r, size_t numSamples) noexcept;
    /** The set the audio thread runs (test hook). */
    const Set& running() const noexcept { return handover.current(); }

private:
    void publish() noexcept;

    std::array<std::atomic<float>, numKnobs> knobs {};
    std::array<std::atomic<int>, numSwitches> switches {};

    std::array<ModellingDSP::ZentrivoDSP::RBJMatchedSample, numFilters> filters;
    double sampleRate = 44100.0;
    Set drafted;

    ModellingDSP::ZentrivoDSP::CoefficientHandover<Set> handover;
    std::array<ModellingDSP::ZentrivoDSP::DirectBiquadState, numFilters> states; // audio thread
    std::uint32_t clearsSeen = 0;                                                // audio thread
};

/** The equaliser for two channels: channel 0 through the left band, channel 1 the right. */
class VeldorEQStereo
{
public:
    void setKnob (VeldorLowBand::Knob knob, float value01) noexcept
    {
        for (auto& b : bands)
            b.setKnob (knob, value01);
    }
    void setSwitch (VeldorLowBand::Switch s, int index) noexcept
    {
        for (auto& b : bands)
            b.setSwitch (s, index);
    }
    void calc() noexcept
    {
        for (auto& b : bands)
            b.calc();
    }
    void reset (double sampleRate) noexcept
    {
        for (auto& b : bands)
            b.reset (sampleRate);
    }

    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    VeldorLowBand& operator[] (size_t channel) noexcept { return bands[channel]; }

private:
    std::array<VeldorLowBand, 2> bands;
};

//==============================================================================
/**
    The passive equaliser module: the equaliser per sample at the host rate, then a
    transformer stage inside the oversampler.

    Parameter changes may arrive on any thread: they store the knob or switch and mark the
    equaliser; the audio thread redesigns both channels at the start of its next block.
*/
class VeldorProcessor : public RackModule
{
public:
    VeldorProcessor();

    juce::String getProductName() const { return "VELDOR"; }
    void specialConvertSlider (juce::Slider* slider) override;

    /** The switch behind a parameter id ("cps", "kcs", "as"); numSwitches for any other. */
    static VeldorLowBand::Switch switchFor (const juce::String& id) noexcept;
    /** Position text and suffix; the suffix alone outside the switch's table. */
    static juce::String switchText (VeldorLowBand::Switch s, int index);
    /** The index whose position text equals the text's leading integer; 0 when none does. */
    static int switchIndexFromText (VeldorLowBand::Switch s, const juce::String& text);

    static const char* parameterDocument();
    static const char* layoutDocument();

    VeldorEQStereo& getEqualiser() noexcept { return equaliser; }
    ModellingDSP::ZentrivoDSP::StereoTransformer& getTransformers() noexcept { return transformers; }

    static constexpr int maximumOversamplingIndex = 3;

private:
    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void processModule (Context context) noexcept override;
    void moduleParameterChanged (const juce::String& id, float value) override;
    void applyPendingChanges() noexcept override;

    VeldorEQStereo equaliser;
    std::atomic<bool> redesign { false }; // a knob or switch moved since the last design
    ModellingDSP::ZentrivoDSP::StereoTransformer transformers;

    ParameterListening listening { *this };
};

} // namespace ViduZuvodari2
