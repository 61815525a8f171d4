/*
 * Oversamples audio by powers of two through a chain of half-band FIR stages, each doubling the
 * rate going up and halving it coming down. Each stage's filters are designed once and shared by
 * every instance. Each filter is split into an even phase of symmetric tap pairs and an odd phase
 * that, in a half-band filter, is zero apart from the centre tap, so stuffed zeros and discarded
 * samples are never computed. Both directions run their even phase through halfBandPairSum, which
 * uses AVX, SSE2 or plain blocks and finishes with a scalar tail. prepare must run first;
 * processSamplesUp fills each stage's buffer in turn, and processSamplesDown reads those buffers
 * back in reverse, using the sizes the up pass recorded.
 */
#include "dsp/HalfBandOversampler.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define CALDERWYN_HALFBAND_SSE2 1
#else
#define CALDERWYN_HALFBAND_SSE2 0
#endif

namespace ModellingDSP::ZentrivoDSP
{

// Keeps only the taps the polyphase code needs. With length 4n + 3 the centre index is 2n + 1, so
// the loop stores h[0], h[2], ..., h[2n], which is n + 1 values. For example, length 11 gives
// centre 5 and pairs h[0], h[2], h[4]. The mirrored even taps are not stored, and neither are the
// odd taps, which are zero apart from the centre.
HalfBandTaps HalfBandTaps::design (float normalisedTransitionWidth, float stopBandDb)
{
    const auto designed = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (
        normalisedTransitionWidth, stopBandDb);
    const auto* h = designed->getRawCoefficients();
    const auto length = (int) designed->getFilterOrder() + 1;

    // Length 4n + 3: taps 0, 2, ..., 2n before the centre 2n + 1, mirrored after it.
    jassert (length % 4 == 3);

    HalfBandTaps taps;
    const int centre = (length - 1) / 2;
    for (int k = 0; k < centre; k += 2)
        taps.pairs.push_back (h[k]);
    taps.centre = h[centre];
    return taps;
}

//==============================================================================
namespace
{
    /** The outputs from `i` on, one at a time. */
    void pairSumScalar (const float* w, const float* taps, int numPairs, int centre, float* out, int i,
                        int count) noexcept
    {
        // Symmetric taps share a coefficient, so each output adds the window's p-th sample to the
        // one p back from w[i + centre] before multiplying. This means w must hold count + centre
        // readable values.
        for (; i < count; ++i)
        {
            float a = 0.0f;
            for (int p = 0; p < numPairs; ++p)
                a += (w[i + p] + w[i + centre - p]) * taps[p];
            out[i] = a;
        }
    }

#if CALDERWYN_HALFBAND_SSE2
    /** Four vectors of four outputs at a time, so that the additions of one output do not
        wait on each other; each output still sums its pairs in order p = 0, 1, ... */
    int pairSumSse2 (const float* w, const float* taps, int numPairs, int centre, float* out, int i, int count) noexcept
    {
        // Returns the first index it did not fill, so the caller can chain to a narrower path.
        // With fewer than 4 outputs left, i comes back unchanged.
        for (; i + 16 <= count; i += 16)
        {
            const float* lo = w + i;
            const float* hi = w + i + centre;
            __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();

            for (int p = 0; p < numPairs; ++p)
            {
                const __m128 g = _mm_set1_ps (taps[p]);
                const float* l = lo + p;
                const float* h = hi - p;
                a0 = _mm_add_ps (a0, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (l), _mm_loadu_ps (h)), g));
                a1 = _mm_add_ps (a1, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (l + 4), _mm_loadu_ps (h + 4)), g));
                a2 = _mm_add_ps (a2, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (l + 8), _mm_loadu_ps (h + 8)), g));
                a3 = _mm_add_ps (a3, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (l + 12), _mm_loadu_ps (h + 12)), g));
            }

            _mm_storeu_ps (out + i, a0);
            _mm_storeu_ps (out + i + 4, a1);
            _mm_storeu_ps (out + i + 8, a2);
            _mm_storeu_ps (out + i + 12, a3);
        }

        for (; i + 4 <= count; i += 4)
        {
            __m128 a = _mm_setzero_ps();
            for (int p = 0; p < numPairs; ++p)
                a = _mm_add_ps (a,
                                _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (w + i + p), _mm_loadu_ps (w + i + centre - p)),
                                            _mm_set1_ps (taps[p])));
            _mm_storeu_ps (out + i, a);
        }

        return i;
    }

