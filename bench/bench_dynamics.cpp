// Per-sample cost of the stereo compressor pair at 48 kHz in 512-sample blocks, in both
// detector models: a plain configuration (the rack compressors' kind of use) and a full one
// (second envelope, feedback, release cast, programme release and detector shelf, the
// colour compressors' kind of use). "per_stereo_sample" is the CPU time per stereo frame
// (printed with an SI prefix: 45n is 45 ns). The machines are shared: compare lines of the
// same run rather than quoting one absolute figure.

#include "dsp/Dynamics.h"
#include "dsp/TransientDSP.h"

#include <benchmark/benchmark.h>

#include <random>
#include <utility>
#include <vector>

namespace
{
using namespace ModellingDSP::ZentrivoDSP;
using P = AnalogCompressorV2::Parameter;

constexpr int blockSize = 512;
constexpr float sampleRate = 48000.0f;

using Settings = std::vector<std::pair<int, float>>;

const Settings plain = {
    { P::threshold, -24.0f }, { P::ratio, 4.0f }, { P::attack, 5.0f },       { P::release, 120.0f },
    { P::hold, 0.0f },        { P::knee, 6.0f },  { P::timeConstant, 0.0f }, { P::detectionMode, 2.0f },
};

const Settings full = {
    { P::threshold, -40.0f },
    { P::ratio, 6.0f },
    { P::attack, 2.0f },
    { P::release, 180.0f },
    { P::knee, 1.0f },
    { P::timeConstant, 0.0f },
    { P::detectionMode, 0.0f },
    { P::filter, 74.51f },
    { P::gainCurve, 1.4f },
    { P::env2Enabled, 1.0f },
    { P::env2Attack, 2000.0f },
    { P::env2Release, 2000.0f },
    { P::env2Mix, 0.53f },
    { P::feedbackGain, 0.3f },
    { P::isRelcast, 1.0f },
    { P::relcastAmount, 0.2f },
    { P::classicFeedback, 0.8f },
    { P::isDumb, 1.0f },
    { P::isProgram, 1.0f },
    { P::programmeLowLimit, -90.0f },
    { P::programmeHighLimit, -18.0f },
    { P::programmeCurve, 1.0f },
    { P::programmeAmount, 800.0f },
};

std::vector<float> music (int channel)
{
    // Noise with a slow level swing, so the envelopes attack and release.
    std::mt19937 rng (11u + (unsigned) channel);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> out (blockSize);
    for (int i = 0; i < blockSize; ++i)
        out[(size_t) i] = dist (rng) * (0.05f + 0.6f * (float) (i % 128) / 128.0f);
    return out;
}

void stereoCompressor (benchmark::State& state, int model, const Settings& settings, bool linked,
                       bool blockPaths = true)
{
    StereoCompressorModelling compressor;
    compressor.plainPathAllowed = blockPaths;
    compressor.setParameter (P::model, (float) model);
    for (const auto& [index, value] : settings)
        compressor.setParameter (index, value);
    compressor.linked = linked;
    compressor.reset (sampleRate);

    const auto left = music (0), right = music (1);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, left.data(), blockSize);
        buffer.copyFrom (1, 0, right.data(), blockSize);
        juce::dsp::AudioBlock<float> block (buffer);
        compressor.processBlock (juce::dsp::ProcessContextReplacing<float> (block), nullptr);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["per_stereo_sample"] = benchmark::Counter (
        (double) state.iterations() * blockSize, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StereoCompressorModel0 (benchmark::State& state)
{
    stereoCompressor (state, 0, plain, false);
}
void BM_StereoCompressorModel1 (benchmark::State& state)
{
    stereoCompressor (state, 1, plain, false);
}
void BM_StereoCompressorModel0Linked (benchmark::State& state)
{
    stereoCompressor (state, 0, plain, true);
}
void BM_StereoCompressorModel1Linked (benchmark::State& state)
{
    stereoCompressor (state, 1, plain, true);
}
void BM_StereoCompressorModel0Full (benchmark::State& state)
{
    stereoCompressor (state, 0, full, false);
}
void BM_StereoCompressorModel1Full (benchmark::State& state)
{
    stereoCompressor (state, 1, full, false);
}

// The full path with the settings two modules run: Fetline's second button (linear-domain
// peak detector, second envelope blended automatically, output and classic feedback) and
// Optora (RMS detector, release cast, fixed blend, attack and gain curves), both linked.
const Settings fetlineButton1 = {
    { P::threshold, -48.0f }, { P::ratio, 7.5f },        { P::attack, 0.8f },          { P::release, 200.0f },
    { P::knee, 3.0f },        { P::timeConstant, 0.0f }, { P::detectionMode, 0.0f },   { P::filter, 20.0f },
    { P::env2Enabled, 1.0f }, { P::env2Attack, 60.0f },  { P::env2Release, 1000.0f },  { P::feedbackGain, 0.2f },
    { P::isAuto, 1.0f },      { P::autoMax, 0.61f },     { P::classicFeedback, 0.2f }, { P::relcastAmount, -0.2f },
};

const Settings optoraCompress = {
    { P::threshold, -34.115f },
    { P::ratio, 3.3f },
    { P::attack, 2.0f },
    { P::release, 43.0f },
    { P::knee, 8.0f },
    { P::timeConstant, 0.0f },
    { P::detectionMode, 2.0f },
    { P::filter, 20.0f },
    { P::attackCurve, 1.05f },
    { P::gainCurve, 0.98f },
    { P::env2Enabled, 1.0f },
    { P::env2Attack, 1000.0f },
    { P::env2Release, 2000.0f },
    { P::env2Mix, 0.33f },
    { P::feedbackGain, 3.0f },
    { P::isRelcast, 1.0f },
    { P::relcastAmount, 0.4f },
    { P::classicFeedback, 0.45f },
    { P::classicFeedbackGain, 2.6f },
};

void BM_StereoCompressorFetlineSettings (benchmark::State& state)
{
    stereoCompressor (state, 0, fetlineButton1, true);
}
void BM_StereoCompressorOptoraSettings (benchmark::State& state)
{
    stereoCompressor (state, 0, optoraCompress, true);
}
// The same through the sample-by-sample path (what the full block path replaces), for the before/after in one run.
void BM_StereoCompressorFetlineSettingsSamplePath (benchmark::State& state)
{
    stereoCompressor (state, 0, fetlineButton1, true, false);
}
void BM_StereoCompressorOptoraSettingsSamplePath (benchmark::State& state)
{
    stereoCompressor (state, 0, optoraCompress, true, false);
}

/** The compressor unit with its two equalisers, as the modules run it. */
void BM_AnalogCompressorModelUnit (benchmark::State& state)
{
    AnalogCompressorModel unit;
    for (const auto& [index, value] : plain)
        unit.stereoCompressor.setParameter (index, value);
    unit.parameterChanged ("B3Gain", -6.0f);
    unit.prepare ({ (double) sampleRate, (juce::uint32) blockSize, 2 });

    const auto left = music (0), right = music (1);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, left.data(), blockSize);
        buffer.copyFrom (1, 0, right.data(), blockSize);
        juce::dsp::AudioBlock<float> block (buffer);
        unit.process (juce::dsp::ProcessContextReplacing<float> (block), nullptr);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["per_stereo_sample"] = benchmark::Counter (
        (double) state.iterations() * blockSize, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** The gate, one channel. */
void BM_SimpleGate (benchmark::State& state)
{
    SimpleGate gate;
    gate.setParameter (SimpleGate::Parameter::threshold, -35.0f);
    gate.setParameter (SimpleGate::Parameter::hold, 5.0f);
    gate.reset (sampleRate);
    const auto input = music (0);
    std::vector<float> output (blockSize);

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            output[(size_t) i] = gate.process (input[(size_t) i]);
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK (BM_StereoCompressorModel0);
BENCHMARK (BM_StereoCompressorModel1);
BENCHMARK (BM_StereoCompressorModel0Linked);
BENCHMARK (BM_StereoCompressorModel1Linked);
BENCHMARK (BM_StereoCompressorModel0Full);
BENCHMARK (BM_StereoCompressorModel1Full);
BENCHMARK (BM_StereoCompressorFetlineSettings);
BENCHMARK (BM_StereoCompressorOptoraSettings);
BENCHMARK (BM_StereoCompressorFetlineSettingsSamplePath);
BENCHMARK (BM_StereoCompressorOptoraSettingsSamplePath);
BENCHMARK (BM_AnalogCompressorModelUnit);
BENCHMARK (BM_SimpleGate);

// One channel of each transient shaper stage alone, shaping (amount 0.5, so the gain's log
// and exp run whenever the ratio exceeds 1): the attack stage keyed by its input (one band
// pair) and the sustain stage with a key of its own (two pairs). Per mono sample.
void transientStage (benchmark::State& state, bool ownKey)
{
    TransientDSP stage (ownKey ? TransientDSP::sustainFastTime : TransientDSP::attackFastTime);
    stage.reset (sampleRate);
    stage.setAmount (0.5);
    const auto input = music (0);
    double sink = 0.0;

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            sink += ownKey ? stage.process (input[(size_t) i], input[(size_t) i])
                           : stage.processKeyedByInput (input[(size_t) i]);
        benchmark::DoNotOptimize (sink);
    }

    state.counters["per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TransientAttackStage (benchmark::State& state)
{
    transientStage (state, false);
}

void BM_TransientSustainStage (benchmark::State& state)
{
    transientStage (state, true);
}

BENCHMARK (BM_TransientAttackStage);
BENCHMARK (BM_TransientSustainStage);

BENCHMARK_MAIN();
