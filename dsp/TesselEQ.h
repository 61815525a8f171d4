#pragma once

// The stepped seven-band equaliser: matched peaking bands whose Q grows with their gain,
// grouped in two filter banks that blend the parallel sum and the series product of their
// bands, separately for the boosting and the cutting bands ("separation"); then an output
// gain on a 20 ms linear ramp and a DC blocker.
//
// Threading: a band's gain is set on one designing thread at a time (the module does it on
// the audio thread at a block boundary). Setting it designs the band's two filters and
// publishes the designs together with the gain as one set, so the audio thread always picks
// the band's chain from the gain its running designs were made for. The output gain's ramp
// and the DC blocker belong to the audio thread.

#include "dsp/FilterDesign.h"
#include "dsp/FilterKernels.h"
#include "dsp/Filters.h"
#include "dsp/Saturation.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace ModellingDSP::ZentrivoDSP
{

//==============================================================================
/**
    One band of a filter bank: its gain and two identically designed matched filters, one run
    on the bank's input (parallel) and one inside its chain (series).
*/
class DualFilterHelper
{
public:
    /** What the audio thread runs: both designs and the gain they were made for. */
    struct Set
    {
        FilterDesign::Biquad parallel, series;
        float bandGain = 0.0f;
        std::uint32_t clearCount = 0;
    };

    DualFilterHelper (FilterDesign::FilterType type, double frequency, double minimumQ, double middleQ, double maximumQ,
                      double gainForMaximumQ, double qScale, bool proportionalQ) noexcept;

    // Designing thread.
    /** Band gain in dB (a value that is not finite counts as 0): both filters designed at it
        and published with it. */
    void setGain (float gainDb) noexcept;
    /** Both filters redesigned at a new rate; the audio thread clears their histories. */
    void reset (double sampleRate) noexcept;

    float getBandGain() const noexcept { return bandGain; }
    const RBJMatchedSample& getParallelFilter() const noexcept { return parallel; }
    const RBJMatchedSample& getSeriesFilter() const noexcept { return series; }

    // Audio thread.
    /** Takes the newest set; true when it changed. Carries out a requested clear. */
    bool refresh() noexcept;
    const Set& running() const noexcept { return handover.current(); }

    DirectBiquadState parallelState, seriesState; // audio thread

private:
    void publish() noexcept;

    RBJMatchedSample parallel, series;
    float bandGain = 0.0f;
    Set drafted;
    CoefficientHandover<Set> handover;
    std::uint32_t clearsSeen = 0; // audio thread
};

//==============================================================================
/**
    A bank of bands run as two chains, one for the boosting bands (gain > 0) and one for the
    others. Every band's parallel filter sees the bank input x and adds (u - x) to its chain's
    parallel sum S; its series filter runs on its chain's series value T, in list order. Each
    chain blends its two results, out = (1 - s)(x + S) + s T, and the bank returns
    out+ + out- - x.

    Shortcuts that leave the result as it is (or within float rounding): a band at 0 dB is the
    identity and is left out; the first band of a chain takes its parallel output as its series
    output (its series filter would see the same input); an empty chain contributes x.
*/
class ParallelFilterBankMatchedWithSeparation
{
public:
    static constexpr size_t maximumBands = 4;

    float boostSeparation = -1.0f; ///< s+
    float cutSeparation = 1.82f;   ///< s-

    /** Appends a band (construction time; at most maximumBands), designed at 0 dB, 44.1 kHz. */
    void addFilter (FilterDesign::FilterType type, double frequency, double minimumQ, double middleQ, double maximumQ,
                    double gainForMaximumQ, double qScale, bool proportionalQ);

    size_t size() const noexcept { return bands.size(); }
    DualFilterHelper& operator[] (size_t index) noexcept { return *bands[index]; }
    const DualFilterHelper& operator[] (size_t index) const noexcept { return *bands[index]; }

    /** Designing thread: every band at a new rate. */
    void reset (double sampleRate) noexcept;

    // Audio thread.
    /** Takes the bands' newest sets and plans the chains; call at a block boundary. */
    void beginBlock() noexcept;
    float process (float x) noexcept;
    /** `process` on every sample of a block. */
    void processBlock (float* samples, size_t numSamples) noexcept;
    /** Two banks over their channels in one loop (each channel gets what processBlock gives it). */
    static void processPair (ParallelFilterBankMatchedWithSeparation& left, float* l,
                             ParallelFilterBankMatchedWithSeparation& right, float* r, size_t numSamples) noexcept;

private:
    /** One chain as the audio thread runs it: its bands' designs and histories in list order. */
    struct Chain
    {
        std::array<FilterDesign::Biquad, maximumBands> parallel {}, series {};
        std::array<DirectBiquadState, maximumBands> parallelStates {}, seriesStates {};
        std::array<int, maximumBands> band {};
        int size = 0;
        bool firstRunsSeries = false; // the first band's series history still differs from its parallel one
    };

    static float runChain (Chain& chain, double x, float separation) noexcept;
    static bool processPairInLanes (ParallelFilterBankMatchedWithSeparation& left, float* l,
                                    ParallelFilterBankMatchedWithSeparation& right, float* r,
                                    size_t numSamples) noexcept;
    static void processPairOneByOne (ParallelFilterBankMatchedWithSeparation& left, float* l,
                                     ParallelFilterBankMatchedWithSeparation& right, float* r,
                                     size_t numSamples) noexcept;
    static float runBank (Chain& boost, Chain& cut, float input, float boostSeparation, float cutSeparation) noexcept;
    void plan() noexcept;

    std::vector<std::unique_ptr<DualFilterHelper>> bands;
    std::array<DualFilterHelper*, maximumBands> bandPointers {};
    // The chains hold the histories of their bands' filters while they run; the bands get
    // them back at the next block boundary.
    Chain boost, cut;
    // 0 left out, 1 first of its chain, 2 later in it, 3 first with a series history of its own
    std::array<int, maximumBands> role {};
    double x1 = 0.0, x2 = 0.0; // the bank's last inputs (an identity band's history)
};

//==============================================================================
/**
    One channel of the equaliser: bank B (50, 320, 2000, 12500 Hz), then bank A (130, 800,
    5000 Hz), the output gain's linear ramp, then a DC blocker (time 9).
*/
class TesselEQSample
{
public:
    /** A band of the table. */
    struct BandInfo
    {
        const char* id;
        int bank; ///< 0 bank B, 1 bank A
        int position;
        double frequency, middleQ, maximumQ, gainForMaximumQ;
    };

    static constexpr int numBands = 7;
    /** In the parameters' order: 50, 130, 320, 800, 2000, 5000, 12500 Hz. */
    static const std::array<BandInfo, numBands> bandTable;

    static constexpr double minimumQ = 0.1;
    static constexpr double qScale = 1.0;
    static constexpr double dcBlockerTime = 9.0;
    static constexpr double rampSeconds = 0.02;

    TesselEQSample();

    // Designing thread.
    /** Band `index` of bandTable at gainDb (both filters redesigned; the gain travels with them). */
    void setBandGain (int index, float gainDb) noexcept;
    DualFilterHelper& getBand (int index) noexcept;

    // Audio thread (or prepare).
    /** The output gain's ramp heads for 10^(dB/20) (0 at -100 dB and below). */
    void setOutputGainDecibels (float gainDb) noexcept;
    /** New rate: every band redesigned, the ramp's length floor (0.02 fs) with the value at its
        target, the DC blocker's histories cleared at time 9. */
    void reset (double sampleRate) noexcept;

    void beginBlock() noexcept
    {
        bankB.beginBlock();
        bankA.beginBlock();
    }

    float process (float x) noexcept
    {
        float y = bankA.process (bankB.process (x));
        y *= outputGain.next();
        return dcBlocker.DCBlocker::process (y);
    }

    /** `process` on every sample of a block, stage by stage (the same arithmetic per sample). */
    void processBlock (float* samples, size_t numSamples) noexcept;
    /** Two channels, stage by stage, both channels in each stage's loop. */
    static void processPair (TesselEQSample& left, float* l, TesselEQSample& right, float* r,
                             size_t numSamples) noexcept;

    const LinearRamp& getOutputGain() const noexcept { return outputGain; }
    const DCBlocker& getDCBlocker() const noexcept { return dcBlocker; }

    ParallelFilterBankMatchedWithSeparation bankB, bankA;

private:
    LinearRamp outputGain { 1.0f, 1.0f, 0.0f, 0, 881 };
    DCBlocker dcBlocker;
};

//==============================================================================
/** Two channels: channel 0 through the left instance, channel 1 (when there is one) through the right. */
class TesselEQStereo
{
public:
    void setBandGain (int index, float gainDb) noexcept
    {
        for (auto& c : channels)
            c.setBandGain (index, gainDb);
    }

    void setOutputGainDecibels (float gainDb) noexcept
    {
        for (auto& c : channels)
            c.setOutputGainDecibels (gainDb);
    }

    void reset (double sampleRate) noexcept
    {
        for (auto& c : channels)
            c.reset (sampleRate);
    }

    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    TesselEQSample& operator[] (size_t channel) noexcept { return channels[channel]; }

private:
    std::array<TesselEQSample, 2> channels;
};

} // namespace ModellingDSP::ZentrivoDSP
