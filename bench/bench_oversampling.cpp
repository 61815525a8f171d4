// Cost of the oversampler per host sample: up + down at each factor with an empty non-linear
// section, stereo, 48 kHz, 512-sample blocks; the bypass path; and prepare() at a new block size.
//
// Read "ns_per_sample" (per host sample, both channels) and "ns_per_sample_per_x" (that divided
// by the factor): the latter must not grow with the factor.
//
// framework: the framework's juce::dsp::Oversampling<float> built with the same half-band
// stages, up + down: what the oversampler used to run, and the yardstick of the stages alone
// (stages: HalfBandOversampler up + down; upAndDown: the whole oversampler with its fade logic).

#include "dsp/AnalogOversampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using ModellingDSP::ZentrivoDSP::AnalogOversampler;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct StereoBlock
{
    StereoBlock()
        : left (blockSize),
          right (blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
            left[(size_t) i] = right[(size_t) i] = 0.5f * std::sin (0.03f * (float) i);
    }

    juce::dsp::AudioBlock<float> block()
    {
        pointers[0] = left.data();
        pointers[1] = right.data();
        return { pointers, 2, (size_t) blockSize };
    }

    std::vector<float> left, right;
    float* pointers[2] {};
};

void setCounters (benchmark::State& state, int factor)
{
    const double samples = (double) state.iterations() * blockSize;
    // Inverted rates print with a trailing "s"; the scale makes the number itself the unit named.
    state.counters["ns_per_sample"] =
        benchmark::Counter (samples * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_sample_per_x"] =
        benchmark::Counter (samples * 1.0e-9 * factor, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["percent_of_realtime"] =
        benchmark::Counter (samples / sampleRate * 1.0e-2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void upAndDown (benchmark::State& state)
{
    const int index = (int) state.range (0);
    AnalogOversampler o (5);
    o.setRequestedIndex ((float) index);
    o.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    StereoBlock data;
    for (auto _ : state)
    {
        auto block = data.block();
        o.process (AnalogOversampler::Context (block));
        benchmark::DoNotOptimize (data.left.data());
        benchmark::ClobberMemory();
    }

    setCounters (state, AnalogOversampler::factors[index]);
    state.SetLabel (std::to_string (AnalogOversampler::factors[index]) + "x");
}

std::unique_ptr<juce::dsp::Oversampling<float>> makeFramework (int numStages)
{
    using Filter = juce::dsp::Oversampling<float>::FilterType;
    auto r = std::make_unique<juce::dsp::Oversampling<float>> (2, 0, Filter::filterHalfBandFIREquiripple, true, false);
    if (numStages > 0)
        r->clearOversamplingStages();
    for (int j = 0; j < numStages; ++j)
    {
        const auto d = ModellingDSP::ZentrivoDSP::HalfBandOversampler::getStageDesign (j);
        r->addOversamplingStage (Filter::filterHalfBandFIREquiripple, d.widthUp, d.stopBandUpDb, d.widthDown,
                                 d.stopBandDownDb);
    }
    r->initProcessing (blockSize);
    r->reset();
    return r;
}

void framework (benchmark::State& state)
{
    const int index = (int) state.range (0);
    auto r = makeFramework (index);

    StereoBlock data;
    for (auto _ : state)
    {
        auto block = data.block();
        r->processSamplesUp (block);
        r->processSamplesDown (block);
        benchmark::DoNotOptimize (data.left.data());
        benchmark::ClobberMemory();
    }

    setCounters (state, AnalogOversampler::factors[index]);
    state.SetLabel (std::to_string (AnalogOversampler::factors[index]) + "x");
}

void stages (benchmark::State& state)
{
    const int index = (int) state.range (0);
    ModellingDSP::ZentrivoDSP::HalfBandOversampler o;
    o.prepare (2, blockSize, index);

    StereoBlock data;
    for (auto _ : state)
    {
        auto block = data.block();
        o.processSamplesUp (block);
        o.processSamplesDown (block);
        benchmark::DoNotOptimize (data.left.data());
        benchmark::ClobberMemory();
    }

    setCounters (state, AnalogOversampler::factors[index]);
    state.SetLabel (std::to_string (AnalogOversampler::factors[index]) + "x");
}

void bypass (benchmark::State& state)
{
    const int index = (int) state.range (0);
    AnalogOversampler o (5);
    o.setRequestedIndex ((float) index);
    o.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    StereoBlock data;
    for (auto _ : state)
    {
        auto block = data.block();
        o.processBypass (AnalogOversampler::Context (block));
        benchmark::DoNotOptimize (data.left.data());
        benchmark::ClobberMemory();
    }

    setCounters (state, 1);
    state.SetLabel ("off, delay of " + std::to_string (AnalogOversampler::factors[index]) + "x");
}

/** What a new block size costs in prepare(): building the stages of every offered factor. */
void rebuild (benchmark::State& state)
{
    const int index = (int) state.range (0);
    AnalogOversampler o (5);
    o.setRequestedIndex ((float) index);
    juce::uint32 size = blockSize;

    for (auto _ : state)
    {
        size = size == blockSize ? blockSize + 1 : blockSize; // a new block size forces the rebuild
        o.prepare ({ sampleRate, size, 2 });
        benchmark::DoNotOptimize (o.getLatency());
    }

    state.SetLabel (std::to_string (AnalogOversampler::factors[index]) + "x");
}

/** The memory of the stages a module's oversampler holds: every factor up to the module's
    largest, prepared for 512-sample stereo blocks (counter "bytes"). */
void stageMemory (benchmark::State& state)
{
    const int maximumIndex = (int) state.range (0);
    AnalogOversampler o (maximumIndex);
    o.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    for (auto _ : state)
        benchmark::DoNotOptimize (o.getStageMemoryBytes());

    state.counters["bytes"] = (double) o.getStageMemoryBytes();
    state.SetLabel ("factors up to " + std::to_string (AnalogOversampler::factors[maximumIndex]) + "x");
}

} // namespace

BENCHMARK (stageMemory)->Arg (3)->Arg (5);
BENCHMARK (framework)->DenseRange (1, 5)->Unit (benchmark::kMicrosecond);
BENCHMARK (stages)->DenseRange (1, 5)->Unit (benchmark::kMicrosecond);
BENCHMARK (upAndDown)->DenseRange (0, 5)->Unit (benchmark::kMicrosecond);
BENCHMARK (bypass)->Arg (0)->Arg (3)->Arg (5)->Unit (benchmark::kMicrosecond);
BENCHMARK (rebuild)->DenseRange (0, 5)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
