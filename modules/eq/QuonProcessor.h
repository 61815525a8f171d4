#pragma once

#include "dsp/FilterKernels.h"
#include "dsp/Filters.h"
#include "dsp/Saturation.h"
#include "modules/PendingChanges.h"
#include "modules/RackModule.h"

#include <array>
#include <atomic>

namespace ViduZuvodari2
{

/**
    One channel of the channel strip's equaliser: an 80 Hz all-pass input stage, then a low
    section and a high section, each a boost shelf and a cut shelf driven together from the
    measured passive tables by one bipolar amount and a "curve" that spreads or narrows the
    two shelves' frequencies. The high section's effect is weighted by the magnitude of its
    amount, so at 0 it is absent.

    Threads: the amount and curve setters store atomics and may run on any thread; calc()
    and reset() design on one thread at a time (the module calls calc() from the audio
    thread at a block boundary, reset() from prepare) and publish the five designs together
    with the high section's weight as one set. The audio thread takes the newest set in
    beginBlock(), so a block never weights new high shelves with an old amount or the reverse.
    Designing neither allocates nor locks.
*/
class QuonLowBand
{
public:
    static constexpr int tableSize = 11;
    using Table = std::array<float, tableSize>;

    static const Table lowBoostFrequency, lowBoostQ, lowBoostGain;
    static const Table lowCutFrequency, lowCutQ, lowCutGain;

    enum FilterIndex
    {
        allPass,   // P
        lowBoost,  // LB
        lowCut,    // LC
        highBoost, // HB
        highCut,   // HC
        numFilters
    };

    /** Table lookup for v in 0 ... 1: linear between neighbouring entries, the first entry
        below 0 (and for a value that is not a number), the last from the end on. */
    static float interp (const Table& table, float v) noexcept;

    /** A frequency held to 22 Hz ... 22 kHz. */
    static float limit (float f) noexcept { return f < 22.0f ? 22.0f : (f > 22000.0f ? 22000.0f : f); }

    QuonLowBand() noexcept;

    // Any thread. Amounts -1 ... 1, curves -10 ... 10; anything outside is clamped and a
    // value that is not a number counts as 0 (flat).
    void setLowAmount (float v) noexcept { lowAmount.store (clean (v, 1.0f), std::memory_order_relaxed); }
    void setHighAmount (float v) noexcept { highAmount.store (clean (v, 1.0f), std::memory_order_relaxed); }
    void setLowCurve (float v) noexcept { lowCurve.store (clean (v, 10.0f), std::memory_order_relaxed); }
    void setHighCurve (float v) noexcept { highCurve.store (clean (v, 10.0f), std::memory_order_relaxed); }

    // Designing thread (one at a time).
    /** Designs LB, LC, HB and HC from the amounts and curves and publishes them as one set. */
    void calc() noexcept;
    /** Redesigns all five filters at a new rate and asks the audio thread to clear the histories. */
    void reset (double sampleRate) noexcept;

    /** The settings of a filter's last design (frequency, Q, gain, type, rate). */
    const ModellingDSP::ZentrivoDSP::RBJMatchedSample& getFilter (int index) const noexcept
    {
        return filters[(size_t) index];
    }

    /** What the audio thread runs: the five designs and the high section's weight |highAmount|. */
    struct Set
    {
        std::array<ModellingDSP::ZentrivoDSP::FilterDesign::Biquad, numFilters> designs {};
        float highWeight = 0.0f;
        std::uint32_t clearCount = 0;
    };

    // Audio thread.
    /** Takes the newest published set; call at a block boundary. */
    void beginBlock() noexcept;
    float process (float x) noexcept;
    void processBlock (float* data, size_t numSamples) noexcept;
    /** Two bands over their channels in one loop, so that their chains overlap; each channel
        gets exactly what processBlock gives it. */
    static void processPair (QuonLowBand& left, float* l, QuonLowBand& right, float* r, size_t numSamples) noexcept;
    /** The set the audio thread runs (test hook). */
    const Set& running() const noexcept { return handover.current(); }

private:
    static float clean (float v, float range) noexcept
    {
        return v >= -range ? (v <= range ? v : range) : (v < -range ? -range : 0.0f);
    }

    std::atomic<float> lowAmount { 0.0f }, highAmount { 0.0f }, lowCurve { 0.0f }, highCurve { 0.0f };

    std::array<ModellingDSP::ZentrivoDSP::RBJMatchedSample, numFilters> filters;
    double sampleRate = 44100.0;
    Set drafted;

    ModellingDSP::ZentrivoDSP::CoefficientHandover<Set> handover;
    std::array<ModellingDSP::ZentrivoDSP::DirectBiquadState, numFilters> states; // audio thread
    std::uint32_t clearsSeen = 0;                                                // audio thread
};

/** The equaliser for two channels: channel 0 through the left band, channel 1 the right. */
class QuonEQStereo
{
public:
    void setLowAmount (float v) noexcept
    {
        for (auto& b : bands)
            b.setLowAmount (v);
    }
    void setHighAmount (float v) noexcept
    {
        for (auto& b : bands)
            b.setHighAmount (v);
    }
    void setLowCurve (float v) noexcept
    {
        for (auto& b : bands)
            b.setLowCurve (v);
    }
    void setHighCurve (float v) noexcept
    {
        for (auto& b : bands)
            b.setHighCurve (v);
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

    QuonLowBand& operator[] (size_t channel) noexcept { return bands[channel]; }

private:
    std::array<QuonLowBand, 2> bands;
};

//==============================================================================
/**
    The channel strip: the shelf-pair equaliser per sample at the host rate, the transformer
    (driven by "gain") inside the oversampler, then the output level at the host rate.

    Parameter changes may arrive on any thread: the equaliser's amounts and curves are stored
    and marked, "level" goes into an atomic dB and is marked; the audio thread redesigns the
    equaliser and starts the level's 20 ms ramp at the start of its next block.
*/
class QuonProcessor : public RackModule
{
public:
    QuonProcessor();

    juce::String getProductName() const { return "CHANNEL QUON"; }

    static const char* parameterDocument();
    static const char* layoutDocument();

    /** The transformer drive for a "gain" value: float (3 v / 10 + 0.3122), the sum in double. */
    static float driveFor (float gainValue) noexcept { return (float) (3.0 * (double) gainValue / 10.0 + 0.3122); }

    QuonEQStereo& getEqualiser() noexcept { return equaliser; }
    ModellingDSP::ZentrivoDSP::StereoTransformer& getTransformers() noexcept { return transformers; }

    static constexpr int maximumOversamplingIndex = 3;
    static constexpr double levelRampSeconds = 0.02;

private:
    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void processModule (Context context) noexcept override;
    void moduleParameterChanged (const juce::String& id, float value) override;
    void applyPendingChanges() noexcept override;

    static constexpr std::uint32_t equaliserFlag = 1u, levelFlag = 2u;

    QuonEQStereo equaliser;
    ModellingDSP::ZentrivoDSP::StereoTransformer transformers;
    juce::dsp::Gain<float> level;

    // Written by the parameter thread, read by the audio thread.
    std::atomic<float> levelDb { 0.0f };
    PendingChanges pending;

    ParameterListening listening { *this };
};

} // namespace ViduZuvodari2
