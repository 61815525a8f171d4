#pragma once

// Time-based blocks: the modulated delay (Chorus), the three-tap echo (SimpleDelay) and the
// plate-style reverb (Dverb).
//
// Threading: these blocks have one owner thread at a time. Their owners build and reset them
// on the message thread while no audio runs, and afterwards call every setter on the audio
// thread (parameter values cross from the parameter thread as atomics in the owning module),
// so ramps are retargeted and delay memory is resized or cleared only where it is read.
//
// Non-finite input enters the delay memories as 0, and a memory that comes to hold a
// non-finite value is cleared, so a NaN burst leaves as soon as the input is finite again.

#include "dsp/Filters.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

namespace ModellingDSP::ZentrivoDSP
{

//==============================================================================
/**
    Delay-memory growth is the one allocation a time-based block makes on the audio thread
    (a SimpleDelay whose tap passes its line, or a new maximum time larger than anything
    allocated before). An observer set here hears about each growth: growthBegins() right
    before the allocation and clear, growthEnds() right after. Null by default.
*/
struct DelayGrowth
{
    struct Observer
    {
        virtual ~Observer() = default;
        virtual void growthBegins (std::size_t bytes) noexcept = 0;
        virtual void growthEnds() noexcept = 0;
    };

    static void setObserver (Observer* observer) noexcept;
    static Observer* observer() noexcept;
};

//==============================================================================
/**
    One channel of delay memory with linear interpolation: a sample is pushed, then read by
    taps relative to it (0: the sample just pushed), and one of the reads advances the line,
    exactly as `juce::dsp::DelayLine` with linear interpolation used that way (same products,
    same order), without its divisions. The memory only ever grows: a smaller capacity is
    served from what is allocated, and every capacity change clears the contents. Two samples
    beyond the capacity are kept, so that a linearly interpolated tap at the capacity reads
    inside the memory.
*/
class GrowingDelayLine
{
public:
    static constexpr int margin = 2;

    /** Message thread: prepares the line with `capacity` samples, cleared. */
    void prepare (double sampleRate, int capacity);

    /** Sets the capacity in samples and clears; allocates (reported to the observer) only
        when it exceeds anything allocated so far. */
    void setCapacity (int capacity) noexcept;

    /** Clears the contents; the capacity stays. */
    void clear() noexcept;

    void push (float x) noexcept { memory[(size_t) position] = x; }

    /** The sample `delay` samples ago (0: the one just pushed), the delay held in 0 … capacity;
        `advance` moves the line on by one sample (once per sample, after the last read). */
    float pop (float delay, bool advance) noexcept
    {
        const float d = juce::jlimit (0.0f, (float) capacity, delay);
        const int whole = (int) d;
        const float fraction = d - (float) whole;

        int newer = position - whole;
        if (newer < 0)
            newer += length;
        int older = newer - 1;
        if (older < 0)
            older += length;

        const float v1 = memory[(size_t) newer];
        const float v2 = memory[(size_t) older];

        if (advance && ++position >= length)
            position = 0;

        return v1 + fraction * (v2 - v1);
    }

    int getCapacity() const noexcept { return capacity; }
    int getAllocatedSamples() const noexcept { return (int) memory.capacity(); }

private:
    std::vector<float> memory = std::vector<float> (4, 0.0f);
    int length = 4; // samples in use: capacity + margin + 1
    int position = 0;
    int capacity = 0;
};

using SmoothedRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

//==============================================================================
/**
    One channel of chorus: a delay line read by up to three taps that an LFO (a blend of a
    sine and a triangle) moves around a base delay, with feedback from the output, a tilt tone
    control and an equal-power dry/wet blend.
*/
class Chorus : public SingleSampleProcess
{
public:
    enum Index
    {
        delayIndex = 0,   ///< base delay, ms (ramped)
        rateIndex,        ///< LFO rate, Hz (ramped)
        depthIndex,       ///< 0 … 1 (ramped)
        mixIndex,         ///< 0 … 1
        feedbackIndex,    ///< subtracted from the input
        depthScaleIndex,  ///< modulation, samples per unit of depth
        toneIndex,        ///< 0 … 1, 0.5 flat (ramped)
        phaseOffsetIndex, ///< LFO phase offset (ramped)
        shapeIndex,       ///< 0 triangle … 1 sine (ramped)
        voicesIndex       ///< 1, 2 or 3 taps
    };

