// Per-sample cost of the filter blocks. Each benchmark pushes a block of noise through the
// filters one sample at a time (the way the modules call them) and reports the time per
// biquad per sample ("per_biquad") next to the usual time per iteration. The machines are
// shared: compare with the framework filter's line from the same run rather than quoting
// one absolute figure.

#include "dsp/Filters.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
using namespace ModellingDSP::ZentrivoDSP;

constexpr int blockSize = 256;

std::vector<float> noise()
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> out (blockSize);
    for (auto& v : out)
        v = dist (rng);
    return out;
}

/** Items are samples (stereo frames for the stereo benchmarks); "per_biquad" is the CPU time
    per biquad per sample (printed with an SI prefix: 3.2n is 3.2 ns). */
void reportPerBiquad (benchmark::State& state, int biquadsPerSample)
{
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["per_biquad"] = benchmark::Counter ((double) state.iterations() * blockSize * biquadsPerSample,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** A `StereoProcessor<Filter>` of the given type over a stereo block (2 biquads per frame):
    how the modules run a single filter. */
void stereoFilterPath (benchmark::State& state, FilterDesign::FilterType type)
{
    StereoProcessor<Filter> filter (type, 1000.0f, 0.7f, 6.0f);
    filter.reset (48000.0f);
    auto input = noise();
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data(), blockSize);

        juce::dsp::AudioBlock<float> block (buffer);
        filter.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::ClobberMemory();
    }

    reportPerBiquad (state, 2);
}

void BM_StereoFilterGeneralPath (benchmark::State& state)
{
    stereoFilterPath (state, FilterDesign::FilterType::peak);
}
void BM_StereoFilterStateVariablePath (benchmark::State& state)
{
    stereoFilterPath (state, FilterDesign::FilterType::stateVariableLowPass);
}
void BM_StereoFilterDirectPath (benchmark::State& state)
{
    stereoFilterPath (state, FilterDesign::FilterType::lowShelf);
}

/** One `Filter` of the given type, one sample at a time. */
void filterPath (benchmark::State& state, FilterDesign::FilterType type)
{
    Filter filter (type, 1000.0f, 0.7f, 6.0f);
    filter.reset (48000.0f);
    auto input = noise();
    std::vector<float> output (blockSize);

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            output[(size_t) i] = filter.process (input[(size_t) i]);
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }

    reportPerBiquad (state, 1);
}

void BM_FilterGeneralPath (benchmark::State& state)
{
    filterPath (state, FilterDesign::FilterType::peak);
}
void BM_FilterStateVariablePath (benchmark::State& state)
{
    filterPath (state, FilterDesign::FilterType::stateVariableLowPass);
}
void BM_FilterDirectPath (benchmark::State& state)
{
    filterPath (state, FilterDesign::FilterType::lowShelf);
}

void BM_FilterMatched (benchmark::State& state)
{
    FilterMatched filter (FilterDesign::FilterType::peak, 1000.0f, 0.7f, 6.0f);
    filter.reset (48000.0f);
    auto input = noise();
    std::vector<float> output (blockSize);

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            output[(size_t) i] = filter.process (input[(size_t) i]);
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }

    reportPerBiquad (state, 1);
}

void BM_RBJFilterSample (benchmark::State& state)
{
    RBJFilterSample filter;
    filter.calc_filter_coeffs (FilterDesign::FilterType::peak, 1000.0, 48000.0, 0.7, 6.0);
    auto input = noise();
    std::vector<float> output (blockSize);

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            output[(size_t) i] = (float) filter.filter (input[(size_t) i]);
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }

    reportPerBiquad (state, 1);
}

const juce::Array<float> cascadeTable { 10.0f, 49.373f, 0.63f, 0.0f,  1.0f, 10.0f, 22.831f,  0.64f, 0.0f,  1.0f,
                                        7.0f,  31.871f, 0.49f, -6.9f, 1.0f, 6.0f,  136.374f, 0.5f,  1.04f, 1.0f };

/** A 4-filter cascade on both channels through `process` (8 biquads per stereo frame). */
void BM_IIRCascade4Stereo (benchmark::State& state)
{
    IIRCascade cascade (cascadeTable);
    cascade.prepare (48000.0f);
    auto input = noise();
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data(), blockSize);

        juce::dsp::AudioBlock<float> block (buffer);
        cascade.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::ClobberMemory();
    }

    reportPerBiquad (state, 8);
}

/** The same cascade one sample at a time with `processSample`, left then right. */
void BM_IIRCascade4StereoPerSample (benchmark::State& state)
{
    IIRCascade cascade (cascadeTable);
    cascade.prepare (48000.0f);
    auto input = noise();
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data(), blockSize);

        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        for (int i = 0; i < blockSize; ++i)
        {
            left[i] = cascade.processSample (0, left[i]);
            right[i] = cascade.processSample (1, right[i]);
        }
        benchmark::ClobberMemory();
    }

    reportPerBiquad (state, 8);
}

/** `EQ4band` over a stereo block: 8 biquads per stereo sample. */
void BM_EQ4bandStereo (benchmark::State& state)
{
    EQ4band eq;
    eq.reset (48000.0f);
    const float settings[4][3] = {
        { 100.0f, 0.7f, 3.0f }, { 1000.0f, 2.0f, -4.0f }, { 5000.0f, 1.0f, 2.0f }, { 9000.0f, 0.7f, 5.0f }
    };
    for (int b = 0; b < 4; ++b)
    {
        eq.getBand (b).setParameter (Filter::Parameter::frequency, settings[b][0]);
        eq.getBand (b).setParameter (Filter::Parameter::q, settings[b][1]);
        eq.getBand (b).setParameter (Filter::Parameter::gain, settings[b][2]);
    }

    auto input = noise();
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data(), blockSize);

        juce::dsp::AudioBlock<float> block (buffer);
        eq.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::ClobberMemory();
    }

    reportPerBiquad (state, 8);
}

/** One peaking biquad through the framework's own filter (with its snap-to-zero), for comparison. */
void BM_FrameworkIIRFilterReference (benchmark::State& state)
{
    juce::dsp::IIR::Filter<double> filter (
        juce::dsp::IIR::Coefficients<double>::makePeakFilter (48000.0, 1000.0, 0.7, 2.0));
    auto input = noise();
    std::vector<float> output (blockSize);

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            output[(size_t) i] = (float) filter.processSample (input[(size_t) i]);
            filter.snapToZero();
        }
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }

    reportPerBiquad (state, 1);
}

} // namespace

BENCHMARK (BM_FilterGeneralPath);
BENCHMARK (BM_FilterStateVariablePath);
BENCHMARK (BM_FilterDirectPath);
BENCHMARK (BM_StereoFilterGeneralPath);
BENCHMARK (BM_StereoFilterStateVariablePath);
BENCHMARK (BM_StereoFilterDirectPath);
BENCHMARK (BM_FilterMatched);
BENCHMARK (BM_RBJFilterSample);
BENCHMARK (BM_IIRCascade4Stereo);
BENCHMARK (BM_IIRCascade4StereoPerSample);
BENCHMARK (BM_EQ4bandStereo);
BENCHMARK (BM_FrameworkIIRFilterReference);

BENCHMARK_MAIN();
