// The editor's costs on a real display (run it under xvfb-run when there is none), with the
// eight registered modules whose panels hold the most decoded artwork, largest first:
//   - opening: construction and the first full paint of the window (the first editor of the
//     process, which reads mixgfx.dat and decodes the panels, and the median of later ones);
//   - idle: message-thread CPU (the thread's own clock) over --idle-seconds while the rack
//     plays a tone in real time on an audio thread, as a share of one core;
//   - memory: resident bytes per instance holding the full rack without an editor, decoded
//     image bytes with the editor open (per module and in total), and what a second instance
//     showing the same modules adds.
//   - the preset browser: a folder of 2,000 presets read and its rows built, and how many
//     rows one paint of the scrolled list draws.
// Budgets: open <= 300 ms, idle <= 3 %, <= 64 MB per instance, decoded <= 300 MB, second
// instance <= +32 MB, 2,000 presets listed <= 100 ms. Usage: bench_editor [--idle-seconds S] [--instances N] [--opens
// N]
#include "core/PluginProcessorCalderwyn.h"
#include "editor/FileBrowser.h"
#include "editor/PluginEditorCalderwyn.h"
#include "gui/GraphicLoader.h"
#include "gui/SlotPanel.h"
#include "rack/GearRegistry.h"
#include "storage/DataFolders.h"
#include "support/BareDisplay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <malloc.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

double residentMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

double nowMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

double megabytes (double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

/** The distinct images a module's layout names. */
juce::StringArray layoutImages (const juce::String& moduleId)
{
    juce::StringArray names;
    auto module = ViduZuvodari2::GearRegistry::create (moduleId);
    if (auto layout = juce::parseXML (module->getGUI()))
        for (auto* element : layout->getChildIterator())
        {
            const auto name = element->getStringAttribute ("image").fromLastOccurrenceOf ("/", false, false);
            if (name.isNotEmpty())
                names.addIfNotAlreadyThere (name);
        }
    return names;
}

/** Decoded bytes of the images a module's panel names (ARGB, 4 bytes a pixel), from the
    sizes the records declare (nothing is decoded). */
double decodedBytes (const GraphicLoader& loader, const juce::StringArray& names)
{
    double bytes = 0.0;
    for (auto& name : names)
    {
        const int index = loader.getNames().indexOf (name);
        int w = 0, h = 0;
        if (index >= 0
            && GraphicLoader::readDeclaredSize (loader.getBlock (index).getData(), loader.getBlock (index).getSize(), w,
                                                h))
            bytes += (double) w * h * 4.0;
    }
    return bytes;
}

/** Decoded bytes of every cache-file image the image cache holds now. */
double decodedInCache (const GraphicLoader& loader)
{
    double bytes = 0.0;
    for (int i = 0; i < loader.getNumImages(); ++i)
    {
        const auto image = juce::ImageCache::getFromHashCode (loader.getCacheKey (i));
        if (image.isValid())
            bytes += (double) image.getWidth() * image.getHeight() * 4.0;
    }
    return bytes;
}

std::unique_ptr<ViduZuvodari2AudioProcessor> fullRack (const juce::StringArray& modules)
{
    auto p = std::make_unique<ViduZuvodari2AudioProcessor>();
    p->setRateAndBufferSizeDetails (rate, block);
    p->prepareToPlay (rate, block);
    for (int i = 0; i < modules.size() && i < p->getRack().size(); ++i)
        p->getRack()[i]->setGear (modules[i], nullptr, true);
    // Let the module changes complete on the audio side.
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int b = 0; b < 32; ++b)
    {
        buffer.clear();
        p->processBlock (buffer, midi);
    }
    return p;
}

double processCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1e3 + (double) t.tv_nsec * 1e-6;
}

/** CPU time of every thread of the process (the audio thread is not running) of the last open. */
double lastOpenCpuMs = 0.0;

/** Opens an editor on the desktop and paints it once; returns the milliseconds taken. */
double openEditor (ViduZuvodari2AudioProcessor& p, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    const double c0 = processCpuMs();
    struct CpuOfOpen
    {
        double start;
        ~CpuOfOpen() { lastOpenCpuMs = processCpuMs() - start; }
    } cpuOfOpen { c0 };
    const double t0 = nowMs();
    editor.reset (p.createEditor());
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    if (auto* peer = editor->getPeer())
        peer->performAnyPendingRepaintsNow();
    return nowMs() - t0;
}