#if defined(__GNUC__) && ! defined(__AVX__)
// Only GCC-style compilers get this path, since it relies on the target attribute and cpu
// builtins, and only when the build is not already AVX throughout. hasAvx then decides at run
// time.
#define CALDERWYN_HALFBAND_AVX 1
#else
#define CALDERWYN_HALFBAND_AVX 0
#endif

#if CALDERWYN_HALFBAND_AVX
    /** The same sums eight outputs to a vector, on processors that have AVX (chosen at run
        time). Separate multiplies and adds, no fused ones: the same roundings as above. */
    __attribute__ ((target ("avx"))) int pairSumAvx (const float* w, const float* taps, int numPairs, int centre,
                                                     float* out, int i, int count) noexcept
    {
        // The same block scheme at twice the width: 32 outputs per pass, then 8. Whatever is left
        // goes to the SSE2 and scalar loops.
        for (; i + 32 <= count; i += 32)
        {
            const float* lo = w + i;
            const float* hi = w + i + centre;
            __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(),
                   a3 = _mm256_setzero_ps();

            for (int p = 0; p < numPairs; ++p)
            {
                const __m256 g = _mm256_set1_ps (taps[p]);
                const float* l = lo + p;
                const float* h = hi - p;
                a0 = _mm256_add_ps (a0, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (l), _mm256_loadu_ps (h)), g));
                a1 = _mm256_add_ps (
                    a1, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (l + 8), _mm256_loadu_ps (h + 8)), g));
                a2 = _mm256_add_ps (
                    a2, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (l + 16), _mm256_loadu_ps (h + 16)), g));
                a3 = _mm256_add_ps (
                    a3, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (l + 24), _mm256_loadu_ps (h + 24)), g));
            }

            _mm256_storeu_ps (out + i, a0);
            _mm256_storeu_ps (out + i + 8, a1);
            _mm256_storeu_ps (out + i + 16, a2);
            _mm256_storeu_ps (out + i + 24, a3);
        }

        for (; i + 8 <= count; i += 8)
        {
            __m256 a = _mm256_setzero_ps();
            for (int p = 0; p < numPairs; ++p)
                a = _mm256_add_ps (
                    a,
                    _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (w + i + p), _mm256_loadu_ps (w + i + centre - p)),
                                   _mm256_set1_ps (taps[p])));
            _mm256_storeu_ps (out + i, a);
        }

        // The vector-register state is left clean for code compiled without AVX.
        _mm256_zeroupper();
        return i;
    }

    // Evaluated once during static initialisation, so dispatch costs one branch per call.
    const bool hasAvx = []
    {
        __builtin_cpu_init(); // may run before the runtime's own initialisation of the CPU data
        return __builtin_cpu_supports ("avx") != 0;
    }();
#endif
#else
    /** Eight outputs at a time in a small array the compiler can keep in vector registers. */
    int pairSumBlocks (const float* w, const float* taps, int numPairs, int centre, float* out, int i,
                       int count) noexcept
    {
        // Returns where it stopped; the scalar loop computes the last count % 8 outputs.
        for (; i + 8 <= count; i += 8)
        {
            float a[8] = {};
            for (int p = 0; p < numPairs; ++p)
            {
                const float g = taps[p];
                for (int v = 0; v < 8; ++v)
                    a[v] += (w[i + v + p] + w[i + v + centre - p]) * g;
            }
            std::memcpy (out + i, a, sizeof (a));
        }
        return i;
    }
#endif
} // namespace

