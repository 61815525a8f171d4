// The delay modules' worst blocks: the one 512-sample block at 192 kHz in which Delay (TS)
// grows its lines (a tap set to a dotted whole at 20 BPM, 27 s of memory a channel) and the
// one in which a tempo change clears them (two bars at 20 BPM), each measured on a fresh,
// prepared module. The steady blocks are in bench_modules.
#include "rack/GearRegistry.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
constexpr double sampleRate = 192000.0;
constexpr int blockSize = 512;

enum class Event
{
    growth,
    tempoClear
};

void worstBlock (benchmark::State& state, Event event)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto module = ViduZuvodari2::GearRegistry::create ("DelayTS");
        module->setTempo (20);
        module->prepareToPlay (juce::dsp::ProcessSpec { sampleRate, (juce::uint32) blockSize, 2 });
        buffer.clear();
        juce::dsp::AudioBlock<float> block (buffer);
        module->process (juce::dsp::ProcessContextReplacing<float> (block)); // the first block, untimed
        if (event == Event::growth)
        {
            // A dotted whole: the next block's tap passes the one-bar line, which grows.
            auto* p = module->getParameterManager()->state.getParameter ("delay");
            p->setValueNotifyingHost (p->convertTo0to1 (1.0f));
        }
        state.ResumeTiming();

        if (event == Event::tempoClear)
            module->setTempo (21);
        juce::dsp::AudioBlock<float> timed (buffer);
        module->process (juce::dsp::ProcessContextReplacing<float> (timed));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();

        state.PauseTiming();
        module.reset();
        state.ResumeTiming();
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::RegisterBenchmark ("DelayTS/192k/block-with-growth",
                                  [] (benchmark::State& s) { worstBlock (s, Event::growth); })
        ->Unit (benchmark::kMillisecond)
        ->Iterations (10);
    benchmark::RegisterBenchmark ("DelayTS/192k/block-with-tempo-clear",
                                  [] (benchmark::State& s) { worstBlock (s, Event::tempoClear); })
        ->Unit (benchmark::kMillisecond)
        ->Iterations (10);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