/** Plays a -12 dB 1 kHz tone through the processor in real time until stopped. */
class Player
{
public:
    explicit Player (ViduZuvodari2AudioProcessor& p)
        : processor (p),
          thread ([this] { run(); })
    {
    }
    ~Player()
    {
        running = false;
        thread.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        double phase = 0.0;
        auto next = std::chrono::steady_clock::now();
        const auto period = std::chrono::microseconds ((long long) (1e6 * block / rate));
        while (running)
        {
            for (int n = 0; n < block; ++n)
            {
                const auto x = (float) (0.25 * std::sin (phase));
                phase = std::fmod (phase + juce::MathConstants<double>::twoPi * 1000.0 / rate,
                                   juce::MathConstants<double>::twoPi);
                buffer.setSample (0, n, x);
                buffer.setSample (1, n, x);
            }
            processor.processBlock (buffer, midi);
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    ViduZuvodari2AudioProcessor& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

struct FolderFigures
{
    double readMs = 0.0; // median
    int rows = 0, paintedAtTop = 0, paintedScrolled = 0, visibleRows = 0;
};

/** A folder of `count` presets read by the file browser (median of five reads), and the rows
    one paint draws at the top and scrolled to the middle of the list. */
FolderFigures presetFolderFigures (int count)
{
    FolderFigures figures;
    const auto folder = juce::File (getUserPresetFolder()).getChildFile ("Many");
    folder.createDirectory();
    for (int i = 0; i < count; ++i)
        folder.getChildFile ("Preset " + juce::String (i).paddedLeft ('0', 4) + ".zvpreset").replaceWithText ("x");

    ViduZuvodari2::FileBrowser browser (folder.getParentDirectory().getFullPathName(), ".zvpreset");
    browser.setSize (550, 330);
    std::vector<double> reads;
    for (int i = 0; i < 5; ++i)
    {
        const double t0 = nowMs();
        browser.readFolder (folder.getFullPathName());
        reads.push_back (nowMs() - t0);
    }
    std::sort (reads.begin(), reads.end());
    figures.readMs = reads[reads.size() / 2];
    figures.rows = browser.rows.size();

    auto paintedRows = [&browser]
    {
        for (auto* row : browser.rows)
            row->paints = 0;
        browser.createComponentSnapshot (browser.getLocalBounds(), false);
        int painted = 0;
        for (auto* row : browser.rows)
            painted += row->paints > 0 ? 1 : 0;
        return painted;
    };
    figures.paintedAtTop = paintedRows();
    browser.viewport.setViewPosition (0, browser.content.getHeight() / 2);
    figures.paintedScrolled = paintedRows();
    figures.visibleRows = browser.viewport.getMaximumVisibleHeight() / ViduZuvodari2::FileBrowserItem::rowHeight + 1;
    folder.deleteRecursively();
    return figures;
}
} // namespace

int main (int argc, char** argv)
{
    double idleSeconds = 10.0;
    int instances = 4, opens = 5;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--idle-seconds" && i + 1 < argc)
            idleSeconds = std::max (0.5, std::atof (argv[++i]));
        else if (arg == "--instances" && i + 1 < argc)
            instances = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--opens" && i + 1 < argc)
            opens = std::max (1, std::atoi (argv[++i]));
        else
        {
            std::cerr << "usage: bench_editor [--idle-seconds S] [--instances N] [--opens N]\n";
            return 2;
        }
    }
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::cerr << "bench_editor: needs a display; run it as xvfb-run -a bench_editor\n";
        return 2;
    }

    calderwyn::test::BareDisplay bareDisplay;
    if (! bareDisplay.isOpen())
    {
        std::cerr << "bench_editor: cannot open the display " << std::getenv ("DISPLAY") << "\n";
        return 2;
    }

    // A private HOME holding only the built graphics cache.
    char home[] = "/tmp/calderwyn-bench-editor-XXXXXX";
    if (mkdtemp (home) == nullptr)
        return 1;
    setenv ("HOME", home, 1);

