// The oversampler's up and down stages against the framework's juce::dsp::Oversampling<float>
// built with the same equiripple half-band stages: every factor, several rates, mono and
// stereo, fixed and varying block sizes, white noise and a swept sine. The high-rate signal
// handed to the non-linear section and the host-rate output after up -> identity -> down both
// match the framework's to float rounding, sample for sample, and the latencies are equal.

#include "dsp/AnalogOversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using ModellingDSP::ZentrivoDSP::AnalogOversampler;

/** The framework's object with stage j designed as: transition widths 0.1 w up and 0.12 w down
    (w = 0.5 for the first stage, 1 after it), stop bands 11 j - 99 dB up and 11 j - 85 dB down. */
std::unique_ptr<juce::dsp::Oversampling<float>> makeReference (int numStages, int numChannels, int maximumBlock)
{
    using Filter = juce::dsp::Oversampling<float>::FilterType;
    auto r = std::make_unique<juce::dsp::Oversampling<float>> ((size_t) numChannels, 0,
                                                               Filter::filterHalfBandFIREquiripple, true, false);
    r->clearOversamplingStages();
    for (int j = 0; j < numStages; ++j)
    {
        const float w = j == 0 ? 0.5f : 1.0f;
        r->addOversamplingStage (Filter::filterHalfBandFIREquiripple, 0.1f * w, (float) (11 * j - 99), 0.12f * w,
                                 (float) (11 * j - 85));
    }
    r->initProcessing ((size_t) maximumBlock);
    r->reset();
    return r;
}

enum class Signal
{
    noise,
    sweep
};

std::vector<float> makeSignal (Signal kind, size_t length, double sampleRate, unsigned seed)
{
    std::vector<float> x (length);
    if (kind == Signal::noise)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        for (auto& s : x)
            s = dist (rng);
    }
    else
    {
        // Exponential sweep from 20 Hz to 0.49 of the rate, at 0.9 of full scale.
        const double f0 = 20.0, f1 = 0.49 * sampleRate, duration = (double) length / sampleRate;
        const double k = std::log (f1 / f0);
        for (size_t i = 0; i < length; ++i)
        {
            const double t = (double) i / sampleRate;
            const double phase =
                juce::MathConstants<double>::twoPi * f0 * duration / k * (std::exp (t / duration * k) - 1.0);
            x[i] = (float) (0.9 * std::sin (phase));
        }
    }
    return x;
}

/** Block sizes covering `length` samples: `size`, or drawn anew from 1 ... 4096 when size is 0. */
std::vector<int> blockSizes (int size, size_t length, unsigned seed)
{
    std::vector<int> sizes;
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> dist (1, 4096);
    for (size_t done = 0; done < length;)
    {
        const int n = (int) std::min<size_t> ((size_t) (size > 0 ? size : dist (rng)), length - done);
        sizes.push_back (n);
        done += (size_t) n;
    }
    return sizes;
}

struct Rendered
{
    std::vector<std::vector<float>> high, out; // per channel
};

/** The framework's up -> identity -> down, block by block. */
Rendered renderReference (juce::dsp::Oversampling<float>& r, const std::vector<std::vector<float>>& input,
                          const std::vector<int>& sizes)
{
    Rendered result { std::vector<std::vector<float>> (input.size()), input };
    size_t start = 0;
    for (const int n : sizes)
    {
        std::vector<float*> pointers;
        for (auto& ch : result.out)
            pointers.push_back (ch.data() + start);
        juce::dsp::AudioBlock<float> block (pointers.data(), pointers.size(), (size_t) n);

        const auto high = r.processSamplesUp (block);
        for (size_t ch = 0; ch < input.size(); ++ch)
            result.high[ch].insert (result.high[ch].end(), high.getChannelPointer (ch),
                                    high.getChannelPointer (ch) + high.getNumSamples());
        r.processSamplesDown (block);
        start += (size_t) n;
    }
    return result;
}

