// The artwork description, the built mixgfx.dat and the registry walk over it.
#include "BuiltCache.h"
#include "Description.h"
#include "gui/GraphicLoader.h"
#include "rack/GearRegistry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace calderwyn::artwork;

namespace
{
// Loaded once per test program by the static lambda; a failed load records a test failure with the
// loader's error text but still returns whatever the Description holds, so later tests run against
// it.
const Description& description()
{
    static Description d = []
    {
        Description loaded;
        juce::String error;
        EXPECT_TRUE (loadDescription (juce::File (CALDERWYN_ARTWORK_SOURCE), loaded, error)) << error;
        return loaded;
    }();
    return d;
}

// Frames are stacked top to bottom, each strip height / frames pixels tall (integer division); for
// a 240-pixel strip of 60 frames, index 59 is rows 236 to 239. The clipped area is copied into its
// own image before returning.
juce::Image frameOf (const juce::Image& strip, int frames, int index)
{
    const int h = strip.getHeight() / frames;
    return strip.getClippedImage ({ 0, index * h, strip.getWidth(), h }).createCopy();
}

// Images of different sizes count as different; otherwise every pixel is compared and the first
// mismatch returns false.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Each test gets the framework's GUI setup, and TearDown drops cached images that nothing
// references any more, so decoded strips do not pile up across tests.
struct ArtworkTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    void TearDown() override { juce::ImageCache::releaseUnusedImages(); }
};
} // namespace

TEST_F (ArtworkTest, DescriptionCoversEveryImageOnce)
{
    std::map<juce::String, int> kinds;
    for (auto& e : description().images)
        ++kinds[e.kind];
    // The kind counts add up to 102 (25 + 37 + 5 + 3 + 1 + 6 + 25), the same as the total and as
    // the built cache, so an image missing from either side or given the wrong kind fails here.
    EXPECT_EQ (description().images.size(), 102u);
    EXPECT_EQ (kinds["background"], 25);
    EXPECT_EQ (kinds["knob"], 37);
    EXPECT_EQ (kinds["toggle"], 5);
    EXPECT_EQ (kinds["switch3"], 3);
    EXPECT_EQ (kinds["hotspot"], 1);
    EXPECT_EQ (kinds["meter"], 6);
    EXPECT_EQ (kinds["picture"], 25);
    EXPECT_EQ (builtCache().getNumImages(), 102);
    for (auto& name :
         { "blk compressor.png", "FerowBG.png", "CompressorKnob.png", "geq.png", "DensicaSwitchRatio.png" })
        EXPECT_NE (description().findImage (name), nullptr) << name;
}

TEST_F (ArtworkTest, BadDescriptionsFailWithTheirLineNumber)
{
    // Each text has one defect, and the error must begin with file name, line and message: a
    // repeated key is reported on its second line (3), a missing key on the section header (1),
    // and the 2x9000 size on its own line (3).
    const std::pair<const char*, const char*> cases[] = {
        { "[a.png]\nkind = knob\nsize = 2x2\nframes = 3\nrule = knob\nfamily = x\nmodules = M\nhints =\ncolour = 1\n",
          "images.txt:9: unknown key" },
        { "[a.png]\nkind = knob\nsize = 2x2\nframes = 3\nrule = knob\nfamily = x\nmodules = M\n",
          "images.txt:1: \"a.png\" has no \"hints\"" },
        { "[a.png]\nkind = knob\nkind = knob\n", "images.txt:3: \"kind\" given twice" },
        { "[a.png]\nkind = knob\nsize = 2x2\nframes = 3\nrule = knob\nfamily = x\nmodules = M\nhints =\n[a.png]\n",
          "images.txt:9: \"a.png\" is described twice" },
        { "[a.png]\nkind = dial\nsize = 2x2\nframes = 3\nrule = knob\nfamily = x\nmodules = M\nhints =\n",
          "images.txt:2: unknown kind" },
        { "[a.png]\nkind = knob\nsize = 2x9000\nframes = 3\nrule = knob\nfamily = x\nmodules = M\nhints =\n",
          "images.txt:3: size" },
    };
    for (auto& [text, expected] : cases)
    {
        Description d;
        juce::String error;
        EXPECT_FALSE (parseImages (text, "images.txt", d, error)) << text;
        EXPECT_TRUE (error.startsWith (expected)) << error << " / " << expected;
    }
}