    {
        juce::ScopedJuceInitialiser_GUI gui;
        const auto target = juce::File (getPluginFolder()).getChildFile ("mixgfx.dat");
        target.getParentDirectory().createDirectory();
        juce::File (CALDERWYN_MIXGFX).copyFileTo (target);

        // The eight modules with the most decoded artwork, largest first.
        std::vector<std::pair<double, juce::String>> bySize;
        {
            GraphicLoader sizing;
            sizing.loadImages (target);
            for (auto* entry : ViduZuvodari2::GearRegistry::builtEntries())
                bySize.emplace_back (decodedBytes (sizing, layoutImages (entry->id)), entry->id);
        }
        std::sort (bySize.begin(), bySize.end(), [] (auto& a, auto& b) { return a.first > b.first; });
        // Eight slots: the distinct modules largest first, then again from the largest when
        // fewer than eight are registered.
        juce::StringArray modules;
        for (size_t i = 0; ! bySize.empty() && modules.size() < 8; ++i)
            modules.add (bySize[i % bySize.size()].second);
        // What the sizing read goes back to the system before anything is measured.
        malloc_trim (0);

        std::printf ("Rack (largest artwork first): %s\n", modules.joinIntoString (", ").toRawUTF8());
        if (bySize.size() < 8)
            std::printf ("(%d distinct modules are registered; slots %d to 8 repeat from the largest)\n",
                         (int) bySize.size(), (int) bySize.size() + 1);

        // Resident memory of full racks without an editor.
        pumpMessages (50);
        const double before = residentMB();
        std::vector<std::unique_ptr<ViduZuvodari2AudioProcessor>> racks;
        for (int i = 0; i < instances; ++i)
            racks.push_back (fullRack (modules));
        pumpMessages (50);
        const double perInstance = (residentMB() - before) / instances;
        racks.resize (1);
        auto& first = *racks.front();

        // The first editor of the process reads the cache file and decodes the panels.
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        const double beforeEditor = residentMB();
        const double coldOpen = openEditor (first, editor);
        const double coldOpenCpu = lastOpenCpuMs;
        pumpMessages (100);
        const double withEditor = residentMB();
        const double decodedTotal = decodedInCache (first.getGraphicLoader());

        // Later editors (the images freed in between, as after the image cache's timeout,
        // and with the images still cached).
        std::vector<double> warmOpens, warmOpensCpu, cachedOpens;
        for (int i = 0; i < opens; ++i)
        {
            editor.reset();
            juce::ImageCache::releaseUnusedImages();
            warmOpens.push_back (openEditor (first, editor));
            warmOpensCpu.push_back (lastOpenCpuMs);
            editor.reset();
            cachedOpens.push_back (openEditor (first, editor));
            pumpMessages (20);
        }
        // Of which decoding the rack's images (on every core) and decoding them on one thread.
        editor.reset();
        juce::StringArray rackImages;
        for (auto& id : modules)
            rackImages.addArray (layoutImages (id));
        rackImages.removeDuplicates (false);
        juce::ImageCache::releaseUnusedImages();
        double t0 = nowMs();
        first.getGraphicLoader().prepareImages (rackImages);
        const double decodeParallel = nowMs() - t0;
        juce::ImageCache::releaseUnusedImages();
        t0 = nowMs();
        for (auto& name : rackImages)
            first.getGraphicLoader().getImage (name);
        const double decodeOneThread = nowMs() - t0;
        openEditor (first, editor);

        std::sort (warmOpens.begin(), warmOpens.end());
        std::sort (warmOpensCpu.begin(), warmOpensCpu.end());
        std::sort (cachedOpens.begin(), cachedOpens.end());

        // Idle: nothing touched, the rack playing; the message thread's own CPU time.
        double idlePercent = 0.0, stripRepaints = 0.0, vuRepaints = 0.0;
        {
            auto* calderwynEditor = dynamic_cast<PluginEditorCalderwyn*> (editor.get());
            auto repaintsAsked = [calderwynEditor] (bool strips)
            {
                int n = 0;
                if (calderwynEditor != nullptr)
                    for (auto* holder : calderwynEditor->getHolders().holders)
                    {
                        if (strips)
                            n += holder->meter.getRepaintRequests();
                        else if (auto* s = holder->getSlot())
                            if (auto* panel = dynamic_cast<ZentrivoGUI::SlotPanel*> (s->getPanel()))
                                for (auto* w : panel->getWidgets())
                                    if (auto* vu = dynamic_cast<ZentrivoGUI::Widgets::VUMeter*> (w))
                                        n += vu->getRepaintRequests();
                    }
                return n;
            };
            Player player (first);
            pumpMessages (500);
            const int strips0 = repaintsAsked (true), vus0 = repaintsAsked (false);
            const double cpu0 = threadCpuSeconds(), wall0 = nowMs();
            pumpMessages ((int) (idleSeconds * 1000.0));
            const double cpu = threadCpuSeconds() - cpu0, wall = (nowMs() - wall0) / 1000.0;
            idlePercent = 100.0 * cpu / wall;
            stripRepaints = (repaintsAsked (true) - strips0) / wall;
            vuRepaints = (repaintsAsked (false) - vus0) / wall;
        }

        // The gear browser: its first open builds the rows on its pool thread; later opens only
        // move the selection. And one tick of the header.
        double browserFirst = 0.0, browserAgain = 0.0, headerTick = 0.0;
        if (auto* calderwynEditor = dynamic_cast<PluginEditorCalderwyn*> (editor.get()))
        {
            auto& menu = calderwynEditor->getGearBrowser();
            const double b0 = nowMs();
            calderwynEditor->openBrowserForSlot (0);
            while (! menu.isBuilt() && nowMs() - b0 < 5000.0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            browserFirst = nowMs() - b0;
            menu.setVisible (false);
            const double b1 = nowMs();
            for (int i = 0; i < 20; ++i)
                calderwynEditor->openBrowserForSlot (i % 8);
            browserAgain = (nowMs() - b1) / 20.0;
            menu.setVisible (false);
            const double h0 = nowMs();
            for (int i = 0; i < 1000; ++i)
                calderwynEditor->getHeader().tick();
            headerTick = (nowMs() - h0) / 1000.0;
        }

        const auto presetFolder = presetFolderFigures (2000);

        // A second instance showing the same modules.
        const double beforeSecond = residentMB();
        auto second = fullRack (modules);
        const double secondRack = residentMB();
        std::unique_ptr<juce::AudioProcessorEditor> secondEditor;
        const double secondOpen = openEditor (*second, secondEditor);
        pumpMessages (100);
        const double secondTotal = residentMB() - beforeSecond;
        const double secondEditorOnly = residentMB() - secondRack;
        const bool shared = second->getGraphicLoader().sharesRecordsWith (first.getGraphicLoader());

        std::printf ("\n%-52s %10s %10s\n", "measure", "value", "budget");
        std::printf ("%-52s %7.1f ms %7s ms\n", "editor open, first of the process", coldOpen, "300");
        std::printf ("%-52s %7.1f ms %7s ms\n", "editor open, images decoded again (median)",
                     warmOpens[warmOpens.size() / 2], "300");
        std::printf ("%-52s %7.1f ms %7s ms\n", "editor open, images still cached (median)",
                     cachedOpens[cachedOpens.size() / 2], "300");
        std::printf ("%-52s %7.1f ms\n", "  CPU time of all threads, first of the process", coldOpenCpu);
        std::printf ("%-52s %7.1f ms\n", "  CPU time of all threads, images decoded again (median)",
                     warmOpensCpu[warmOpensCpu.size() / 2]);
        std::printf ("%-52s %7.1f ms\n", "editor open, second instance", secondOpen);
        std::printf ("%-52s %7.1f ms\n", "gear browser, first open until its rows are built", browserFirst);
        std::printf ("%-52s %7.3f ms\n", "gear browser, later open (mean)", browserAgain);
        std::printf ("%-52s %7.1f ns\n", "header timer tick (mean)", headerTick * 1.0e6);
        std::printf (
            "%-52s %7.1f ms %7s ms\n",
            ("preset browser: " + std::to_string (presetFolder.rows - 1) + " presets read, rows built (median)")
                .c_str(),
            presetFolder.readMs, "100");
        std::printf ("%-52s %4d, %4d of %d\n", "  rows painted at the top, scrolled to the middle",
                     presetFolder.paintedAtTop, presetFolder.paintedScrolled, presetFolder.rows);
        std::printf ("%-52s %7d\n", "  rows the list can show at once (at most)", presetFolder.visibleRows);
        std::printf (
            "%-52s %7.1f ms\n",
            ("decoding the rack's images on " + std::to_string (std::thread::hardware_concurrency()) + " threads")
                .c_str(),
            decodeParallel);
        std::printf ("%-52s %7.1f ms\n", "decoding the rack's images on one thread", decodeOneThread);
        std::printf (
            "%-52s %8.2f %% %8s %%\n",
            ("idle message-thread CPU over " + std::to_string ((int) idleSeconds) + " s, rack playing").c_str(),
            idlePercent, "3");
        std::printf ("%-52s %7.1f /s\n", "  strip meter repaints (all strips)", stripRepaints);
        std::printf ("%-52s %7.1f /s\n", "  panel VU meter repaints (all panels)", vuRepaints);
        std::printf ("%-52s %7.1f MB %7s MB\n", "resident per instance, full rack, no editor", perInstance, "64");
        std::printf ("%-52s %7.1f MB %7s MB\n", "decoded images, editor open", megabytes (decodedTotal), "300");
        std::printf ("%-52s %7.1f MB\n", "resident added by the first editor (cache file + images)",
                     withEditor - beforeEditor);
        std::printf ("%-52s %7.1f MB %7s MB\n", "second instance showing the same modules, editor", secondEditorOnly,
                     "32");
        std::printf ("%-52s %7.1f MB\n", "second instance, rack and editor", secondTotal);
        std::printf ("%-52s %10s\n", "cache file records shared by the instances", shared ? "yes" : "NO");

        std::printf ("\nDecoded image bytes per module:\n");
        for (auto& [bytes, id] : bySize)
            std::printf ("  %-20s %7.1f MB%s\n", id.toRawUTF8(), megabytes (bytes), modules.contains (id) ? "  *" : "");
        std::printf ("  (* in the rack)\n");

        secondEditor.reset();
        second.reset();
        editor.reset();
        racks.clear();
    }
    juce::File (home).deleteRecursively();
    return 0;
}
