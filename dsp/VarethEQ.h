#pragma once

// The four-band passive-style equaliser: every band owns measured filter cascades (three
// bandwidth settings of four gain steps each, plus the flat step 0) and blends the outputs of
// the two neighbouring steps and of the two neighbouring bandwidth settings; the frequency knob
// scales every stored filter frequency by one factor, and a negative gain knob mirrors every
// stored gain. The bands run in parallel on the input and add their differences from it.
//
// Threading: everything here belongs to one thread once audio runs (the module sets values on
// the audio thread at a block boundary and calls beginBlock). Positions, signs, shelf flags
// and band enables are therefore read once per block. A cascade that starts running (a band
// switched on, a set brought back by the shelf switch, a step or setting the knobs reach)
// starts from cleared history, as after prepare. A neighbour whose weight is exactly 0 adds
// nothing and does not run.

#include "dsp/FilterDesign.h"
#include "dsp/Filters.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstddef>
#include <vector>

namespace ModellingDSP::ZentrivoDSP
{

//==============================================================================
/** One cascade's rows as stored: groups of five floats (type code, frequency Hz at factor 1,
    Q, gain dB, enabled). */
struct VarethCascadeData
{
    const float* values = nullptr;
    size_t numValues = 0;
};

/** A data set: three bandwidth settings of four gain steps. */
struct VarethSetData
{
    std::array<std::array<VarethCascadeData, 4>, 3> steps {};
};

//==============================================================================
/**
    Matched biquads in series (each in double, the result narrowed to float between filters),
    with the gain, frequency and enabled flag each was built with.
*/
class IIRCascadeSampleMatched
{
public:
    IIRCascadeSampleMatched() = default;
    explicit IIRCascadeSampleMatched (const VarethCascadeData& data) { addFilters (data.values, data.numValues); }

    /** Appends one filter per group of five floats, designed at 44.1 kHz (a trailing partial
        group is ignored). Set-up time only. */
    void addFilters (const float* values, size_t numValues);

    /** +1 or -1 (anything below 0 counts as -1): every gain is its stored gain times the sign. */
    void setSign (float newSign) noexcept;
    /** Every frequency = stored frequency x factor, kept within [3 Hz, upperLimit]. */
    void setFrequency (float factor, float upperLimit) noexcept;
    /** Every filter redesigned at the rate with its current values. */
    void reset (double sampleRate) noexcept;
    /** Zeroes every history. */
    void clear() noexcept;

    float process (float x) noexcept
    {
        for (size_t i = 0; i < filters.size(); ++i)
            if (enabled[i])
                x = static_cast<float> (states[i].tick (coefficients[i], static_cast<double> (x)));
        return x;
    }

    /** `process` on n samples of `in` into `out` (they may be the same). */
    void process (const float* in, float* out, int n) noexcept;
    /** Two cascades of the same rows (the two channels) in one loop, each as `process`. */
    static void processPair (IIRCascadeSampleMatched& l, const float* inL, float* outL, IIRCascadeSampleMatched& r,
                             const float* inR, float* outR, int n) noexcept;

    size_t size() const noexcept { return filters.size(); }
    float getSign() const noexcept { return sign; }
    const RBJMatchedSample& getFilter (size_t index) const noexcept { return filters[index]; }
    float getStoredGain (size_t index) const noexcept { return storedGains[index]; }
    float getStoredFrequency (size_t index) const noexcept { return storedFrequencies[index]; }

    /** Audio thread bookkeeping: whether the cascade ran in the last block. */
    bool running = false;

private:
    void redesign (size_t index) noexcept;

    float sign = 1.0f;
    // The designs live in the filters; the audio thread runs copies of their coefficients
    // with histories of its own, taken over after every redesign.
    std::vector<RBJMatchedSample> filters;
    std::vector<FilterDesign::Biquad> coefficients;
    std::vector<DirectBiquadState> states;
    std::vector<float> storedGains, storedFrequencies;
    std::vector<char> enabled;
};

//==============================================================================
/** The four gain steps of one bandwidth setting and the flat step 0, blended by position. */
class EQMixer
{
public:
    static constexpr int numCascades = 5;
    /** Longest piece the block functions take. */
    static constexpr int chunk = 64;

    explicit EQMixer (const std::array<VarethCascadeData, 4>& steps);

    /** Position 0 to 1 (the magnitude of the gain knob); clamped, non-finite is 0. */
    void setPosition (float newPosition) noexcept { position = sanitisePosition (newPosition); }
    float getPosition() const noexcept { return position; }

    /** Marks the one or two cascades the position selects as running for this block; a
        cascade that was not running is cleared first. */
    void beginBlock() noexcept;
    /** Marks every cascade as not running. */
    void stop() noexcept;

    /** c = 4p, i = (int) c: (1 - (c - i)) cascade i + (c - i) cascade i + 1; cascade i alone
        when c - i is 0 (step 4 at the end), which is the same sum. */
    float interpolate (float x) noexcept
    {
        if (fraction == 0.0f)
            return cascades[(size_t) lower].process (x);
        const float a = cascades[(size_t) lower].process (x);
        const float b = cascades[(size_t) lower + 1].process (x);
        return (1.0f - fraction) * a + fraction * b;
    }

    /** `interpolate` on n (at most chunk) samples. */
    void interpolate (const float* in, float* out, int n) noexcept;
    /** Both channels' mixers at once (each as `interpolate`). */
    static void interpolatePair (EQMixer& l, const float* inL, float* outL, EQMixer& r, const float* inR, float* outR,
                                 int n) noexcept;

    IIRCascadeSampleMatched& operator[] (size_t index) noexcept { return cascades[index]; }