// Example with AVX and count 45: the AVX loops stop at 40, the SSE2 four-wide loop reaches 44, and
// the scalar loop computes output 44. Reads w[0] through w[count - 1 + centre].
void halfBandPairSum (const float* w, const float* taps, int numPairs, int centre, float* out, int count) noexcept
{
    int i = 0;

#if CALDERWYN_HALFBAND_SSE2
#if CALDERWYN_HALFBAND_AVX
    if (hasAvx)
        i = pairSumAvx (w, taps, numPairs, centre, out, i, count);
#endif
    i = pairSumSse2 (w, taps, numPairs, centre, out, i, count);
#else
    i = pairSumBlocks (w, taps, numPairs, centre, out, i, count);
#endif

    pairSumScalar (w, taps, numPairs, centre, out, i, count);
}

//==============================================================================
HalfBandOversampler::StageDesign HalfBandOversampler::getStageDesign (int stage) noexcept
{
    // The first stage gets half the transition width of the later ones. Its stop bands are -99 dB
    // for up and -85 dB for down, and both rise by 11 dB per stage, so stage 1 is -88 and -74 dB.
    const float w = stage == 0 ? 0.5f : 1.0f;
    return { 0.1f * w, (float) (11 * stage - 99), 0.12f * w, (float) (11 * stage - 85) };
}

namespace
{
    // Designs the up and down filters for all maximumStages stages, however many stages an
    // instance prepares.
    struct DesignedStages
    {
        DesignedStages()
        {
            for (int j = 0; j < HalfBandOversampler::maximumStages; ++j)
            {
                const auto d = HalfBandOversampler::getStageDesign (j);
                up[(size_t) j] = HalfBandTaps::design (d.widthUp, d.stopBandUpDb);
                down[(size_t) j] = HalfBandTaps::design (d.widthDown, d.stopBandDownDb);
            }
        }

        std::array<HalfBandTaps, HalfBandOversampler::maximumStages> up, down;
    };

    const DesignedStages& designedStages()
    {
        // Built on first use. A function-local static is initialised once even when several
        // threads arrive together, and it lives until exit, so the tap pointers each Stage keeps
        // stay valid.
        static const DesignedStages designs;
        return designs;
    }
} // namespace

const HalfBandTaps& HalfBandOversampler::getUpTaps (int stage)
{
    // An out-of-range stage is clamped to the nearest valid one.
    return designedStages().up[(size_t) juce::jlimit (0, maximumStages - 1, stage)];
}

const HalfBandTaps& HalfBandOversampler::getDownTaps (int stage)
{
    return designedStages().down[(size_t) juce::jlimit (0, maximumStages - 1, stage)];
}

float HalfBandOversampler::getLatencyInSamples (int numStages) noexcept
{
    float latency = 0.0f;
    int order = 1;

    // Each linear-phase filter delays by order / 2 samples at its stage's high rate, which is 2^(j
    // + 1) times the host rate. For example, stage 0 with up order 30 and down order 26 adds (56 *
    // 0.5) / 2 = 14 host samples. The result can be fractional.
    for (int j = 0; j < juce::jlimit (0, maximumStages, numStages); ++j)
    {
        order *= 2;
        const auto& d = designedStages();
        const auto stageLatency = (float) (d.up[(size_t) j].getOrder() + d.down[(size_t) j].getOrder()) * 0.5f;
        latency += stageLatency / (float) order;
    }

    return latency;
}