TEST_F (ArtworkTest, EveryRecordDecodesToItsSizeAndKeepsItsFrameRule)
{
    for (auto& e : description().images)
    {
        // Each described image must decode from the built cache at its frame width and at frame
        // height times frame count, since frames are stacked vertically.
        auto image = builtCache().getImage (e.name);
        ASSERT_TRUE (image.isValid()) << e.name;
        EXPECT_EQ (image.getWidth(), e.width) << e.name;
        EXPECT_EQ (image.getHeight(), e.height * e.frames) << e.name;
        // Strips of four or more frames, stepped knobs, three-way switches and hotspots must be
        // taller than wide; toggles are exempt whatever their rule.
        if (e.kind != "toggle"
            && (e.frames >= 4 || e.rule == "knob-stepped" || e.kind == "switch3" || e.kind == "hotspot"))
        {
            EXPECT_GT (image.getHeight(), image.getWidth()) << e.name << ": not a vertical strip";
        }
        // For the knob rule the last two frames must match, since that last frame is the unused
        // one.
        if (e.rule == "knob")
        {
            EXPECT_TRUE (samePixels (frameOf (image, e.frames, e.frames - 1), frameOf (image, e.frames, e.frames - 2)))
                << e.name << ": the unused last frame differs";
        }
        // For switch, hotspot and toggle rules every pair of frames must differ, or a state change
        // would show nothing.
        if (e.rule == "switch3" || e.rule == "hotspot" || e.rule == "toggle")
        {
            for (int i = 0; i < e.frames; ++i)
                for (int j = i + 1; j < e.frames; ++j)
                {
                    EXPECT_FALSE (samePixels (frameOf (image, e.frames, i), frameOf (image, e.frames, j)))
                        << e.name << ": frames " << i << " and " << j << " look the same";
                }
        }
        // Frees cached images that are no longer referenced before the next record is decoded.
        juce::ImageCache::releaseUnusedImages();
    }
}

TEST_F (ArtworkTest, FrameRulesPickTheDocumentedFrames)
{
    struct Case
    {
        const char* rule;
        int frames;
        float p;
        int expected;
    };
    // Worked cases pin the mapping: a plain knob of 5 frames turned fully lands on frame 3, one
    // short of the last index 4, matching the unused last frame above, while a stepped knob of 17
    // frames reaches frame 16.
    const Case cases[] = {
        { "knob", 60, 0.0f, 0 },
        { "knob", 60, 1.0f, 58 },
        { "knob", 5, 1.0f / 3.0f, 1 },
        { "knob", 5, 1.0f, 3 },
        { "knob-stepped", 17, 1.0f, 16 },
        { "knob-stepped", 4, 2.0f / 3.0f, 2 },
        { "vu", 60, 0.7f, 41 },
        { "vu", 61, 1.0f, 60 },
        { "vu-leds", 11, 3.0f / 11.0f, 3 },
        { "vu-leds", 11, 10.0f / 11.0f, 10 },
    };
    for (auto& c : cases)
        EXPECT_EQ (frameForRule (c.rule, c.frames, c.p), c.expected) << c.rule << " " << c.frames << " " << c.p;
}

