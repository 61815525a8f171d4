// calderwyn-snapshot: the plug-in's editor drawn to a PNG without a window, for tests, the
// README's pictures and reviews. The rack is built with calderwyn-render's --rack syntax.
#include "core/PluginProcessorCalderwyn.h"
#include "editor/PluginEditorCalderwyn.h"
#include "render/Options.h"
#include "render/RackState.h"
#include "storage/DataFolders.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace
{
const char* usage = R"(usage: calderwyn-snapshot [options] OUT.png
  --rack SLOTS     the rack, as calderwyn-render --rack takes it (slots separated by commas,
                   each "ID[:param=value...]", empty or "None" for an empty slot)
  --scale S        editor scale (0.25 ... 8, default 1)
  --wide           the wide layout
  --data DIR       folder holding mixgfx.dat (the panels' images)
  --signal MS      run a -12 dB 1 kHz tone through the rack for MS milliseconds first
)";

int fail (const std::string& message)
{
    std::cerr << "calderwyn-snapshot: " << message << "\n" << usage;
    return 2;
}

struct Options
{
    std::vector<std::string> rack;
    bool useRack = false;
    double scale = 1.0;
    bool wide = false;
    std::string data;
    double signalMs = 0.0;
    std::string out;
};

bool parseNumber (const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod (text.c_str(), &end);
    return ! text.empty() && end != nullptr && *end == 0 && std::isfinite (value);
}
} // namespace

int main (int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto next = [&] (std::string& value)
        {
            if (i + 1 >= argc)
                return false;
            value = argv[++i];
            return true;
        };
        std::string value;
        if (arg == "--rack")
        {
            if (! next (value))
                return fail ("--rack needs a value");
            o.rack = calderwyn::render::splitRackSlots (value);
            o.useRack = true;
        }
        else if (arg == "--scale")
        {
            if (! next (value) || ! parseNumber (value, o.scale) || o.scale < 0.25 || o.scale > 8.0)
                return fail ("--scale needs a number from 0.25 to 8");
        }
        else if (arg == "--wide")
            o.wide = true;
        else if (arg == "--data")
        {
            if (! next (o.data))
                return fail ("--data needs a folder");
        }
        else if (arg == "--signal")
        {
            if (! next (value) || ! parseNumber (value, o.signalMs) || o.signalMs < 0.0 || o.signalMs > 60000.0)
                return fail ("--signal needs milliseconds from 0 to 60000");
        }
        else if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return 0;
        }
        else if (! arg.empty() && arg[0] == '-')
            return fail ("unknown option " + arg);
        else if (o.out.empty())
            o.out = arg;
        else
            return fail ("one output file only");
    }
    if (o.out.empty())
        return fail ("no output file");

    // A private HOME: the snapshot never reads or writes the user's settings.
    char home[] = "/tmp/calderwyn-snapshot-XXXXXX";
    if (mkdtemp (home) == nullptr)
        return fail ("no temporary folder");
    setenv ("HOME", home, 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        if (! o.data.empty())
        {
            const auto source = juce::File (juce::String (o.data)).getChildFile ("mixgfx.dat");
            if (! source.existsAsFile())
                return fail ("no mixgfx.dat in " + o.data);
            source.copyFileTo (juce::File (getPluginFolder()).getChildFile ("mixgfx.dat"));
        }

        auto processor = std::make_unique<ViduZuvodari2AudioProcessor>();
        const double rate = 48000.0;
        const int block = 512;
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
        if (o.useRack)
        {
            std::string error;
            const auto chunk = buildRackState (o.rack, error);
            if (chunk.empty())
                return fail ("--rack: " + error);
            processor->setStateInformation (chunk.data(), (int) chunk.size());
        }
        processor->wide = o.wide;
        processor->getSettings().setProperty ("scale", o.scale, nullptr);

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const int signalBlocks = (int) std::ceil (o.signalMs * rate / 1000.0 / block);
        double phase = 0.0;
        for (int b = 0; b < juce::jmax (8, signalBlocks); ++b)
        {
            buffer.clear();
            if (b < signalBlocks)
                for (int n = 0; n < block; ++n)
                {
                    const auto x = (float) (0.25 * std::sin (phase));
                    phase += juce::MathConstants<double>::twoPi * 1000.0 / rate;
                    buffer.setSample (0, n, x);
                    buffer.setSample (1, n, x);
                }
            processor->processBlock (buffer, midi);
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        auto* calderwynEditor = dynamic_cast<PluginEditorCalderwyn*> (editor.get());
        for (int t = 0; t < 3; ++t)
        {
            for (auto* s : processor->getRack().slots)
                s->panelTick();
            if (calderwynEditor != nullptr)
            {
                calderwynEditor->tick();
                for (auto* holder : calderwynEditor->getHolders().holders)
                    holder->tick();
            }
        }

        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (o.out)));
        target.deleteFile();
        juce::FileOutputStream stream (target);
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
            result = fail ("cannot write " + o.out);
        else
            std::cout << o.out << ": " << image.getWidth() << " x " << image.getHeight() << "\n";
        editor.reset();
        processor.reset();
    }
    juce::File (home).deleteRecursively();
    return result;
}