    static constexpr double rampSeconds = 0.02;
    static constexpr float toneFrequency = 600.0f;

    Chorus();
    ~Chorus() override = default;

    using SingleSampleProcess::setParameter;

    void reset (float sampleRate) override;
    float process (float x) noexcept override;
    void setParameter (int index, float value) override;

    int voices = 1;
    float previousOutput = 0.0f;
    OnePole tonePole;
    float sampleRate = 44100.0f;
    float depthScale = 20.0f;
    SmoothedRamp rate { 0.01f }, depth { 0.5f }, delay { 0.5f }, tone { 0.5f }, phaseOffset { 0.0f }, shape { 0.0f };
    float feedback = 0.0f;
    float mix = 0.5f;
    GrowingDelayLine line;
    float sinePhase = 0.0f, trianglePhase = 0.0f;

private:
    void updateMixWeights() noexcept;
    float wetWeight = 0.0f, dryWeight = 1.0f;
};

//==============================================================================
/**
    One channel of echo: three taps (tap 1 always at level 1) behind a common offset, feedback
    from the sum of the taps divided by (1 + the two tap levels), a tilt tone control on the
    wet path and an equal-power dry/wet blend. A tap that asks for more than the maximum time
    grows the line to 1.5 times what it asks for (clearing it).
*/
class SimpleDelay : public SingleSampleProcess
{
public:
    enum Index
    {
        tap1Index = 0, ///< ms (ramped)
        tap2Index,     ///< ms (ramped)
        tap3Index,     ///< ms (ramped)
        level2Index,   ///< (ramped)
        level3Index,   ///< (ramped)
        offsetIndex,   ///< ms added to every tap (ramped)
        feedbackIndex, ///< (ramped)
        mixIndex,      ///< 0 … 1 (ramped)
        maximumIndex,  ///< maximum time, ms; the line holds twice that; resizes and clears
        toneIndex      ///< the tone control's 0 … 1
    };

    enum Ramp
    {
        tap1,
        tap2,
        tap3,
        level2,
        level3,
        offset,
        feedback,
        mix,
        rampCount
    };

    static constexpr double rampSeconds = 0.2;

    SimpleDelay();
    ~SimpleDelay() override = default;

    using SingleSampleProcess::setParameter;

    void reset (float sampleRate) override;
    float process (float x) noexcept override;
    void setParameter (int index, float value) override;

    float getMaximumTime() const noexcept { return maximumTime; }

    /** Grows the line now for taps whose targets pass the maximum time (instead of at the
        first sample); the owner calls it where it may allocate. */
    void growForTaps() noexcept;
    const GrowingDelayLine& getLine() const noexcept { return line; }

    /** Growths since construction (taps passing the maximum time). */
    int growths = 0;

private:
    int samplesFor (double ms) const noexcept;
    void grow (Ramp tap) noexcept;

    float maximumTime = 1500.0f;
    float previousOutput = 0.0f;
    std::array<float, rampCount> current {};
    float sampleRate = 44100.0f;
    SimpleToneControl toneControl;
    std::array<SmoothedRamp, rampCount> ramps;
    GrowingDelayLine line;
    float lastMix = -1.0f, wetWeight = 0.0f, dryWeight = 1.0f;
};

} // namespace ModellingDSP::ZentrivoDSP