TEST_F (ArtworkTest, RegistryWalkEveryImageOfEveryBuiltModuleFitsItsWidget)
{
    const int scale = description().scale;
    int modules = 0;
    for (auto& entry : ViduZuvodari2::GearRegistry::entries())
    {
        // Entries without a create function are skipped, so the count below covers only modules
        // that can be built.
        if (entry.create == nullptr)
            continue; // checked once registered
        ++modules;
        auto module = entry.create();
        auto layout = juce::parseXML (module->getGUI());
        ASSERT_NE (layout, nullptr) << entry.id;
        const Panel* panel = nullptr;
        std::vector<const juce::XmlElement*> widgets;
        for (auto* element : layout->getChildIterator())
        {
            const auto type = element->getTagName();
            // The layout's image attribute may carry a folder; only the name after the last slash
            // is looked up in the description, while the full attribute is used for the cache
            // lookup below.
            const auto image = element->getStringAttribute ("image").fromLastOccurrenceOf ("/", false, false);
            if (type == "background")
            {
                panel = description().findPanel (image);
                ASSERT_NE (panel, nullptr) << entry.id << ": no panel for " << image;
            }
            if (! juce::StringArray { "background", "knob", "vu", "toggle", "switch3", "hotspot" }.contains (type))
                continue;
            if (type != "background")
                widgets.push_back (element);
            const auto* described = description().findImage (image);
            ASSERT_NE (described, nullptr) << entry.id << ": " << image;
            auto decoded = builtCache().getImage (element->getStringAttribute ("image"));
            ASSERT_TRUE (decoded.isValid()) << image;

            // Expected frame count by widget: knob and vu default to 60 and switch3 to 3 unless
            // the layout says otherwise, a toggle has 2, a hotspot one per semicolon-separated
            // rectangle, and a background 1.
            int frames = 1;
            if (type == "knob" || type == "vu" || type == "switch3")
                frames = element->getIntAttribute ("frames", type == "switch3" ? 3 : 60);
            else if (type == "toggle")
                frames = 2;
            else if (type == "hotspot")
                frames = juce::StringArray::fromTokens (element->getStringAttribute ("hotspots"), ";", {}).size();
            EXPECT_EQ (described->frames, frames) << image;
            ASSERT_EQ (decoded.getHeight() % frames, 0) << image;
            const float fw = (float) decoded.getWidth(), fh = (float) (decoded.getHeight() / frames);
            const float w = (float) element->getDoubleAttribute ("w", 10.0),
                        h = (float) element->getDoubleAttribute ("h", 10.0);
            // One frame must share the widget's shape within 5 %: a 120 x 100 frame drawn in a 60
            // x 50 widget gives 1.2 / 1.2 = 1.
            EXPECT_NEAR ((fw / fh) / (w / h), 1.0f, 0.05f) << image << " for " << element->getStringAttribute ("id");
            // At least scale x the layout size, unless the strip already stands at the loader's side limit.
            const bool atLimit = decoded.getHeight() + frames > GraphicLoader::maxSide;
            if (! atLimit)
            {
                // Each frame must be at least scale times its layout size, floored; with scale 2
                // and a width of 10.5 that is 21 pixels.
                EXPECT_GE (fw, std::floor ((float) scale * w)) << image;
                EXPECT_GE (fh, std::floor ((float) scale * h)) << image;
            }
            const bool vertical = decoded.getHeight() > decoded.getWidth();
            if ((type == "knob" && (frames >= 4 || element->getBoolAttribute ("stepped")))
                || (type == "vu" && frames > 10))
            {
                EXPECT_TRUE (vertical) << image;
            }
            if (type == "hotspot")
            {
                // Each hotspot is x,y,w,h in frame pixels and must fit inside one frame: x + w at
                // most the frame width, y + h at most its height.
                for (auto& piece : juce::StringArray::fromTokens (element->getStringAttribute ("hotspots"), ";", {}))
                {
                    auto n = juce::StringArray::fromTokens (piece, ",", {});
                    EXPECT_LE (n[0].getIntValue() + n[2].getIntValue(), (int) fw) << piece;
                    EXPECT_LE (n[1].getIntValue() + n[3].getIntValue(), (int) fh) << piece;
                }
            }
        }
        // Each module needs a panel that names it and lists its controls in the same order as the
        // layout's widgets, each with the same tag, id, image name and bounds.
        ASSERT_NE (panel, nullptr) << entry.id;
        EXPECT_TRUE (panel->modules.contains (entry.name)) << entry.name;
        ASSERT_EQ (panel->controls.size(), widgets.size()) << entry.id;
        for (size_t i = 0; i < widgets.size(); ++i)
        {
            const auto& c = panel->controls[i];
            const auto* e = widgets[i];
            EXPECT_EQ (c.widget, e->getTagName()) << entry.id << " #" << (int) i;
            EXPECT_EQ (c.id, e->getStringAttribute ("id")) << entry.id << " #" << (int) i;
            EXPECT_EQ (c.image, e->getStringAttribute ("image").fromLastOccurrenceOf ("/", false, false));
            EXPECT_EQ (c.bounds,
                       juce::Rectangle<float> ((float) e->getDoubleAttribute ("x"), (float) e->getDoubleAttribute ("y"),
                                               (float) e->getDoubleAttribute ("w"),
                                               (float) e->getDoubleAttribute ("h")))
                << entry.id << " " << c.id;
        }
        juce::ImageCache::releaseUnusedImages();
    }
    // At least five modules must have been built and walked.
    EXPECT_GE (modules, 5);

    // Every picture of the gear browser's catalogue: the lower-case icon name + ".png".
    const char* icons[] = { "norrickicon",  "corvelicon", "quonicon",     "trennaicon",   "tolvaneicon",
                            "hplpicon",     "FX/Geq",     "varethicon",   "tesseleqicon", "FX/VidedazirI",
                            "veldoricon",   "FX/BLK",     "kessikicon",   "densicaicon",  "optoraicon",
                            "fetlineicon",  "FX/RED",     "skinwardicon", "deessicon",    "gateicon",
                            "snaplineicon", "ferrowicon", "FX/Verb",      "FX/Delay",     "FX/Chorusfx" };
    // Each name is lower-cased before ".png" is added, so "FX/Geq" is looked up as "fx/geq.png".
    for (auto* icon : icons)
        EXPECT_TRUE (builtCache().getImage (juce::String (icon).toLowerCase() + ".png").isValid()) << icon;
}

