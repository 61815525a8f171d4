// The whole rack per stereo sample at 48 kHz in 512-sample blocks.
#include "core/PluginProcessorCalderwyn.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
void fill (juce::AudioBuffer<float>& buffer)
{
    juce::Random random (7);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
}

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

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * block,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter ((double) state.iterations() * block / 48000.0,
                                                            benchmark::Counter::kIsRate);
}
BENCHMARK (EmptyRack)->Arg (512)->Arg (64)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
