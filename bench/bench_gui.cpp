// The editor's image costs: loading mixgfx.dat, decoding the largest strip, and the decoded
// bytes each module's panel holds (counters; the editor's budget is 300 MB for a rack of
// eight distinct modules). Then the widgets: a film-strip knob and VU painted from the real
// cache at editor scales 1 and 3, a level meter paint, and building, placing and binding each
// registered module's panel. These feed the editor's open (300 ms) and idle (3 %) budgets.
#include "gui/ComponentManager.h"
#include "gui/FunMeter.h"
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

const GraphicLoader& sharedCache()
{
    static GraphicLoader loader = []
    {
        GraphicLoader l;
        l.loadImages (cacheFile());
        return l;
    }();
    return loader;
}

/** One widget painted into an image the size it has at the given editor scale. */
void paintWidget (benchmark::State& state, juce::Component& widget, int width, int height)
{
    const int scale = (int) state.range (0);
    widget.setSize (width * scale, height * scale);
    juce::Image canvas (juce::Image::ARGB, widget.getWidth(), widget.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        widget.paint (g);
        benchmark::DoNotOptimize (canvas.getPixelData());
    }
}

void paintKnob (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ZentrivoGUI::Widgets::Knob knob;
    knob.setRange (0.0, 1.0);
    knob.setValue (0.37);
    knob.setFilmStrip (sharedCache().getImage ("CompressorKnob.png"));
    paintWidget (state, knob, 52, 54);
}
BENCHMARK (paintKnob)->Arg (1)->Arg (3)->Unit (benchmark::kMicrosecond);

void paintVU (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ZentrivoGUI::Widgets::VUMeter vu;
    vu.setLevel (0.6f);
    vu.setFilmStrip (sharedCache().getImage ("OptoraVU.png"));
    paintWidget (state, vu, 147, 90);
}
BENCHMARK (paintVU)->Arg (1)->Arg (3)->Unit (benchmark::kMicrosecond);

void paintFunMeter (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    FunMeter meter ("In");
    meter.setGain (1.2f, 0.8f, 0.3f, 0.2f);
    paintWidget (state, meter, 100, 40);
}
BENCHMARK (paintFunMeter)->Arg (1)->Unit (benchmark::kMicrosecond);

/** createComponents, placement at the slot's height and binding, per registered module. */
void buildPanels (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::vector<std::unique_ptr<ViduZuvodari2::GearProcessor>> modules;
    for (auto* entry : ViduZuvodari2::GearRegistry::builtEntries())
        modules.push_back (entry->create());

    for (auto _ : state)
    {
        for (auto& module : modules)
        {
            ZentrivoGUI::ComponentManager manager ({});
            juce::OwnedArray<juce::Component> components;
            juce::Array<juce::Rectangle<int>> rectangles;
            juce::Rectangle<int> background;
            manager.createComponents (module->getGUI(), components, rectangles, background, nullptr, true);
            ZentrivoGUI::placeComponents (components, rectangles, background, { 0, 0, 162, 424 });
            ZentrivoGUI::bindComponents (components, *module->getParameterManager(), module.get());
            benchmark::DoNotOptimize (components.size());
        }
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * (int64_t) modules.size());
}
BENCHMARK (buildPanels)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
