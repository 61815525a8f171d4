// The factory content builder: readable sources in, preset files and LV2 preset metadata out.
#include "factory/FactoryContent.h"

#include <gtest/gtest.h>

using namespace calderwyn::factory;

// Comment lines and blank lines are skipped and the trailing "# empty" is stripped. The slots come
// out in file order, and the remaining key becomes a float parameter.
TEST (FactoryContent, RackSourcesListSlotsInOrderAndTopLevelValues)
{
    RackPresetSource source;
    juce::String error;
    ASSERT_TRUE (
        parseRackPreset ("# comment\nslot = HPLP:hphz=90\n\nslot = None  # empty\ninVolume = -2.5\n", source, error))
        << error;
    EXPECT_EQ (source.slots, (std::vector<std::string> { "HPLP:hphz=90", "None" }));
    ASSERT_EQ (source.parameters.size(), 1u);
    EXPECT_EQ (source.parameters[0].first, "inVolume");
    EXPECT_FLOAT_EQ (source.parameters[0].second, -2.5f);

    for (const char* bad : { "slot HPLP", "inVolume = loud", "= 3" })
    {
        RackPresetSource ignored;
        error.clear();
        EXPECT_FALSE (parseRackPreset (bad, ignored, error)) << bad;
        EXPECT_TRUE (error.startsWith ("line 1")) << error;
    }
}

TEST (FactoryContent, ManifestKeepsThePluginDropsOldPresetsAndIsStable)
{
    const juce::String uri = "urn:zentrivo:calderwyn";
    const juce::String manifest = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n\n"
                                  "<urn:zentrivo:calderwyn>\n\ta lv2:Plugin ;\n\trdfs:seeAlso <dsp.ttl> .\n\n"
                                  "<urn:zentrivo:calderwyn:preset1>\n\ta pset:Preset ;\n\trdfs:label \"\" .\n";
    std::vector<Lv2Preset> presets { { "Vocal \"Lead\"", juce::MemoryBlock ("abc", 3) } };

    // Merging a second time must give the same text. The plug-in block is kept, the old preset1
    // entry is dropped, and the new preset's URI comes from its label as "vocal-lead".
    const auto once = manifestWithPresets (manifest, uri, presets);
    EXPECT_EQ (manifestWithPresets (once, uri, presets), once);
    EXPECT_TRUE (once.contains ("<urn:zentrivo:calderwyn>\n\ta lv2:Plugin"));
    EXPECT_FALSE (once.contains ("preset1"));
    EXPECT_TRUE (once.contains ("<urn:zentrivo:calderwyn:preset:vocal-lead>"));
    EXPECT_TRUE (once.contains ("rdfs:label \"Vocal \\\"Lead\\\"\""));

    // Each preset's bytes appear as JUCE base64 text under the StateString key.
    const auto ttl = presetsTurtle (uri, presets);
    EXPECT_TRUE (ttl.contains ("<urn:zentrivo:calderwyn:StateString> \""
                               + juce::MemoryBlock ("abc", 3).toBase64Encoding() + "\""));
    // As the example shows, the name is trimmed and lowercased, each run of other characters
    // becomes one hyphen, and trailing punctuation is dropped.
    EXPECT_EQ (presetUri (uri, "  Mix Bus / Glue! "), "urn:zentrivo:calderwyn:preset:mix-bus-glue");
}
