// calderwyn-factory: builds the factory rack presets, module presets and the bundle's
// LV2 presets from the readable sources in data/.
//
//   calderwyn-factory --source DATA --out FOLDER [--bundle Calderwyn.lv2] [--uri URI]
//
// FOLDER receives "Presets/" and "Module Presets/" as the plug-in data folder holds them.
#include "factory/FactoryContent.h"
#include "storage/AtomicFile.h"
#include "storage/DataFolders.h"

#include <juce_events/juce_events.h>

#include <iostream>

using namespace calderwyn::factory;

namespace
{
// Returns exit status 1, so main can end a run with "return fail (...)".
int fail (const juce::String& message)
{
    std::cerr << "calderwyn-factory: " << message << "\n";
    return 1;
}

// Searches subfolders too. Sorting by full path makes the processing order, and so the order of
// the LV2 preset list, independent of the directory listing order.
juce::Array<juce::File> sortedFiles (const juce::File& folder, const juce::String& pattern)
{
    auto files = folder.findChildFiles (juce::File::findFiles, true, pattern);
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
    return files;
}

// The parent folder is created first, and a failure of either step returns false.
bool write (const juce::File& file, const void* data, size_t size)
{
    return file.getParentDirectory().createDirectory() && calderwyn::replaceFileSafely (file, data, size);
}
} // namespace

int main (int argc, char** argv)
{
    juce::String source, out, bundle, uri = "urn:zentrivo:calderwyn";
    // Each flag takes the next argument as its value. Example: a trailing "--out" sees an empty
    // value, so the run ends with the usage message, as it does for any unknown argument.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const juce::String next = i + 1 < argc ? juce::String (argv[i + 1]) : juce::String();
        if (arg == "--source" && next.isNotEmpty())
        {
            source = next;
            ++i;
        }
        else if (arg == "--out" && next.isNotEmpty())
        {
            out = next;
            ++i;
        }
        else if (arg == "--bundle" && next.isNotEmpty())
        {
            bundle = next;
            ++i;
        }
        else if (arg == "--uri" && next.isNotEmpty())
        {
            uri = next;
            ++i;
        }
        else
            return fail ("usage: calderwyn-factory --source DATA --out FOLDER [--bundle BUNDLE] [--uri URI]");
    }
    if (source.isEmpty() || out.isEmpty())
        return fail ("--source and --out are required");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto sourceFolder = cwd.getChildFile (source);
    const auto outFolder = cwd.getChildFile (out);
    // JUCE is set up only after the arguments have been checked, and it stays set up for the rest
    // of main.
    juce::ScopedJuceInitialiser_GUI juce;

    // Rack presets: data/presets/**/*.rack
    std::vector<Lv2Preset> lv2Presets;
    const auto rackRoot = sourceFolder.getChildFile ("presets");
    // The old output folder is removed so that presets whose sources were deleted do not remain.
    outFolder.getChildFile ("Presets").deleteRecursively();
    for (const auto& file : sortedFiles (rackRoot, "*.rack"))
    {
        RackPresetSource preset;
        preset.name = file.getFileNameWithoutExtension();
        // A file directly in presets/ gets the relative path ".", which is why that value is
        // tested before building the target folder.
        preset.folder = file.getParentDirectory().getRelativePathFrom (rackRoot);
        juce::String error;
        // The run stops at the first source that cannot be parsed or built.
        if (! parseRackPreset (file.loadFileAsString(), preset, error))
            return fail (file.getFullPathName() + ": " + error);
        auto chunk = buildRackPreset (preset, error);
        if (chunk.isEmpty())
            return fail (error);

        auto target = outFolder.getChildFile ("Presets");
        if (preset.folder != ".")
            target = target.getChildFile (preset.folder);
        if (! write (target.getChildFile (preset.name + ".zvpreset"), chunk.getData(), chunk.getSize()))
            return fail ("cannot write " + target.getFullPathName());
        // Each chunk is kept, in sorted order, for the LV2 preset files written at the end.
        lv2Presets.push_back ({ preset.name, chunk });
    }

    // Module presets: data/module-presets/<module id>/*.module
    const auto moduleRoot = sourceFolder.getChildFile ("module-presets");
    outFolder.getChildFile ("Module Presets").deleteRecursively();
    int modulePresets = 0;
    for (const auto& file : sortedFiles (moduleRoot, "*.module"))
    {
        ModulePresetSource preset;
        // The module id comes from the name of the folder holding the file.
        preset.moduleId = file.getParentDirectory().getFileName();
        preset.name = file.getFileNameWithoutExtension();
        juce::String error, displayName;
        if (! parseModulePreset (file.loadFileAsString(), preset, error))
            return fail (file.getFullPathName() + ": " + error);
        const auto document = buildModulePreset (preset, displayName, error);
        if (document.isEmpty())
            return fail (error);
        // Module presets are grouped under the display name that buildModulePreset returns, not
        // under the module id.
        const auto target = outFolder.getChildFile ("Module Presets")
                                .getChildFile (displayName)
                                .getChildFile (preset.name + ".zvpreset");
        // sizeInBytes counts the terminating null, so subtracting 1 writes only the text.
        const auto utf8 = document.toUTF8();
        if (! write (target, utf8.getAddress(), utf8.sizeInBytes() - 1))
            return fail ("cannot write " + target.getFullPathName());
        ++modulePresets;
    }

    // Without --bundle, no LV2 files are touched.
    if (bundle.isNotEmpty())
    {
        const auto bundleFolder = cwd.getChildFile (bundle);
        const auto manifestFile = bundleFolder.getChildFile ("manifest.ttl");
        if (! manifestFile.existsAsFile())
            return fail ("no manifest.ttl in " + bundleFolder.getFullPathName());
        const auto manifest = manifestWithPresets (manifestFile.loadFileAsString(), uri, lv2Presets);
        const auto presets = presetsTurtle (uri, lv2Presets);
        const auto m = manifest.toUTF8();
        const auto p = presets.toUTF8();
        // presets.ttl is written before the manifest that points to it. Because of the
        // short-circuit, the manifest is left as it was when that first write fails.
        if (! write (bundleFolder.getChildFile ("presets.ttl"), p.getAddress(), p.sizeInBytes() - 1)
            || ! write (manifestFile, m.getAddress(), m.sizeInBytes() - 1))
            return fail ("cannot write the bundle's preset files");
    }

    // The rack count is the number of collected LV2 presets, one per rack preset written.
    std::cout << "calderwyn-factory: " << lv2Presets.size() << " rack presets, " << modulePresets
              << " module presets\n";
    return 0;
}
