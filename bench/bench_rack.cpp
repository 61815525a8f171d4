// The whole rack per stereo sample at 48 kHz: empty, and with one module in the first slot
// (the same noise every block, the module at its defaults or the settings given).
#include "core/PluginProcessorCalderwyn.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
// Seeding with 7 makes every call write the same noise, with values in [-0.5, 0.5); the generator
// keeps running across channels, so left and right differ.
void fill (juce::AudioBuffer<float>& buffer)
{
    juce::Random random (7);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
}

// The argument is the block size, 512 or 64 frames; the processor is built and prepared once,
// outside the timed loop.
void EmptyRack (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ViduZuvodari2AudioProcessor processor;
    const int block = (int) state.range (0);
    processor.setRateAndBufferSizeDetails (48000.0, block);
    processor.prepareToPlay (48000.0, block);
    juce::AudioBuffer<float> buffer (2, block);
    fill (buffer);
    juce::MidiBuffer midi;

    // The buffer is never refilled, so each timed block processes the output of the block before
    // it.
    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * block,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // This counts seconds of audio per second of run time: 1000 blocks of 512 frames are 512000 /
    // 48000 = 10.67 s of audio, so if they take 0.1 s the counter reads about 107.
    state.counters["realtime_factor"] =
        benchmark::Counter ((double) state.iterations() * block / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK (EmptyRack)->Arg (512)->Arg (64)->Unit (benchmark::kMicrosecond);

// id names the gear put in slot 0, oversampling is the plain value for its "qxoversampling"
// parameter, and settings are more plain parameter values applied after that.
void OneModule (benchmark::State& state, const juce::String& id, int oversampling,
                std::initializer_list<std::pair<const char*, float>> settings = {})
{
    juce::ScopedJuceInitialiser_GUI juce;
    ViduZuvodari2AudioProcessor processor;
    const int block = 512;
    processor.setRateAndBufferSizeDetails (48000.0, block);
    processor.prepareToPlay (48000.0, block);
    juce::AudioBuffer<float> source (2, block), buffer (2, block);
    fill (source);
    juce::MidiBuffer midi;

    auto& slot = *processor.getRack()[0];
    slot.setGear (id, nullptr, false);
    // 48000 / 512 is 93 blocks of silence, 47616 frames, just under a second.
    for (int i = 0; i < 48000 / block; ++i) // the module change completes within 60 ms
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
    if (auto* pm = slot.getParameterManager())
    {
        // Plain values go through convertTo0to1 because setValueNotifyingHost takes the normalised
        // form; any id the module lacks is skipped without notice.
        if (auto* p = pm->state.getParameter ("qxoversampling"))
            p->setValueNotifyingHost (p->convertTo0to1 ((float) oversampling));
        for (const auto& [parameterId, value] : settings)
            if (auto* p = pm->state.getParameter (parameterId))
                p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
    // These are the same 93 blocks, now of source noise, about 0.99 s against 0.4 s of fading; at
    // oversampling 0 the wait is skipped.
    if (oversampling > 0) // past the change-over fade (0.2 s down, 0.2 s up)
        for (int i = 0; i < 48000 / block; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, source, ch, 0, block);
            processor.processBlock (buffer, midi);
        }

    for (auto _ : state)
    {
        // Copying the source back in each time gives every timed block the same input, unlike
        // EmptyRack's reused buffer.
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, 0, block);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * block,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Each capture passes the arguments after the row name to OneModule, so the row name and the gear
// id can differ, as with G_EQ and "G-EQ".
BENCHMARK_CAPTURE (OneModule, Compressor, "Compressor", 0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (OneModule, CompressorRed, "CompressorRed", 0)->Unit (benchmark::kMicrosecond);
// The last argument is the oversampling value: 1, 2 and 3 in the rows named 2x, 4x and 8x.
BENCHMARK_CAPTURE (OneModule, Compressor_2x, "Compressor", 1)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (OneModule, G_EQ, "G-EQ", 0)->Unit (benchmark::kMicrosecond);
// ZOR Izar compressing (threshold -20 dB) at each factor, and powered off: the slot around it.
BENCHMARK_CAPTURE (OneModule, Compressing, "Compressor", 0, { { "threshold", -20.0f } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (OneModule, Compressing_2x, "Compressor", 1, { { "threshold", -20.0f } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (OneModule, Compressing_4x, "Compressor", 2, { { "threshold", -20.0f } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (OneModule, Compressing_8x, "Compressor", 3, { { "threshold", -20.0f } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (OneModule, CompressorOff, "Compressor", 0, { { "power", 0.0f } })->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (OneModule, RedCompressing, "CompressorRed", 0, { { "threshold", -20.0f } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (OneModule, RedCompressing_8x, "CompressorRed", 3, { { "threshold", -20.0f } })
    ->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
