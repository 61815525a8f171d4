// The editor's image costs: loading mixgfx.dat, decoding the largest strip, and the decoded
// bytes each module's panel holds (counters; the editor's budget is 300 MB for a rack of
// eight distinct modules).
#include "gui/GraphicLoader.h"
#include "rack/GearRegistry.h"

#include <benchmark/benchmark.h>

namespace
{
juce::File cacheFile()
{
    return juce::File (CALDERWYN_MIXGFX);
}

void loadCache (benchmark::State& state)
{
    for (auto _ : state)
    {
        GraphicLoader loader;
        loader.loadImages (cacheFile());
        benchmark::DoNotOptimize (loader.getNumImages());
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * cacheFile().getSize());
}
BENCHMARK (loadCache)->Unit (benchmark::kMillisecond);

void decodeLargestStrip (benchmark::State& state)
{
    GraphicLoader loader;
    loader.loadImages (cacheFile());
    int largest = 0;
    for (int i = 0; i < loader.getNumImages(); ++i)
        if (loader.getBlock (i).getSize() > loader.getBlock (largest).getSize())
            largest = i;
    for (auto _ : state)
        benchmark::DoNotOptimize (GraphicLoader::decode (loader.getBlock (largest)));
    state.SetLabel (loader.getNames()[largest].toStdString());
}
BENCHMARK (decodeLargestStrip)->Unit (benchmark::kMillisecond);

/** Decoded bytes of every distinct image a module's layout names, as counters in MB. */
void decodedBytesPerModule (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    GraphicLoader loader;
    loader.loadImages (cacheFile());
    for (auto _ : state)
    {
        for (auto& entry : ViduZuvodari2::GearRegistry::entries())
        {
            if (entry.create == nullptr)
                continue;
            auto layout = juce::parseXML (entry.create()->getGUI());
            if (layout == nullptr)
                continue;
            juce::StringArray seen;
            double bytes = 0.0;
            for (auto* element : layout->getChildIterator())
            {
                const auto name = element->getStringAttribute ("image").fromLastOccurrenceOf ("/", false, false);
                if (name.isEmpty() || seen.contains (name))
                    continue;
                seen.add (name);
                auto image = loader.getImage (name);
                bytes += (double) image.getWidth() * image.getHeight() * 4.0;
            }
            state.counters[std::string (entry.id) + "_MB"] = bytes / (1024.0 * 1024.0);
        }
        juce::ImageCache::releaseUnusedImages();
    }
}
BENCHMARK (decodedBytesPerModule)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