/** The oversampler with an identity section that records what it is handed. */
Rendered renderOversampler (AnalogOversampler& o, const std::vector<std::vector<float>>& input,
                            const std::vector<int>& sizes)
{
    Rendered result { std::vector<std::vector<float>> (input.size()), input };
    o.processFunction = [&result] (AnalogOversampler::Context c)
    {
        const auto& b = c.getOutputBlock();
        for (size_t ch = 0; ch < b.getNumChannels(); ++ch)
            result.high[ch].insert (result.high[ch].end(), b.getChannelPointer (ch),
                                    b.getChannelPointer (ch) + b.getNumSamples());
    };

    size_t start = 0;
    for (const int n : sizes)
    {
        std::vector<float*> pointers;
        for (auto& ch : result.out)
            pointers.push_back (ch.data() + start);
        juce::dsp::AudioBlock<float> block (pointers.data(), pointers.size(), (size_t) n);
        o.process (AnalogOversampler::Context (block));
        start += (size_t) n;
    }
    return result;
}

/** RMS of (a - b) over RMS of b; infinite when the lengths differ. */
double relativeRmsError (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size() || b.empty())
        return INFINITY;
    double error = 0.0, energy = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const double d = (double) a[i] - (double) b[i];
        error += d * d;
        energy += (double) b[i] * (double) b[i];
    }
    return std::sqrt (error / energy);
}

class OversamplerReference : public ::testing::TestWithParam<int>
{
};

TEST_P (OversamplerReference, MatchesTheFrameworkToFloatRoundingWithTheSameLatency)
{
    const int index = GetParam();
    constexpr size_t length = 9000;
    constexpr double tolerance = 1.0e-6;

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int numChannels : { 1, 2 })
            for (const int blockSize : { 1, 67, 512, 4096, 0 })
                for (const auto kind : { Signal::noise, Signal::sweep })
                {
                    const int maximumBlock = blockSize > 0 ? blockSize : 4096;
                    const std::string what = std::to_string (AnalogOversampler::factors[index]) + "x, "
                        + std::to_string ((int) rate) + " Hz, " + std::to_string (numChannels) + " channel(s), block "
                        + (blockSize > 0 ? std::to_string (blockSize) : "varying")
                        + (kind == Signal::noise ? ", noise" : ", sweep");

                    std::vector<std::vector<float>> input;
                    for (int ch = 0; ch < numChannels; ++ch)
                        input.push_back (makeSignal (kind, length, rate, (unsigned) (17 + ch)));
                    const auto sizes = blockSizes (blockSize, length, (unsigned) index + 5u);

                    auto reference = makeReference (index, numChannels, maximumBlock);
                    AnalogOversampler o (5);
                    o.setRequestedIndex ((float) index);
                    o.prepare ({ rate, (juce::uint32) maximumBlock, (juce::uint32) numChannels });

                    ASSERT_EQ (o.getLatencyInSamples(), reference->getLatencyInSamples()) << what;
                    ASSERT_EQ (o.getLatency(), (int) reference->getLatencyInSamples()) << what;

                    const auto expected = renderReference (*reference, input, sizes);
                    const auto actual = renderOversampler (o, input, sizes);

                    for (int ch = 0; ch < numChannels; ++ch)
                    {
                        EXPECT_LE (relativeRmsError (actual.high[(size_t) ch], expected.high[(size_t) ch]), tolerance)
                            << what << ", channel " << ch << ", high rate";
                        EXPECT_LE (relativeRmsError (actual.out[(size_t) ch], expected.out[(size_t) ch]), tolerance)
                            << what << ", channel " << ch << ", output";
                    }
                    if (HasFailure())
                        return;
                }
}

INSTANTIATE_TEST_SUITE_P (Factors, OversamplerReference, ::testing::Values (1, 2, 3, 4, 5),
                          [] (const auto& info) { return std::to_string (1 << info.param) + "x"; });

TEST (OversamplerReference, EveryOfferedFactorIsPreparedInPrepare)
{
    // One chain of stages sized for the largest offered factor and the prepared block, and
    // nothing more: the high-rate buffers (2 + 4 + ... + 2^k times the block for k stages) plus
    // a few kilobytes of work buffers per stage.
    for (const int maximum : { 3, 5 })
    {
        AnalogOversampler o (maximum);
        o.prepare ({ 48000.0, 512, 2 });
        const size_t highRate = 512u * 2u * (size_t) ((2 << maximum) - 2) * sizeof (float);
        EXPECT_GE (o.getStageMemoryBytes(), highRate);
        EXPECT_LT (o.getStageMemoryBytes(), highRate + 64u * 1024u) << "maximum index " << maximum;
    }
}

} // namespace
