#pragma once

#include "dsp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace ModellingDSP::ZentrivoDSP
{

/**
    Runs a module's non-linear section at 1, 2, 4, 8, 16 or 32 times the host rate through
    linear-phase half-band FIR stages, chosen by the module's "qxoversampling" parameter.

    prepare() builds the stages of every factor the module offers, sized for the prepared
    block (one chain of maximumIndex stages; factor 2^k runs its first k). A change of factor
    is hidden behind a fade out and in (0.2 s each way); at the silent sample at the bottom of
    the fade the oversampler only switches to the prepared stages of the new factor and starts
    them from silence, so nothing on the audio thread allocates. The latency it causes is
    published through an atomic, and a delay line of the same (fractional) length stands in for
    the section when the module is powered off, so the rack stays time-aligned.

    The module's prepareFunction is called in prepare() for the largest offered factor and then
    for the current one, and again at the silent sample of a change (on the audio thread): a
    section whose memory depends on the rate or block size finds it already sized there.

    Threads:
    - setRequestedIndex(): any thread (the parameter listener); an atomic store.
    - getLatency(), getLatencyInSamples(), getCurrentIndex(), getRebuildCount(): any thread.
    - prepare(): the preparing thread, never concurrently with process().
    - process(), processBypass(): the audio thread.

    Bad input gets a defined result: blocks longer than the prepared maximum are processed in
    chunks of the prepared size (at most largestChunk host samples); channels beyond the
    prepared count are cleared; a block arriving before the first prepare() is left untouched.
    Non-finite samples leave the FIR stages and the delay line after their length, since
    neither has feedback.
*/
class AnalogOversampler
{
public:
    using Context = juce::dsp::ProcessContextReplacing<float>;

    static constexpr int numFactors = 6;
    static constexpr int factors[numFactors] = { 1, 2, 4, 8, 16, 32 };
    static constexpr int maximumBypassDelay = 4096;
    static constexpr double fadeSeconds = 0.2;
    static constexpr int largestChunk = 8192;

    /** Dry input kept while the power is on, to fill the bypass delay when it goes off; longer
        than the largest latency (about 75 samples at 32x) plus the interpolation's extra sample. */
    static constexpr int dryHistoryLength = 256;

    /** maximumIndex is the largest value the module's "qxoversampling" can take (3 for 8x, 5 for 32x). */
    explicit AnalogOversampler (int maximumIndex = 3);
    ~AnalogOversampler();

    AnalogOversampler (const AnalogOversampler&) = delete;
    AnalogOversampler& operator= (const AnalogOversampler&) = delete;

    /** Prepares the module's non-linear section for the rate it will run at. Set by the module's constructor. */
    std::function<void (juce::dsp::ProcessSpec)> prepareFunction;

    /** Runs the non-linear section on a block at the oversampled rate. Set by the module's constructor. */
    std::function<void (Context)> processFunction;

    //==============================================================================
    /** The module's prepareToPlay: ends any fade, prepares the bypass delay, builds the stages
        of every offered factor for the block size and channel count, switches when the rate,
        the block size, the channel count or the requested factor changed (so a change still
        waiting for its fade is applied here, off the audio thread), prepares the non-linear
        section again and starts the filters from silence. Allocates; never concurrently with
        process(). */
    void prepare (const juce::dsp::ProcessSpec& hostSpec);

    /** Power on: the non-linear section at the current factor, with the change-over fade. */
    void process (Context context) noexcept;

    /** Power off: the input delayed by the current latency (fractional, linear interpolation). */
    void processBypass (Context context) noexcept;

    /** Asks for a factor index; the value of "qxoversampling". Clamped to 0 ... maximumIndex
        (a non-finite value asks for 0). Takes effect in process(). */
    void setRequestedIndex (float parameterValue) noexcept;

    int getRequestedIndex() const noexcept { return requestedIndex.load (std::memory_order_relaxed); }
    int getCurrentIndex() const noexcept { return publishedIndex.load (std::memory_order_acquire); }
    int getMaximumIndex() const noexcept { return maximumIndex; }

    /** The latency in whole samples (truncated), for the host; 0 at factor 1 and before the first prepare(). */
    int getLatency() const noexcept { return (int) getLatencyInSamples(); }

    /** The exact latency of the up/down path, which the bypass delay also applies. */
    float getLatencyInSamples() const noexcept { return latency.load (std::memory_order_acquire); }

    /** Bytes held by the up/down stages (every offered factor, sized for the prepared block). */
    size_t getStageMemoryBytes() const noexcept { return stages.getMemoryBytes(); }

    /** True while a change-over fade is in progress (audio thread). */
    bool isFading() const noexcept { return fade.isSmoothing() || fade.getTargetValue() < 1.0f; }

    /** Number of times the oversampler switched to a factor (or to a new rate, block size or
        channel count): once in the first prepare(), once per change of factor. */
    std::uint32_t getRebuildCount() const noexcept { return rebuildCount.load (std::memory_order_acquire); }

    //==============================================================================
    /**
        Told when the switch to a new factor at the silent sample begins and ends, on the audio
        thread. The switch allocates nothing; tests watch it with this. Process-wide; null (the
        default) costs one atomic load per switch.
    */
    struct RebuildObserver
    {
        virtual ~RebuildObserver() = default;
        virtual void rebuildBegins() noexcept = 0;
        virtual void rebuildEnds() noexcept = 0;
    };

    static void setRebuildObserver (RebuildObserver* observer) noexcept;

private:
    /** Switches to the requested factor's stages when needed and re-prepares the non-linear
        section at its rate. Allocates nothing. */
    void updateOversampling();

    /** The inner step of process(): up, the non-linear section, down. */
    void processOversampled (Context context);

    /** The switch at the bottom of a fade, on the audio thread. */
    void rebuildAtSilentPoint() noexcept;

    void processChunk (juce::dsp::AudioBlock<float>& block) noexcept;
    void rememberDryInput (const juce::dsp::AudioBlock<float>& block) noexcept;
    void primeBypassDelay() noexcept;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> bypassDelay { maximumBypassDelay };
    float lastSampleRate = -1.0f;
    int lastBlockSize = -1;
    juce::dsp::AudioBlock<float> oversampledBlock;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> fade { 1.0f };
    int currentIndex = -1;
    std::atomic<int> requestedIndex { 0 };
    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    HalfBandOversampler stages;
    bool stagesPrepared = false;

    const int maximumIndex;
    juce::AudioBuffer<float> dryHistory;
    bool bypassPrimed = false;
    juce::uint32 lastNumChannels = 0;
    int preparedChannels = 0;
    std::atomic<float> latency { 0.0f };
    std::atomic<int> publishedIndex { -1 };
    std::atomic<std::uint32_t> rebuildCount { 0 };

    static std::atomic<RebuildObserver*> rebuildObserver;
};

} // namespace ModellingDSP::ZentrivoDSP