//==============================================================================
void HalfBandOversampler::prepare (int numChannels, int maximumBlock, int numStages)
{
    // Zero or negative channel and block counts become 1, so every buffer gets a size.
    numChannels = std::max (1, numChannels);
    maximumBlock = std::max (1, maximumBlock);
    numStages = juce::jlimit (0, maximumStages, numStages);

    const auto& d = designedStages();
    int stageInput = maximumBlock;

    // stageInput doubles on each pass: a 512-sample block with two stages gives stage buffers of
    // 1024 and 2048 frames.
    for (int j = 0; j < numStages; ++j, stageInput *= 2)
    {
        auto& s = stages[(size_t) j];
        s.upTaps = &d.up[(size_t) j];
        s.downTaps = &d.down[(size_t) j];

        // The up window and the even-down window keep getCentre() past samples ahead of the new
        // ones. The odd-down phase needs only n + 1, the reach of its single tap.
        const auto upHistory = (size_t) s.upTaps->getCentre();
        const auto evenHistory = (size_t) s.downTaps->getCentre();
        const auto oddHistory = s.downTaps->pairs.size(); // n + 1

        // Each channel owns a slice of stride floats: its history, then room for up to chunk new
        // samples.
        s.upStride = upHistory + chunk;
        s.evenStride = evenHistory + chunk;
        s.oddStride = oddHistory + chunk;
        s.upWork.assign (s.upStride * (size_t) numChannels, 0.0f);
        s.downEven.assign (s.evenStride * (size_t) numChannels, 0.0f);
        s.downOdd.assign (s.oddStride * (size_t) numChannels, 0.0f);
        // Existing content is not kept, extra space is cleared, and memory is reused when it is
        // already large enough.
        s.buffer.setSize (numChannels, stageInput * 2, false, true, true);
    }

    // Stages beyond the prepared ones give their memory back.
    for (int j = numStages; j < maximumStages; ++j)
        stages[(size_t) j] = Stage();

    preparedStages = numStages;
    preparedChannels = numChannels;
    preparedBlock = maximumBlock;
    activeStages = numStages;
    // Clears histories so a re-prepare does not carry old samples into the new filters.
    reset();
}

void HalfBandOversampler::setActiveStages (int numStages) noexcept
{
    // Inactive stages keep their memory. reset clears every history because a stage switched back
    // in would otherwise resume from samples taken before the change.
    activeStages = juce::jlimit (0, preparedStages, numStages);
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (int j = 0; j < preparedStages; ++j)
        stages[(size_t) j].reset();
}

size_t HalfBandOversampler::getMemoryBytes() const noexcept
{
    size_t floats = 0;
    // Vectors are counted by capacity, so the figure reflects what is allocated; stages past the
    // prepared ones were replaced with empty ones.
    for (const auto& s : stages)
        floats += s.upWork.capacity() + s.downEven.capacity() + s.downOdd.capacity()
            + (size_t) s.buffer.getNumChannels() * (size_t) s.buffer.getNumSamples();
    return floats * sizeof (float);
}

void HalfBandOversampler::Stage::reset() noexcept
{
    // Only the filter histories are cleared; the stage buffer is overwritten on every pass.
    std::fill (upWork.begin(), upWork.end(), 0.0f);
    std::fill (downEven.begin(), downEven.end(), 0.0f);
    std::fill (downOdd.begin(), downOdd.end(), 0.0f);
}

//==============================================================================
void HalfBandOversampler::Stage::upsample (const float* in, float* out, int numSamples, int channel) noexcept
{
    // Works in chunks of at most chunk inputs so even[] fits on the stack. Output 2i takes the
    // even phase and output 2i + 1 takes the odd phase.
    const int centre = upTaps->getCentre();
    const int numPairs = (int) upTaps->pairs.size();
    const int oddOffset = numPairs; // the odd phase's one tap sits n + 1 samples into the window
    const float centreTap = upTaps->centre;
    float* work = upWork.data() + upStride * (size_t) channel;
    float even[chunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min (chunk, numSamples - start);
        float* fresh = work + centre;

        // The stuffed zeros are left out; the gain of 2 they would call for goes on the input.
        for (int i = 0; i < n; ++i)
            fresh[i] = 2.0f * in[start + i];

        // even[i] is the even phase for the window whose newest sample is the i-th new input.
        halfBandPairSum (work, upTaps->pairs.data(), numPairs, centre, even, n);

        float* o = out + 2 * start;
        for (int i = 0; i < n; ++i)
        {
            o[2 * i] = even[i];
            o[2 * i + 1] = work[i + oddOffset] * centreTap;
        }

        // Carries the last getCentre() inputs into the next chunk's history and across calls.
        // memmove is needed because source and destination overlap when n is less than centre.
        std::memmove (work, work + n, (size_t) centre * sizeof (float));
    }
}