TEST_F (ArtworkTest, GeneratorIsDeterministicAndItsRecordsReadBackAsWritten)
{
    const juce::String only = "CompressorKnob.png,DensicaSwitchRatio.png,myled.png,recomp3.png";
    // Runs the artwork generator on four images only, writing the cache and one record file per
    // image; it waits up to 300000 ms and prints the tool's output on a non-zero exit.
    auto run = [&only] (const juce::File& dir)
    {
        juce::ChildProcess child;
        juce::StringArray args { CALDERWYN_ARTWORK_EXECUTABLE,
                                 "--description",
                                 CALDERWYN_ARTWORK_SOURCE,
                                 "--fonts",
                                 CALDERWYN_FONT_DIR,
                                 "--out",
                                 dir.getFullPathName(),
                                 "--only",
                                 only,
                                 "--records",
                                 dir.getChildFile ("records").getFullPathName() };
        EXPECT_TRUE (child.start (args));
        child.waitForProcessToFinish (300000);
        EXPECT_EQ (child.getExitCode(), 0u) << child.readAllProcessOutput();
    };
    auto base = juce::File (juce::SystemStats::getEnvironmentVariable ("CALDERWYN_TEST_TMP", "/tmp"))
                    .getChildFile ("artwork-runs");
    // Clearing earlier outputs first keeps stale files from a previous run from passing the
    // comparison.
    base.deleteRecursively();
    run (base.getChildFile ("one"));
    run (base.getChildFile ("two"));
    juce::MemoryBlock a, b;
    base.getChildFile ("one/mixgfx.dat").loadFileAsData (a);
    base.getChildFile ("two/mixgfx.dat").loadFileAsData (b);
    EXPECT_GT (a.getSize(), 0u);
    // Two runs into separate folders must produce byte-identical caches.
    EXPECT_TRUE (a == b) << "two runs differ";

    GraphicLoader subset;
    subset.loadImages (base.getChildFile ("one/mixgfx.dat"));
    ASSERT_EQ (subset.getNumImages(), 4);
    // Each record must equal its block in the new cache and the built cache's block of the same
    // name, and decode to the same pixels as the built cache's image.
    for (int i = 0; i < subset.getNumImages(); ++i)
    {
        const auto name = subset.getNames()[i];
        juce::MemoryBlock png;
        base.getChildFile ("one/records").getChildFile (name).loadFileAsData (png);
        EXPECT_TRUE (png == subset.getBlock (i)) << name;
        const int inBuilt = builtCache().getNames().indexOf (name);
        ASSERT_GE (inBuilt, 0) << name;
        EXPECT_TRUE (png == builtCache().getBlock (inBuilt)) << name << " differs from the built cache";
        EXPECT_TRUE (
            samePixels (builtCache().getImage (name), juce::ImageFileFormat::loadFrom (png.getData(), png.getSize())))
            << name;
    }
}
