// The saturation blocks alone, per stereo sample (two channels) at 48 kHz in 512-sample
// blocks of noise: the transformer saturator with the two preamp settings that use it, the
// tube pair, and the whole preamp block (pre-emphasis, tubes, de-emphasis) as Tolvane sets it.
#include "dsp/Saturation.h"

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <utility>

namespace
{
using namespace ModellingDSP::ZentrivoDSP;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using Settings = std::initializer_list<std::pair<const char*, float>>;

// Names and plain values are sent one by one through parameterChanged before prepare; corvel and
// norrick also set altGain.
const Settings corvel { { "attack", 0.44f },
                        { "release", 644.46f },
                        { "gain", 0.1274f },
                        { "bias", 1.5317f },
                        { "mixShape", 1.0f },
                        { "isTransient", 0.0f },
                        { "isTransientMultiply", 1.31f },
                        { "feedbackGain", 0.6f },
                        { "feedbackBias", -0.62f },
                        { "feedbackBiasEnabled", 1.0f },
                        { "altGain", 251.19f } };

const Settings norrick { { "attack", 10.93f },
                         { "release", 1000.0f },
                         { "gain", 0.6096f },
                         { "bias", 3.4919f },
                         { "mixShape", 1.0f },
                         { "isTransient", 1.0f },
                         { "isTransientMultiply", 1.0f },
                         { "feedbackGain", -2.16f },
                         { "feedbackBias", -0.69f },
                         { "feedbackBiasEnabled", 1.0f },
                         { "altGain", 6.5f } };

// An equaliser's transformer (Tessel EQ's settings), and one whose bias stays put (Kessik's).
const Settings tessel { { "attack", 90.38f },
                        { "release", 24.4f },
                        { "gain", 0.3122f },
                        { "bias", 0.1959f },
                        { "mixShape", 1.0f },
                        { "isTransient", 0.0f },
                        { "isTransientMultiply", 0.0f },
                        { "feedbackGain", 0.11f },
                        { "feedbackBias", 0.65f },
                        { "feedbackBiasEnabled", 1.0f } };

// Unlike the three lists above, this one sends neither feedbackBiasEnabled nor altGain, so those
// stay at whatever the transformer already holds.
const Settings kessik { { "attack", 20.0f },
                        { "release", 200.0f },
                        { "gain", 0.2f },
                        { "bias", 0.08f },
                        { "mixShape", 1.0f },
                        { "isTransient", 1.0f },
                        { "isTransientMultiply", 1.0f },
                        { "feedbackGain", 0.5f },
                        { "feedbackBias", 0.0f } };

// These are the preamp's settings; grid, clippos and clipneg match the values tubes() sets by hand
// on each channel.
const Settings tolvane { { "B1Freq", 22.0f },   { "B1Q", 1.5f },      { "B1Gain", 7.88f }, { "HSFreq", 4977.75f },
                         { "HSQ", 0.7f },       { "HSGain", -8.75f }, { "grid", 1.7f },    { "clippos", 5.0f },
                         { "clipneg", -5.07f }, { "dcOff1", 3.0f },   { "dcOff2", 3.0f },  { "gain", 12.0f } };

// This is the same seeded noise as the rack bench: values in [-0.5, 0.5), identical on every call,
// with the channels differing.
void fill (juce::AudioBuffer<float>& buffer)
{
    juce::Random random (7);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
}

// block is the processor under test and run is how one block is handed to it, so processors
// without a common process call can share this loop.
template <typename Block, typename Run> void measure (benchmark::State& state, Block& block, Run&& run)
{
    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fill (source);
    // Denormals are flushed to zero for the rest of this function, so near-zero values in the
    // saturators' state do not fall onto slow arithmetic paths while the clock runs.
    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        // The buffer is restored from source before every call, so each timed block sees identical
        // input rather than the previous output.
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, 0, blockSize);
        juce::dsp::AudioBlock<float> audio (buffer);
        run (block, juce::dsp::ProcessContextReplacing<float> (audio));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        // ClobberMemory together with DoNotOptimize stops the compiler from dropping the writes as
        // unused.
        benchmark::ClobberMemory();
    }

    // Each stereo pair counts as one frame, so with kIsRate and kInvert the counter is the time
    // per frame for both channels: 2 ms for 1000 blocks reads 2e-3 / 512000, about 3.9 ns.
    const auto frames = (double) state.iterations() * blockSize;
    state.counters["ns_per_stereo_sample"] =
        benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The settings are applied before prepare, and then measure times process on the whole stereo
// block.
void transformer (benchmark::State& state, const Settings& settings)
{
    StereoTransformer t;
    for (const auto& [id, value] : settings)
        t.parameterChanged (id, value);
    t.prepare ({ sampleRate, blockSize, 2 });
    measure (state, t, [] (StereoTransformer& b, auto context) { b.process (context); });
}

void tubes (benchmark::State& state)
{
    NonLinearBasicStereo t;
    // Both channels get the same grid, the same clip limits and an input gain of 4.
    for (auto* channel : { &t.left, &t.right })
    {
        channel->setGrid (1.7f);
        channel->setClipPositive (5.0f);
        channel->setClipNegative (-5.07f);
        channel->setInputGain (4.0f);
    }
    // This type is readied through reset with a ProcessSpec rather than through prepare.
    t.reset ({ sampleRate, blockSize, 2 });
    measure (state, t,
             [] (NonLinearBasicStereo& b, auto context)
             {
                 auto& audio = context.getOutputBlock();
                 // The tube pair is driven one channel at a time: each channel's raw pointer goes
                 // through its own processBlock for the full block length.
                 b.left.processBlock (audio.getChannelPointer (0), audio.getNumSamples());
                 b.right.processBlock (audio.getChannelPointer (1), audio.getNumSamples());
             });
}

void preamp (benchmark::State& state)
{
    AnalogPreamp p;
    // tolvane's plain values are applied in list order, before prepare.
    for (const auto& [id, value] : tolvane)
        p.parameterChanged (id, value);
    p.prepare ({ sampleRate, blockSize, 2 });
    measure (state, p, [] (AnalogPreamp& b, auto context) { b.process (context); });
}
} // namespace

// The capture's second argument picks the settings list, so each row times the same
// StereoTransformer with different settings.
BENCHMARK_CAPTURE (transformer, corvel, corvel)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (transformer, norrick, norrick)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (transformer, tessel, tessel)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (transformer, kessik, kessik)->Unit (benchmark::kMicrosecond);
BENCHMARK (tubes)->Unit (benchmark::kMicrosecond);
BENCHMARK (preamp)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