// Reads 2 * numSamples high-rate samples. Each output is the even phase over the even samples plus
// the centre tap times an odd sample; the high-rate filtered values that decimation drops are
// never formed.
void HalfBandOversampler::Stage::downsample (const float* in, float* out, int numSamples, int channel) noexcept
{
    const int centre = downTaps->getCentre();
    const int numPairs = (int) downTaps->pairs.size();
    const float centreTap = downTaps->centre;
    float* even = downEven.data() + evenStride * (size_t) channel;
    float* odd = downOdd.data() + oddStride * (size_t) channel;
    const int oddHistory = numPairs;

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min (chunk, numSamples - start);
        const float* y = in + 2 * start;

        for (int i = 0; i < n; ++i)
        {
            // Splits the interleaved input into even and odd histories, with the new values placed
            // after each history.
            even[centre + i] = y[2 * i];
            odd[oddHistory + i] = y[2 * i + 1];
        }

        float* o = out + start;
        halfBandPairSum (even, downTaps->pairs.data(), numPairs, centre, o, n);

        // The odd phase meets only the centre tap, n + 1 samples back.
        for (int i = 0; i < n; ++i)
            o[i] += odd[i] * centreTap;

        std::memmove (even, even + n, (size_t) centre * sizeof (float));
        // Keeps the last n + 1 odd samples, which is as far back as the centre tap reaches.
        std::memmove (odd, odd + n, (size_t) oddHistory * sizeof (float));
    }
}

//==============================================================================
juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (
    const juce::dsp::AudioBlock<const float>& input) noexcept
{
    // Input longer than prepared is cut to preparedBlock, and extra channels are ignored. The
    // counts are saved for processSamplesDown.
    const int numChannels = std::min ((int) input.getNumChannels(), preparedChannels);
    int numSamples = std::min ((int) input.getNumSamples(), preparedBlock);
    lastNumChannels = numChannels;
    lastNumSamples = numSamples;

    // With no active stages, an empty block is returned and the input is not copied anywhere.
    if (activeStages == 0 || numChannels == 0)
        return {};

    // Each stage reads the previous stage's buffer, or the input for stage 0, and numSamples
    // doubles after it.
    for (int j = 0; j < activeStages; ++j, numSamples *= 2)
    {
        auto& s = stages[(size_t) j];

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* in =
                j == 0 ? input.getChannelPointer ((size_t) ch) : stages[(size_t) j - 1].buffer.getReadPointer (ch);
            s.upsample (in, s.buffer.getWritePointer (ch, 0), numSamples, ch);
        }
    }

    // numSamples is now the host length times 2^activeStages, so 100 samples through two stages
    // give 400. The block views the last stage's buffer, which processSamplesDown reads back, so
    // processing must happen in place on it.
    return juce::dsp::AudioBlock<float> (stages[(size_t) activeStages - 1].buffer)
        .getSubsetChannelBlock (0, (size_t) numChannels)
        .getSubBlock (0, (size_t) numSamples);
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    // With no stages, output is left as the caller wrote it.
    if (activeStages == 0)
        return;

    // Sizes come from the preceding processSamplesUp call, so that call must come first.
    const int numChannels = std::min ((int) output.getNumChannels(), lastNumChannels);
    const int hostSamples = std::min ((int) output.getNumSamples(), lastNumSamples);

    for (int j = activeStages - 1; j >= 0; --j)
    {
        auto& s = stages[(size_t) j];
        // With 100 host samples and two stages, stage 1 turns 400 samples into 200 in stage 0's
        // buffer, and stage 0 turns those 200 into 100 in output.
        const int numSamples = hostSamples << j; // this stage's low-rate side

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* out =
                j == 0 ? output.getChannelPointer ((size_t) ch) : stages[(size_t) j - 1].buffer.getWritePointer (ch, 0);
            s.downsample (s.buffer.getReadPointer (ch), out, numSamples, ch);
        }
    }
}

} // namespace ModellingDSP::ZentrivoDSP
