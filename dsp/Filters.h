#pragma once

// Filter blocks: the per-sample block interface, the stereo wrapper, the general filter
// with its three paths, the cookbook and matched biquads, first-order blocks, the tone
// control and the filter containers.
//
// Threading: a block's setters (setParameter, reset, calc_filter_coeffs, setTime ...) run
// on one designing thread at a time (usually the parameter thread), while the audio thread
// runs process / filter. Every setter designs a complete coefficient set and hands it to the
// audio thread through a CoefficientHandover, so the audio thread never sees half a set, and
// state clears requested by a setter are carried out by the audio thread itself. A NaN or an
// Inf that reaches a filter state (or a state that runs away) clears that state, so the
// output is finite again as soon as the input is.

#include "dsp/FilterDesign.h"
#include "dsp/FilterKernels.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace ModellingDSP::ZentrivoDSP
{

//==============================================================================
/** The per-sample block interface. */
class SingleSampleProcess
{
public:
    virtual ~SingleSampleProcess() = default;

    virtual void reset (float sampleRate) { juce::ignoreUnused (sampleRate); }
    virtual float process (float x) = 0;
    virtual void setParameter (int index, float value) { juce::ignoreUnused (index, value); }
    virtual void setParameter (juce::String id, float value) { juce::ignoreUnused (id, value); }
};

//==============================================================================
/**
    Two instances of a one-channel block: instance 0 runs channel 0, instance 1 channel 1.
    A one-channel block runs instance 0 only; channels past the second are left untouched.
    T needs process (float), reset (float) and setParameter (int, float).
*/
template <typename T> class StereoProcessor
{
public:
    StereoProcessor() = default;

    /** Both instances built as T (args...). */
    template <typename First, typename... Rest>
    explicit StereoProcessor (const First& first, const Rest&... rest)
        : instances { { T (first, rest...), T (first, rest...) } }
    {
    }

    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
    {
        auto& block = context.getOutputBlock();
        const auto numChannels = block.getNumChannels();
        const auto numSamples = block.getNumSamples();

        if (numChannels == 0)
            return;

        float* left = block.getChannelPointer (0);
        float* right = numChannels > 1 ? block.getChannelPointer (1) : nullptr;
        auto& first = instances[0];
        auto& last = instances[1];

        // Qualified calls: T is the exact type of the instances, so no virtual dispatch.
        if (right == nullptr)
        {
            for (size_t i = 0; i < numSamples; ++i)
                left[i] = first.T::process (left[i]);
            return;
        }

        for (size_t i = 0; i < numSamples; ++i)
        {
            left[i] = first.T::process (left[i]);
            right[i] = last.T::process (right[i]);
        }
    }

    void setParameter (int index, float value)
    {
        for (auto& instance : instances)
            instance.setParameter (index, value);
    }

    void reset (float sampleRate)
    {
        for (auto& instance : instances)
            instance.reset (sampleRate);
    }

    T& operator[] (size_t channel) noexcept { return instances[channel]; }
    const T& operator[] (size_t channel) const noexcept { return instances[channel]; }

    static constexpr size_t size() noexcept { return 2; }

    std::array<T, 2> instances;
};

//==============================================================================
/**
    The designs of one filter on their way to the audio thread: the designing thread drafts a
    set and publishes it whole, or asks for the history to be cleared; the audio thread picks
    the newest set up and carries out each requested clear once.
*/
template <typename Coefficients> class PublishedDesigns
{
public:
    PublishedDesigns() noexcept = default;
    explicit PublishedDesigns (const Coefficients& initial) noexcept
        : designed { initial, 0 },
          handover (designed)
    {
    }

    // Designing thread.
    Coefficients& draft() noexcept { return designed.coefficients; }
    const Coefficients& lastDesign() const noexcept { return designed.coefficients; }
    void publish() noexcept { handover.publish (designed); }
    void requestClear() noexcept
    {
        ++designed.clearCount;
        handover.publish (designed);
    }

    // Audio thread.
    bool refresh() noexcept { return handover.refresh(); }
    const Coefficients& current() const noexcept { return handover.current().coefficients; }

    /** True once for every clear the designing thread asked for. */
    bool takeClear() noexcept
    {
        const auto count = handover.current().clearCount;

        if (count == clearsSeen)
            return false;

        clearsSeen = count;
        return true;
    }

private:
    struct Set
    {
        Coefficients coefficients;
        std::uint32_t clearCount = 0;
    };

    Set designed;
    CoefficientHandover<Set> handover;
    std::uint32_t clearsSeen = 0; // audio thread
};

//==============================================================================
/**
    Trapezoidal state-variable filter (low-pass, high-pass or band-pass output), the path that
    `Filter` runs for its codes 9, 10 and 11, also usable on its own.
*/
class QuickFilter
{
public:
    QuickFilter() noexcept;

    /** Stores the settings and redesigns. `type` is one of the state-variable types; any
        other keeps the stored mode. */
    void setup (double newSampleRate, double newCutoff, double newQ,
                FilterDesign::FilterType type = FilterDesign::FilterType::stateVariableLowPass) noexcept;

    /** Redesigns at a new rate with the stored cut-off, Q and mode. */
    void reset (double newSampleRate) noexcept;

    /** Zeroes the integrators (done by the audio thread at its next sample). */
    void clear() noexcept;

    double processSample (double x) noexcept
    {
        // The state is read before the hand-over check so that a loop keeps it in registers.
        auto s = state;

        if (designs.refresh() && designs.takeClear())
            s.clear();

        const double y = s.tick (designs.current(), x);
        state = s;
        return y;
    }

    const FilterDesign::StateVariable& getCoefficients() const noexcept { return designs.lastDesign(); }
    const StateVariableState& getState() const noexcept { return state; }

    double sampleRate = 44100.0;
    double cutoff = 3.0;
    double Q = 0.7;
    static constexpr double pi = FilterDesign::stateVariablePi;

private:
    void design() noexcept;

    FilterDesign::FilterType mode = FilterDesign::FilterType::stateVariableLowPass;
    PublishedDesigns<FilterDesign::StateVariable> designs;
    StateVariableState state;
};

//==============================================================================
/**
    What the two per-sample cookbook-style biquads share: their stored settings, the
    hand-over of their designs and the direct form I history. `Derived` provides
    calc_filter_coeffs (type, frequency, sampleRate, Q, gain), which stores and designs.
*/
template <typename Derived> class DirectBiquadBlock
{
public:
    /** Redesigns with the stored settings at a new rate. */
    void reset (double newSampleRate) noexcept
    {
        static_cast<Derived&> (*this).calc_filter_coeffs (type, frequency, newSampleRate, Q, gain);
    }

    /** Zeroes the history (done by the audio thread at its next sample). */
    void clear() noexcept { designs.requestClear(); }

    double filter (double x) noexcept
    {
        // The state is read before the hand-over check so that a loop keeps it in registers.
        auto s = state;

        if (designs.refresh() && designs.takeClear())
            s.clear();

        const double y = s.tick (designs.current(), x);
        state = s;
        return y;
    }

    const FilterDesign::Biquad& getCoefficients() const noexcept { return designs.lastDesign(); }
    const DirectBiquadState& getState() const noexcept { return state; }

    double frequency;
    double Q = static_cast<double> (0.7f);
    FilterDesign::FilterType type;
    double gain = 0.0;
    double sampleRate = 44100.0;

protected:
    DirectBiquadBlock (double initialFrequency, FilterDesign::FilterType initialType) noexcept
        : frequency (initialFrequency),
          type (initialType)
    {
    }

    /** Stores the settings calc_filter_coeffs was given. */
    void store (FilterDesign::FilterType newType, double newFrequency, double newSampleRate, double newQ,
                double newGainDb) noexcept
    {
        type = newType;
        frequency = newFrequency;
        sampleRate = newSampleRate;
        Q = newQ;
        gain = newGainDb;
    }

    PublishedDesigns<FilterDesign::Biquad> designs;
    DirectBiquadState state;
};

//==============================================================================
/**
    Plain cookbook biquad in double (codes 0 to 8 of the cookbook table), direct form I.
    Constructed as a low-pass at 20 kHz, Q 0.7, 44.1 kHz.
*/
class RBJFilterSample : public DirectBiquadBlock<RBJFilterSample>
{
public:
    RBJFilterSample() noexcept;

    /** Stores the settings and designs; codes outside 0 to 8 keep the previous coefficients. */
    void calc_filter_coeffs (FilterDesign::FilterType newType, double newFrequency, double newSampleRate, double newQ,
                             double newGainDb) noexcept;
};

//==============================================================================
/**
    Biquad with matched designs: codes 0 to 5 cookbook with the bandwidth-matched alpha,
    6 matched-z peaking with a magnitude-matched numerator, 7 cookbook low shelf, 8 high shelf
    with the matched alpha; optional proportional Q. Constructed as a 0 dB peak at 1 kHz.
*/
class RBJMatchedSample : public DirectBiquadBlock<RBJMatchedSample>
{
public:
    RBJMatchedSample() noexcept;

    /** Stores the settings and designs (proportional Q applied first when enabled). Codes
        outside 0 to 8 keep the previous coefficients. */
    void calc_filter_coeffs (FilterDesign::FilterType newType, double newFrequency, double newSampleRate, double newQ,
                             double newGainDb) noexcept;

    /** The Q of the last design, after the proportional-Q rule. */
    double getDesignQ() const noexcept { return designQ; }

    // Proportional Q; the owner writes these directly and then redesigns.
    double qScale = 1.0;
    double gainForMaximumQ = 12.0;
    double maximumQ = 0.7;
    double middleQ = 0.6;
    double minimumQ = 0.5;
    bool proportionalQ = false;
    juce::NormalisableRange<double> qRange;

private:
    double designQ = static_cast<double> (0.7f);
};

//==============================================================================
/** The `setParameter` indices of `Filter` and `FilterMatched`. */
struct BiquadBlockParameter
{
    static constexpr int frequency = 0;
    static constexpr int q = 1;
    static constexpr int type = 2; ///< the value is the type code as a number
    static constexpr int gain = 3; ///< dB
};

//==============================================================================
/**
    General filter with fourteen type codes over three paths:
      general (framework arithmetic, TDF-II): 0 low-pass, 1 high-pass, 3 band-pass, 4 notch,
        6 peaking, 8 high shelf;
      state-variable: 9 low-pass, 10 high-pass, 11 band-pass;
      direct (cookbook, DF-I): 2 band-pass (skirt), 5 all-pass, 7 and 12 low shelf,
        13 high shelf.
    Each path keeps its own state. A code outside 0 to 13 keeps the previous design.
*/
class Filter : public SingleSampleProcess
{
public:
    Filter()
        : Filter (FilterDesign::FilterType::lowPass, 20000.0f, 0.7f, 0.0f)
    {
    }
    Filter (FilterDesign::FilterType type, float frequency, float q, float gain);
    Filter (FilterDesign::FilterType type, float frequency, float q, float gain, bool enabled);

    using Parameter = BiquadBlockParameter;
    using SingleSampleProcess::setParameter;

    /** Stores the rate and redesigns. */
    void reset (float newSampleRate) override;

    /** Indices as `Parameter` names them (the type value is truncated); any index then
        redesigns. */
    void setParameter (int index, float value) override;

    /** "frequency", "q", "type", "gain"; then redesigns at the stored rate. */
    void setParameter (juce::String id, float value) override;

    /** Redesigns with the stored settings. */
    void resetFilters();

    /** Zeroes the general path's state (done by the audio thread at its next sample). */
    void clear();

    /** Stores the settings and designs; a code outside 0 to 13 keeps the previous design. */
    void calc_filter_coeffs (FilterDesign::FilterType newType, double newFrequency, double newSampleRate, double newQ,
                             double newGainDb);

    float process (float x) noexcept override
    {
        float y = 0.0f;

        // At most two rounds: the second only when a new set has switched the path.
        for (;;)
        {
            bool done;

            switch (runningPath)
            {
            case FilterDesign::FilterPath::stateVariable: done = run (svfState, x, y); break;
            case FilterDesign::FilterPath::direct: done = run (directState, x, y); break;
            case FilterDesign::FilterPath::general:
            default: done = run (generalState, x, y); break;
            }

            if (done)
                return y;
        }
    }

    /** `process` when enabled, else the input untouched. */
    float processEnabled (float x) noexcept
    {
        return enabled.load (std::memory_order_relaxed) ? Filter::process (x) : x;
    }

    float getFrequency() const noexcept { return frequency; }
    float getQ() const noexcept { return q; }
    /** The stored type as its number. */
    int getType() const noexcept { return FilterDesign::filterTypeCode (type); }
    float getGain() const noexcept { return gain; }
    float getSampleRate() const noexcept { return sampleRate; }

    /** The last design (designing thread's view). */
    const FilterDesign::FilterCoefficients& getCoefficients() const noexcept { return designs.lastDesign(); }

    std::atomic<bool> enabled { true };

private:
    using Coefficients = FilterDesign::FilterCoefficients;

    static const FilterDesign::Biquad& coefficientsFor (const TransposedBiquadState&, const Coefficients& c) noexcept
    {
        return c.biquad;
    }

    static const FilterDesign::Biquad& coefficientsFor (const DirectBiquadState&, const Coefficients& c) noexcept
    {
        return c.biquad;
    }

    static const FilterDesign::StateVariable& coefficientsFor (const StateVariableState&,
                                                               const Coefficients& c) noexcept
    {
        return c.stateVariable;
    }

    /** One sample through the running path. Its state is read before the hand-over check so
        that a loop keeps it in registers (the compiler reloads members that follow an atomic
        load). Returns false, without processing, when a new set switches the path. */
    template <typename State> bool run (State& member, float x, float& out) noexcept
    {
        auto s = member;

        if (designs.refresh())
        {
            if (designs.takeClear())
            {
                generalState.clear();
                if constexpr (std::is_same_v<State, TransposedBiquadState>)
                    s.clear();
            }

            const auto path = designs.current().path;
            if (path != runningPath)
            {
                runningPath = path;
                return false;
            }
        }

        const double y = s.tick (coefficientsFor (s, designs.current()), static_cast<double> (x));
        member = s;
        out = static_cast<float> (y);
        return true;
    }

    float frequency = 20000.0f;
    float q = 0.7f;
    FilterDesign::FilterType type = FilterDesign::FilterType::lowPass;
    float gain = 0.0f;
    float sampleRate = 44100.0f;

    PublishedDesigns<FilterDesign::FilterCoefficients> designs;

    // Audio thread.
    TransposedBiquadState generalState;
    StateVariableState svfState;
    DirectBiquadState directState;
    FilterDesign::FilterPath runningPath = FilterDesign::FilterPath::general;
};

//==============================================================================
/** `RBJMatchedSample` as a per-sample block. `process` ignores `enabled`; owners test it. */
class FilterMatched : public SingleSampleProcess
{
public:
    FilterMatched()
        : FilterMatched (FilterDesign::FilterType::lowPass, 20000.0f, 0.7f, 0.0f)
    {
    }
    FilterMatched (FilterDesign::FilterType type, float frequency, float q, float gain);

    using Parameter = BiquadBlockParameter;
    using SingleSampleProcess::setParameter;

    /** Redesigns at the new rate and stores it. */
    void reset (float newSampleRate) override;

    /** Indices as `Parameter` names them, each followed by a redesign at the stored rate;
        other indices do nothing. */
    void setParameter (int index, float value) override;

    float process (float x) noexcept override { return static_cast<float> (filter.filter (x)); }

    std::atomic<bool> enabled { true };
    float sampleRate = 44100.0f;
    RBJMatchedSample filter;
};

//==============================================================================
/** Graphic-EQ band: a matched peak whose Q follows its gain unless the fixed-Q flag is set. */
class ProportionalQMatchedCompat : public SingleSampleProcess
{
public:
    ProportionalQMatchedCompat()
        : filter (FilterDesign::FilterType::peak, 20000.0f, 0.7f, 0.0f)
    {
    }

    /** The `setParameter` indices. */
    struct Parameter
    {
        static constexpr int frequency = 0;
        static constexpr int gain = 1;   ///< dB
        static constexpr int fixedQ = 2; ///< 1 sets the flag, any other value clears it
    };

    using SingleSampleProcess::setParameter;

    void reset (float newSampleRate) override { filter.reset (newSampleRate); }

    /** Indices as `Parameter` names them; other indices do nothing. */
    void setParameter (int index, float value) override;

    float process (float x) noexcept override
    {
        return filter.enabled.load (std::memory_order_relaxed) ? filter.FilterMatched::process (x) : x;
    }

    float gain = 0.0f;
    bool fixedQ = true;
    FilterMatched filter;

private:
    void applyGain();
};

//==============================================================================
/** First-order low-pass with the 3 fs constant, and the high-pass x - lp. */
class OnePole
{
public:
    OnePole() noexcept { reset (sampleRate, frequency); }

    void reset (float newSampleRate, float newFrequency) noexcept;
    void reset (float newSampleRate) noexcept { reset (newSampleRate, frequency); }

    float processSampleLP (float x) noexcept
    {
        const float previous = state; // read before the hand-over check (see `Filter::process`)
        handover.refresh();

        const auto& c = handover.current();
        const float y = c.b1 * previous + 2.0f * x * c.inputWeight;

        state = isSaneOutput (y) ? y : 0.0f;
        lastOutput = y;
        return y;
    }

    float processSampleHP (float x) noexcept { return x - processSampleLP (x); }

    // Designing thread's view.
    float frequency = 81.0f;
    float omega = 0.0f;
    float a0 = 0.0f;
    float b1 = 0.0f;
    float inputWeight = 0.0f;
    float sampleRate = 44100.0f;

    // Audio thread.
    float lastOutput = 0.0f;
    float state = 0.0f;

private:
    struct Coefficients
    {
        float b1 = 0.0f, inputWeight = 0.0f;
    };

    CoefficientHandover<Coefficients> handover;
};

/** What the one-pole low-pass and high-pass blocks share: a tuned OnePole. */
class OnePoleBlock : public SingleSampleProcess
{
public:
    OnePoleBlock() noexcept { pole.reset (sampleRate, frequency); }

    /** The `setParameter` index. */
    struct Parameter
    {
        static constexpr int frequency = 0;
    };

    using SingleSampleProcess::setParameter;

    void reset (float newSampleRate) override
    {
        sampleRate = newSampleRate;
        pole.reset (sampleRate, frequency);
    }

    /** `Parameter::frequency`; any index then re-tunes at the stored rate. */
    void setParameter (int index, float value) override
    {
        if (index == Parameter::frequency)
            frequency = value;
        reset (sampleRate);
    }

    float frequency = 20.0f;
    float sampleRate = 44100.0f;
    OnePole pole;
};

class OnePoleLP : public OnePoleBlock
{
public:
    float process (float x) noexcept override { return pole.processSampleLP (x); }
};

class OnePoleHP : public OnePoleBlock
{
public:
    float process (float x) noexcept override { return pole.processSampleHP (x); }
};

//==============================================================================
/** First-order DC-blocking high-pass y = x - x1 + R y1 with R set by a time constant.
    R is 0.995 until the first `reset`; `reset` clears the history. */
class DCBlocker : public SingleSampleProcess
{
public:
    DCBlocker() noexcept
        : designs (0.995)
    {
    }

    /** The `setParameter` index. */
    struct Parameter
    {
        static constexpr int time = 0;
    };

    using SingleSampleProcess::setParameter;

    /** Re-tunes R and clears the history (the audio thread clears it at its next sample). */
    void reset (float newSampleRate) override;

    /** `Parameter::time`; other indices do nothing. */
    void setParameter (int index, float value) override
    {
        if (index == Parameter::time)
            setTime (value);
    }

    void setTime (double newTime)
    {
        time = newTime;
        reset (static_cast<float> (sampleRate));
    }

    float process (float x) noexcept override
    {
        double px1 = x1, py1 = y1; // read before the hand-over check (see `Filter::process`)

        if (designs.refresh() && designs.takeClear())
            px1 = py1 = 0.0;

        const double in = static_cast<double> (x);
        const double y = in - px1 + designs.current() * py1;
        const bool sane = isSaneOutput (y);

        x1 = sane ? in : 0.0;
        y1 = sane ? y : 0.0;
        return static_cast<float> (y);
    }

    // Designing thread's view.
    double sampleRate = 44100.0;
    double time = 3.0;
    double R = 0.995;

    // Audio thread.
    double x1 = 0.0;
    double y1 = 0.0;

private:
    PublishedDesigns<double> designs;
};

//==============================================================================
/** One-knob tilt around 600 Hz: tone 0.5 flat, 1 gives 2 (x - lp), 0 gives 2 lp. The tone
    moves on a 20 ms linear ramp. */
class SimpleToneControl : public SingleSampleProcess
{
public:
    SimpleToneControl() noexcept;

    /** The `setParameter` index. */
    struct Parameter
    {
        static constexpr int tone = 0; ///< 0 to 1
    };

    using SingleSampleProcess::setParameter;

    /** New ramp length for the rate; the ramp jumps to its target; the pole is re-tuned. */
    void reset (float newSampleRate) override;

    /** `Parameter::tone`; other indices do nothing. */
    void setParameter (int index, float value) override;

    float process (float x) noexcept override
    {
        if (settings.refresh())
            takeNewSettings();

        const float requested = requestedTone.load (std::memory_order_relaxed);
        if (requested != lastRequest)
        {
            lastRequest = requested;
            setTarget (requested);
        }

        const float tone = nextTone();
        const float lp = pole.processSampleLP (x);
        const float h = 2.0f * (tone - 0.5f);
        return x + h * ((x - lp) - lp);
    }

    float getTargetTone() const noexcept { return requestedTone.load (std::memory_order_relaxed); }

    /** Ramp position (audio thread's view). */
    float getCurrentTone() const noexcept { return current; }

    OnePole pole;

private:
    struct Settings
    {
        int stepsPerRamp = 881;
        std::uint32_t jumpCount = 0;
    };

    void takeNewSettings() noexcept;

    void setTarget (float value) noexcept
    {
        if (juce::approximatelyEqual (value, target))
            return;

        if (stepsPerRamp <= 0)
        {
            current = target = value;
            countdown = 0;
            return;
        }

        target = value;
        countdown = stepsPerRamp;
        step = (target - current) / static_cast<float> (countdown);
    }

    float nextTone() noexcept
    {
        if (countdown <= 0)
            return target;

        --countdown;

        if (countdown > 0)
            current += step;
        else
            current = target;

        return current;
    }

    // Designing thread.
    std::atomic<float> requestedTone { 0.5f };
    Settings published;
    CoefficientHandover<Settings> settings;

    // Audio thread.
    float lastRequest = 0.5f;
    float current = 0.5f, target = 0.5f, step = 0.0f;
    int countdown = 0;
    int stepsPerRamp = 881;
    std::uint32_t jumpsSeen = 0;
};

//==============================================================================
/**
    A list of `Filter`s per channel from a flat table read in groups of five numbers: type,
    frequency, q, gain (dB), enabled (1 means enabled). A trailing incomplete group is ignored.
*/
class IIRCascade
{
public:
    IIRCascade() = default;
    explicit IIRCascade (const juce::Array<float>& table) { addFilters (table); }

    /** Appends one left and one right filter per complete group. Allocates: not for the
        audio thread. */
    void addFilters (const juce::Array<float>& table);

    /** Sets the rate, clears every filter and redesigns it at the rate. */
    void prepare (float newSampleRate);

    /** One sample of channel 0 or 1 through that channel's list, in order, with
        `processEnabled`; other channels pass untouched. */
    float processSample (int channel, float x) noexcept
    {
        auto* list = channel == 0 ? &left : (channel == 1 ? &right : nullptr);

        if (list == nullptr)
            return x;

        for (auto* f : *list)
            x = f->processEnabled (x);

        return x;
    }

    /** Channels 0 and 1 of the block through their lists (the same result as
        `processSample` on every sample); other channels are left untouched. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    int getNumFilters() const noexcept { return left.size(); }

    juce::OwnedArray<Filter> left, right;
    juce::Array<float> gains;
    juce::Array<bool> enabledFlags;
    float sampleRate = 44100.0f;
};

//==============================================================================
/** Three peaking bands and a high shelf, stereo. */
class EQ4band
{
public:
    EQ4band();

    /** Band 1, band 2, band 3, then the shelf, each over the whole block. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
    {
        band1.process (context);
        band2.process (context);
        band3.process (context);
        shelf.process (context);
    }

    void reset (float sampleRate);

    /** Band 0 to 3 (3 the shelf). */
    StereoProcessor<Filter>& getBand (int index) noexcept;

    StereoProcessor<Filter> band1, band2, band3, shelf;
};

} // namespace ModellingDSP::ZentrivoDSP