    /** [0, 1]; NaN and infinities are 0. */
    static float sanitisePosition (float p) noexcept;

private:
    std::array<IIRCascadeSampleMatched, numCascades> cascades;
    float position = 0.0f;
    int lower = 0;
    float fraction = 0.0f;
};

//==============================================================================
/** The three bandwidth settings' mixers of one set, blended by the bandwidth position. */
class EQMixerMixer
{
public:
    static constexpr int numMixers = 3;

    explicit EQMixerMixer (const VarethSetData& data);

    /** The gain knob, -1 to 1: every mixer's position |v|, every cascade's sign that of v. */
    void setInternalMix (float value) noexcept;
    /** Position 0 to 1 (bandwidth / 100); clamped, non-finite is 0. */
    void setPosition (float newPosition) noexcept { position = EQMixer::sanitisePosition (newPosition); }
    float getPosition() const noexcept { return position; }

    void setFrequency (float factor, float upperLimit) noexcept;
    void reset (double sampleRate) noexcept;
    void clear() noexcept;

    void beginBlock() noexcept;
    void stop() noexcept;

    float interpolate (float x) noexcept
    {
        if (fraction == 0.0f)
            return mixers[(size_t) lower].interpolate (x);
        const float a = mixers[(size_t) lower].interpolate (x);
        const float b = mixers[(size_t) lower + 1].interpolate (x);
        return (1.0f - fraction) * a + fraction * b;
    }

    void interpolate (const float* in, float* out, int n) noexcept;
    static void interpolatePair (EQMixerMixer& l, const float* inL, float* outL, EQMixerMixer& r, const float* inR,
                                 float* outR, int n) noexcept;

    EQMixer& operator[] (size_t index) noexcept { return mixers[index]; }

private:
    std::array<EQMixer, numMixers> mixers;
    float position = 0.0f;
    int lower = 0;
    float fraction = 0.0f;
};

//==============================================================================
/** A band: a shelf set and a bell set, the shelf flag choosing between them. */
class VarethEQBand
{
public:
    static constexpr float upperFrequencyLimit = 12000.0f;
    static constexpr float lowerFrequencyLimit = 3.0f;

    VarethEQBand (const VarethSetData& shelfData, const VarethSetData& bellData);

    void setInternalMix (float value) noexcept
    {
        shelfSet.setInternalMix (value);
        bellSet.setInternalMix (value);
    }
    void setBandwidth (float position) noexcept
    {
        shelfSet.setPosition (position);
        bellSet.setPosition (position);
    }
    /** Every stored frequency of both sets times the factor (non-finite counts as 1). */
    void setFrequency (float factor) noexcept;
    void setShelf (bool isShelf) noexcept { shelf = isShelf; }
    bool isShelf() const noexcept { return shelf; }

    /** Redesign at the rate; histories cleared. */
    void reset (double sampleRate) noexcept;

    void beginBlock (bool enabled) noexcept;

    float interpolate (float x) noexcept { return shelf ? shelfSet.interpolate (x) : bellSet.interpolate (x); }
    void interpolate (const float* in, float* out, int n) noexcept
    {
        if (shelf)
            shelfSet.interpolate (in, out, n);
        else
            bellSet.interpolate (in, out, n);
    }

    EQMixerMixer shelfSet, bellSet;

private:
    bool shelf = true;
};

//==============================================================================
/** One channel: bands 1-2 low shelf or bell, bands 3-4 high shelf or bell, in parallel. */
class VarethEQMono
{
public:
    static constexpr int numBands = 4;

    VarethEQMono (const VarethSetData& lowShelf, const VarethSetData& bell, const VarethSetData& highShelf);

    VarethEQBand& band (int index) noexcept { return bands[(size_t) index]; }
    void setBandEnabled (int index, bool enabled) noexcept { bandEnabled[(size_t) index] = enabled; }
    bool isBandEnabled (int index) const noexcept { return bandEnabled[(size_t) index]; }

    void reset (double sampleRate) noexcept;

    /** Takes the block's flags and positions: what runs, from which histories. */
    void beginBlock() noexcept;

    float process (float x) noexcept
    {
        float sum = 0.0f;
        for (int b = 0; b < activeCount; ++b)
            sum += bands[(size_t) active[(size_t) b]].interpolate (x) - x;
        return x + sum;
    }

    void processBlock (float* samples, size_t numSamples) noexcept;
    /** Both channels in one pass (each gets what processBlock gives it). */
    static void processPair (VarethEQMono& left, float* l, VarethEQMono& right, float* r, size_t numSamples) noexcept;

private:
    std::array<VarethEQBand, numBands> bands;
    std::array<bool, numBands> bandEnabled { true, true, true, true };
    std::array<int, numBands> active {};
    int activeCount = 0;
};

//==============================================================================
/** Two channels: channel 0 through the left instance, channel 1 (when there is one) through the right. */
class VarethEQStereo
{
public:
    VarethEQStereo (const VarethSetData& lowShelf, const VarethSetData& bell, const VarethSetData& highShelf);

    VarethEQMono& operator[] (size_t channel) noexcept { return channels[channel]; }

    void setGain (int bandIndex, float value) noexcept;
    void setBandwidth (int bandIndex, float position) noexcept;
    void setFrequency (int bandIndex, float factor) noexcept;
    void setShelf (int bandIndex, bool shelf) noexcept;
    void setBandEnabled (int bandIndex, bool enabled) noexcept;
    void reset (double sampleRate) noexcept;

    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

private:
    std::array<VarethEQMono, 2> channels;
};

} // namespace ModellingDSP::ZentrivoDSP
