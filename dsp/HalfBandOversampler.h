#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstddef>
#include <vector>

namespace ModellingDSP::ZentrivoDSP
{

/**
    The taps of one equiripple half-band low-pass of length 4n + 3, as its polyphase form uses
    them: the n + 1 non-zero taps before the centre (h[0], h[2], ..., h[2n]; the filter is
    symmetric, and every other tap but the centre is zero) and the centre tap h[2n + 1].
*/
struct HalfBandTaps
{
    std::vector<float> pairs;
    float centre = 0.5f;

    /** The filter order (length - 1), 4n + 2. */
    int getOrder() const noexcept { return 4 * (int) pairs.size() - 2; }

    /** Distance from the first tap to the centre, 2n + 1. */
    int getCentre() const noexcept { return 2 * (int) pairs.size() - 1; }

    /** The framework's design: designFIRLowpassHalfBandEquirippleMethod (width, attenuationDb). */
    static HalfBandTaps design (float normalisedTransitionWidth, float stopBandDb);
};

/**
    out[i] = sum over p of taps[p] * (w[i + p] + w[i + centre - p]), for i in [0, count): the
    even-phase sum of a half-band filter over a history-prefixed input, accumulated in p order
    (so each output rounds exactly as a sample-by-sample loop over the taps would). Vectorised
    across outputs with SSE2 where available.
*/
void halfBandPairSum (const float* w, const float* taps, int numPairs, int centre, float* out, int count) noexcept;

/**
    A chain of 2x up/down stages with linear-phase equiripple half-band filters: the same
    filters, outputs (to float rounding) and latency as the framework's
    juce::dsp::Oversampling<float> built with the same FIR stages, computed in polyphase form.

    - Each up stage filters only the input-rate samples (the zeros it stuffs between them are
      skipped) and gives its odd outputs from the centre tap alone; each down stage computes
      only the outputs it keeps. Both split the work into the even and odd phases of the
      high-rate signal.
    - History is kept in a short work buffer ahead of each chunk of input, moved once per
      chunk rather than shifted every sample.
    - prepare() designs and sizes every stage that can be used; setActiveStages() only chooses
      how many run and clears their history, so a change of factor never allocates.

    prepare() allocates and runs off the audio thread; the rest is real-time safe.
*/
class HalfBandOversampler
{
public:
    static constexpr int maximumStages = 5;

    /** Input samples each stage works on per pass (its work buffers hold this plus the history). */
    static constexpr int chunk = 256;

    /** The design of stage j (0 next to the host rate): transition widths as fractions of the
        stage's input rate and stop-band attenuations in dB. The first stage is the steepest;
        each further stage works on material already band-limited and is 11 dB more lenient. */
    struct StageDesign
    {
        float widthUp, stopBandUpDb, widthDown, stopBandDownDb;
    };

    static StageDesign getStageDesign (int stage) noexcept;

    /** The taps of stage j, designed once per process. */
    static const HalfBandTaps& getUpTaps (int stage);
    static const HalfBandTaps& getDownTaps (int stage);

    //==============================================================================
    /** Sizes `numStages` stages for `numChannels` channels and blocks of up to `maximumBlock`
        host samples, and starts them from silence with all of them active. Allocates only when
        a size grows or changes. */
    void prepare (int numChannels, int maximumBlock, int numStages);

    /** Chooses how many of the prepared stages run (0 ... prepared; factor 2^k) and starts them
        from silence. No allocation. */
    void setActiveStages (int numStages) noexcept;

    /** Clears the history of every stage. */
    void reset() noexcept;

    int getPreparedStages() const noexcept { return preparedStages; }
    int getActiveStages() const noexcept { return activeStages; }
    int getFactor() const noexcept { return 1 << activeStages; }

    /** The latency in host samples of `numStages` stages, computed as the framework computes it
        (each stage's (order up + order down) / 2 divided by the rate above it, summed in float). */
    static float getLatencyInSamples (int numStages) noexcept;

    /** Bytes this object holds for its buffers. */
    size_t getMemoryBytes() const noexcept;

    //==============================================================================
    /** Up-samples the first channels of `input` (at most the prepared count, at most the
        prepared block) through the active stages; returns the high-rate block, which may be
        processed in place before processSamplesDown. With no active stage the input itself is
        not copied and an empty block is returned. */
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept;

    /** Down-samples the block last returned by processSamplesUp into `output` (the same number
        of channels and host samples as that call). */
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

private:
    struct Stage
    {
        const HalfBandTaps* upTaps = nullptr;
        const HalfBandTaps* downTaps = nullptr;

        // Per channel, each `stride` floats apart: the up stage's input (scaled by 2) behind its
        // history, the down stage's even and odd phases behind theirs.
        std::vector<float> upWork, downEven, downOdd;
        size_t upStride = 0, evenStride = 0, oddStride = 0;

        // The high-rate output of the up stage, which is also the down stage's input.
        juce::AudioBuffer<float> buffer;

        void reset() noexcept;
        void upsample (const float* in, float* out, int numSamples, int channel) noexcept;
        void downsample (const float* in, float* out, int numSamples, int channel) noexcept;
    };

    std::array<Stage, maximumStages> stages;
    int preparedStages = 0, activeStages = 0, preparedChannels = 0, preparedBlock = 0;
    int lastNumChannels = 0, lastNumSamples = 0;
};

} // namespace ModellingDSP::ZentrivoDSP