namespace ModellingDSP
{

//==============================================================================
/**
    A stereo plate-style reverb: input band-limiting, predelay, four input diffusers, a
    two-half figure-eight tank with damping, seven output taps a side, then low-pass,
    high-pass and tone filters, an equal-power blend and a width control.

    All memory is allocated at construction (fixed arrays of `memorySize` floats); sizes,
    predelay and resets move indices only. The size reaches the tank through a linear ramp
    whose step count the owner sets.
*/
template <typename T> class Dverb
{
public:
    using SmoothedRamp = ZentrivoDSP::SmoothedRamp;

    static constexpr int memorySize = 96000;

    enum Index
    {
        dampingIndex = 0,
        decayDiffusionIndex,
        bandwidthIndex,
        decayIndex,
        predelayIndex,
        sizeIndex,
        gainIndex,
        mixIndex,
        unusedIndex,
        toneIndex,
        highPassIndex,
        lowPassIndex,
        widthIndex,
        earlyLevelIndex,
        earlySizeIndex,
        crossTermIndex
    };

    Dverb();

    void setParameter (int index, T value) noexcept;
    void setSampleRate (T rate) noexcept { sampleRate = rate > 0 ? rate : T (44100); }

    /** size = 0.95 v + 0.05; tank lengths and taps follow, write positions keep running. */
    void setSize (T v) noexcept;

    /** The filters re-tuned and cleared, every memory cleared, every length and tap set. */
    void reset() noexcept;

    void process (const juce::dsp::ProcessContextReplacing<T>& context) noexcept;

    /** Owner: the size ramp's steps; the ramp jumps to its target. */
    void setSizeRampSteps (int steps) noexcept { sizeRamp.reset (steps); }
    SmoothedRamp& getSizeRamp() noexcept { return sizeRamp; }

    /** The tank's size after the 0.95 v + 0.05 mapping. */
    T getSize() const noexcept { return size; }
    T getSampleRate() const noexcept { return sampleRate; }

    /** Samples once around the figure eight (both halves' diffusers and delays). */
    int loopLength() const noexcept;

    /** The low-pass cutoff a filter actually uses at the current rate. */
    T usableCutoff (T cutoff) const noexcept;

private:
    /** The state-variable low-pass run four times per input sample (with the input held),
        its four passes folded into one linear step. */
    struct LowPass
    {
        double k = 0.0, lp = 0.0, bp = 0.0;
        std::array<std::array<double, 2>, 2> step {};
        std::array<double, 2> input {}, offset {};
        T cutoff = 0;
        T rate = 0;
        static constexpr double q = 2.0;

        void design (T cutoffHz, T filterRate) noexcept;
        void clear() noexcept { lp = bp = 0.0; }
        T process (T x) noexcept;
    };

    struct Memory
    {
        std::vector<T> data = std::vector<T> ((size_t) memorySize, T (0));
        int index = 0;              // write (and all-pass) position
        int length = 1;             // at least 1: a length of 0 behaves as 1
        std::array<int, 3> taps {}; // offsets from the write position, each below the length
        T gain = 0;

        void setLength (int newLength) noexcept;
        void setTaps (int a, int b, int c) noexcept;
        void clear() noexcept;
        T allPass (T u) noexcept;
        T delay (T u) noexcept;
        T tap (int k) const noexcept
        {
            int i = index + taps[(size_t) k];
            if (i >= length)
                i -= length;
            return data[(size_t) i];
        }
    };

    static int clampLength (double samples) noexcept;
    void designFilters() noexcept;
    void setTankLengths() noexcept;
    void clearMemories() noexcept;

    std::array<Memory, 4> inputDiffusers;
    Memory leftDecay1, leftDecay2, rightDecay1, rightDecay2;
    LowPass leftBandwidth, rightBandwidth, leftDamping, rightDamping;
    Memory predelayLine;
    Memory leftTank1, leftTank2, rightTank1, rightTank2;

    T sampleRate = T (44100);
    T dampingCutoff = T (19000);
    T decayDiffusion1 = T (0.4);
    T decayDiffusion2 = T (0);
    T bandwidthCutoff = T (18000);
    T predelay = T (0);
    T decay = T (0.25);
    T outputGain = T (1);
    T mix = T (1);
    T size = T (0.4);
    T leftFeedback = T (0), rightFeedback = T (0);
    T width = T (1);
    T wetWeight = T (1), dryWeight = T (0);

    SmoothedRamp sizeRamp { T (0) };

    ZentrivoDSP::StereoProcessor<ZentrivoDSP::SimpleToneControl> toneFilter;
    ZentrivoDSP::StereoProcessor<ZentrivoDSP::OnePoleHP> hpFilter;
    ZentrivoDSP::StereoProcessor<ZentrivoDSP::OnePoleLP> lpFilter;
};

extern template class Dverb<float>;

} // namespace ModellingDSP
