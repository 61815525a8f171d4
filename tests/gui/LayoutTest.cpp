// The layout factory: element and attribute tables, bad numbers, placement of every registered
// module's panel at several heights, binding by a registry walk, painting with and without the
// graphics cache. With CALDERWYN_REVIEW_DIR set, the panels are also written there as PNG.
#include "BuiltCache.h"
#include "gui/ComponentManager.h"
#include "gui/FunMeter.h"
#include "rack/GearRegistry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ZentrivoGUI;
using namespace ZentrivoGUI::Widgets;

namespace
{
// Builds layout documents into widgets through ComponentManager and checks parsing, placement,
// binding and painting. Built holds what one createComponents call yields: the widgets in document
// order, their rectangles in layout coordinates, and the layout's background rectangle.
// placeComponents, bindComponents and loadImages then work on those arrays. Most tests walk every
// GearRegistry entry, each built into a Module whose processor supplies the layout text and
// parameters. renderPanel stacks a panel as a slot shows it and takes a snapshot, which
// opaquePixels measures and writeForReview saves when CALDERWYN_REVIEW_DIR is set.
struct Built
{
    ComponentManager manager { {} };
    juce::OwnedArray<juce::Component> components;
    juce::Array<juce::Rectangle<int>> rectangles;
    // Starts non-empty so the tests can see createComponents overwrite it: a layout without a
    // background leaves it empty.
    juce::Rectangle<int> background { 1, 2, 3, 4 };

    explicit Built (const juce::String& layout, PopupManager* bubble = nullptr)
    {
        // Widgets are owned by components, and rectangles[i] belongs to components[i].
        manager.createComponents (layout, components, rectangles, background, bubble, true);
    }
};

juce::String wrap (const juce::String& children)
{
    return "<Components>" + children + "</Components>";
}

/** A module's panel as the slot shows it: background image centred at the top, widgets over it. */
juce::Image renderPanel (Built& built, juce::Rectangle<int> local, const GraphicLoader& loader)
{
    // Gives each widget, and the manager's backgroundImage, its picture from loader.
    loadImages (built.components, built.manager, loader);
    juce::Component panel;
    panel.setBounds (local);
    // A transparent panel, so the snapshot starts clear and only what is painted counts in
    // opaquePixels.
    panel.setOpaque (false);
    juce::ImageComponent background;
    background.setImage (built.manager.backgroundImage, juce::RectanglePlacement::stretchToFit);
    panel.addAndMakeVisible (background);
    for (auto* c : built.components)
        panel.addAndMakeVisible (c);
    // Scales the layout to the panel's height and moves each widget; the returned background
    // rectangle is centred across local.
    const auto placement = placeComponents (built.components, built.rectangles, built.background, local);
    background.setBounds (placement.background);
    // Keeps the background image under every widget.
    background.toBack();
    auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    // Detaches the widgets, which built.components owns, so they leave the local panel without a
    // parent and can go into the next panel.
    for (auto* c : built.components)
        panel.removeChildComponent (c);
    return image;
}

// Counts pixels with any alpha at all, so a panel that paints nothing counts 0.
int opaquePixels (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return count;
}

void writeForReview (const juce::Image& image, const juce::String& name)
{
    const auto dir = juce::SystemStats::getEnvironmentVariable ("CALDERWYN_REVIEW_DIR", {});
    if (dir.isEmpty())
        return;
    juce::File folder (dir);
    folder.createDirectory();
    auto file = folder.getChildFile (name + ".png");
    // FileOutputStream writes on from the end of an existing file, so an old PNG is removed first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** The module's layout document, with its parameter manager kept alive. */
struct Module
{
    // Points into the registry; its id names the module in failure messages.
    const ViduZuvodari2::GearRegistryEntry* entry;
    std::unique_ptr<ViduZuvodari2::GearProcessor> processor;
};

// Creates one processor per built registry entry, in the registry's order.
std::vector<Module> registeredModules()
{
    std::vector<Module> modules;
    for (auto* entry : ViduZuvodari2::GearRegistry::builtEntries())
        modules.push_back ({ entry, entry->create() });
    return modules;
}

/** A test module whose meters report 0.25, 0.5, ... */
struct MeteredModule : ViduZuvodari2::GearProcessor
{
    // Meter n reads 0.25 × (n + 1): meter 0 gives 0.25 and meter 1 gives 0.5.
    float getVU (int n) override { return 0.25f * (float) (n + 1); }
};
} // namespace

//==============================================================================
TEST (LayoutFactory, ElementsAndAttributes)
{
    {
        // A bare knob takes every default: a 10 x 10 rectangle at (10, 10), 60 frames, wantsOffset
        // on, the other flags off, and rotary drag.
        Built b (wrap ("<knob/>"));
        ASSERT_EQ (b.components.size(), 1);
        auto* knob = dynamic_cast<Knob*> (b.components[0]);
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (b.rectangles[0], juce::Rectangle<int> (10, 10, 10, 10));
        EXPECT_EQ (knob->frames, 60);
        EXPECT_TRUE (knob->wantsOffset);
        EXPECT_FALSE (knob->stepped || knob->fat || knob->reverse || knob->tempo);
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_TRUE (b.background.isEmpty()); // no background: reference height 0
    }
    struct Case
    {
        const char* children;
        int count;
        juce::Rectangle<int> first;
    };
    // Each row gives the widget count and the first rectangle. 22.5 lands on 22, and an unknown
    // xknob is skipped without taking an index. 1e30, nan and inf fall back to the default 10,
    // while a negative size becomes 0. An x of -100001 falls back, but a y of 100000 is kept. The
    // capitalised Knob is not an element name, so 5 of the 6 count, and a background is not a
    // widget.
    const Case cases[] = {
        { R"(<knob x="22.5"/>)", 1, { 22, 10, 10, 10 } },
        { R"(<xknob/><knob x="3" y="4" w="5" h="6"/>)", 1, { 3, 4, 5, 6 } },
        { R"(<xknob/>)", 0, {} },
        { R"(<knob x="1e30" y="nan" w="inf" h="-7"/>)", 1, { 10, 10, 10, 0 } },
        { R"(<knob x="-100001" y="100000" w="-0.5"/>)", 1, { 10, 100000, 0, 10 } },
        { R"(<vu/><toggle/><combo/><hotspot/><switch3/><Knob/>)", 5, { 10, 10, 10, 10 } },
        { R"(<background image="x.png" x="1" y="2" w="300" h="600"/><toggle x="7"/>)", 1, { 7, 10, 10, 10 } },
    };
    for (const auto& c : cases)
    {
        Built b (wrap (c.children));
        ASSERT_EQ (b.components.size(), c.count) << c.children;
        ASSERT_EQ (b.rectangles.size(), c.count);
        if (c.count > 0)
        {
            EXPECT_EQ (b.rectangles[0], c.first) << c.children;
        }
    }

    // Two background elements: the last one sets both the rectangle and the image name.
    Built bg (wrap (
        R"(<background image="a.png" w="1" h="1"/><background image="@G/FX/b.png" x="1" y="2" w="300" h="600"/>)"));
    EXPECT_EQ (bg.background, juce::Rectangle<int> (1, 2, 300, 600));
    EXPECT_EQ (bg.manager.backgroundImageName, "@G/FX/b.png");

    // Every attribute set at once on one knob, then a knob with case variants, then one of each
    // other widget.
    Built typed (wrap (R"(<knob id="k" frames="17" stepped="true" wantsOffset="false" fat="true" reverse="true"
      tempo="true" text="hz" orientation="horizontal" image="k.png"/><knob wantsOffset="False" stepped="TRUE"/>
      <switch3 id="s" frames="4" text="specialConvert"/><combo id="c" items="A;B;;C"/>
      <hotspot id="h" w="100" hotspots="24,28,77,63;107,28,77,63;1,2,3;a,b,c,d"/><vu wantsOffset="false" fat="true" frames="11"/>)"));
    ASSERT_EQ (typed.components.size(), 6);
    auto* k = dynamic_cast<Knob*> (typed.components[0]);
    ASSERT_NE (k, nullptr);
    EXPECT_EQ (k->getComponentID(), "k");
    EXPECT_EQ (k->frames, 17);
    EXPECT_TRUE (k->stepped && k->fat && k->reverse && k->tempo);
    EXPECT_FALSE (k->wantsOffset);
    EXPECT_EQ (k->displayUnit, "hz");
    EXPECT_EQ (k->imageName, "k.png");
    EXPECT_EQ (k->getSliderStyle(), juce::Slider::LinearHorizontal);
    auto* exact = dynamic_cast<Knob*> (typed.components[1]); // flags compare the whole text exactly
    // wantsOffset="False" is not "false", so it stays on; stepped="TRUE" is not "true", so it
    // stays off.
    EXPECT_TRUE (exact->wantsOffset);
    EXPECT_FALSE (exact->stepped);
    auto* s = dynamic_cast<Switch3*> (typed.components[2]);
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->positions, 4);
    EXPECT_EQ (s->displayUnit, "specialConvert");
    auto* combo = dynamic_cast<ComboBoxButtons*> (typed.components[3]);
    // The empty item between the two semicolons is kept, so C is fourth.
    EXPECT_EQ (combo->items, juce::StringArray ({ "A", "B", "", "C" }));
    // "1,2,3" has three numbers and "a,b,c,d" none, so only the first two rectangles count.
    auto* spot = dynamic_cast<HotSpot*> (typed.components[4]);
    EXPECT_EQ (spot->rectangles.size(), 2); // malformed pieces skipped
    EXPECT_EQ (spot->referenceWidth, 100.0f);
    auto* vu = dynamic_cast<VUMeter*> (typed.components[5]);
    EXPECT_FALSE (vu->wantsOffset);
    EXPECT_TRUE (vu->fat);
    EXPECT_EQ (vu->frames, 11);

    juce::String many;
    // 100 well-formed pieces, more than the cap.
    for (int i = 0; i < 100; ++i)
        many << "0,0,2,2;";
    Built capped (wrap ("<hotspot w=\"10\" hotspots=\"" + many + "\"/>"));
    EXPECT_EQ (dynamic_cast<HotSpot*> (capped.components[0])->rectangles.size(), WidgetMaths::maxHotspots);
}

TEST (LayoutFactory, UnparsableLayoutsGiveNothingAndNeverHang)
{
    // Starts with one knob, so each bad layout must clear what the previous call left.
    Built b (wrap ("<knob/>"));
    for (const char* bad :
         { "", "<Components>", "not xml", "<a> <?x?>y<knob/></a>", "<Components><knob></Components>" })
    {
        // Empty text, an unclosed root, plain text, a root of another name and an unclosed knob;
        // each call must empty all three outputs.
        b.manager.createComponents (bad, b.components, b.rectangles, b.background, nullptr, true);
        EXPECT_EQ (b.components.size(), 0) << bad;
        EXPECT_EQ (b.rectangles.size(), 0);
        EXPECT_TRUE (b.background.isEmpty());
    }
}

TEST (LayoutFactory, BubbleReachesKnobsOnly)
{
    PopupManager bubble;
    // The switch and the toggle get the bubble too, but only the knob is asked for it.
    Built b (wrap ("<knob/><switch3/><toggle/>"), &bubble);
    EXPECT_EQ (dynamic_cast<Knob*> (b.components[0])->getPopupManager(), &bubble);
    Built none (wrap ("<knob/>"));
    EXPECT_EQ (dynamic_cast<Knob*> (none.components[0])->getPopupManager(), nullptr);
}

TEST (LayoutPlacement, ScaleBackgroundAndClickRectangles)
{
    struct Case
    {
        juce::Rectangle<int> local, layoutBackground;
        float scale;
        juce::Rectangle<int> background;
    };
    // scale is the local height over the background height, and the background is centred across.
    // 300 wide with a 248 background leaves 52, so x = 26. At 499 wide and scale 2 the background
    // is 496, leaving 3, so x = 1 with the half dropped. A 424-high panel scales by 424 / 649,
    // which gives 248 × 0.653 ≈ 162 wide.
    const Case cases[] = {
        { { 0, 0, 248, 649 }, { 0, 0, 248, 649 }, 1.0f, { 0, 0, 248, 649 } },
        { { 0, 0, 300, 649 }, { 0, 0, 248, 649 }, 1.0f, { 26, 0, 248, 649 } },
        { { 0, 0, 497, 1298 }, { 0, 0, 248, 649 }, 2.0f, { 0, 0, 496, 1298 } },
        { { 0, 0, 499, 1298 }, { 0, 0, 248, 649 }, 2.0f, { 1, 0, 496, 1298 } },
        { { 0, 0, 100, 50 }, {}, 1.0f, { 50, 0, 0, 0 } }, // no background: scale 1
        { { 0, 0, 162, 424 }, { 0, 0, 248, 649 }, 424.0f / 649.0f, { 0, 0, 162, 424 } },
    };
    for (const auto& c : cases)
    {
        const auto p = WidgetMaths::placePanel (c.local, c.layoutBackground);
        EXPECT_FLOAT_EQ (p.scale, c.scale);
        EXPECT_EQ (p.background, c.background) << c.local.toString();
    }

    // Halves go to even: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2.
    WidgetMaths::PanelPlacement half;
    half.scale = 0.5f;
    EXPECT_EQ (WidgetMaths::placeWidget ({ 1, 3, 4, 2 }, half), juce::Rectangle<int> (0, 2, 2, 0));
    EXPECT_EQ (WidgetMaths::placeWidget ({ 5, 5, 1, 1 }, half), juce::Rectangle<int> (2, 2, 1, 1));

    // The same toggle with and without a second rectangle, x2, y2, w2, h2, which narrows where
    // clicks land.
    for (const char* toggle : { R"(<toggle x="10" y="20" w="300" h="400"/>)",
                                R"(<toggle x="10" y="20" w="300" h="400" x2="23" y2="254" w2="200" h2="132"/>)" })
    {
        Built b (wrap (R"(<background x="0" y="0" w="400" h="649"/>)" + juce::String (toggle)));
        for (float s : { 1.0f, 2.0f })
        {
            placeComponents (b.components, b.rectangles, b.background, { 0, 0, (int) (400 * s), (int) (649 * s) });
            auto* t = dynamic_cast<Toggle*> (b.components[0]);
            const bool whole = juce::String (toggle).contains ("x2") == false;
            const auto expected =
                whole ? juce::Rectangle<int> (0, 0, 300, 400) : juce::Rectangle<int> (23, 254, 200, 132);
            // The click rectangle is the whole widget or the x2 one, scaled by s and rounded
            // outward.
            EXPECT_EQ (t->hitRect, WidgetMaths::scaleOutwards (expected, s));
            // At s = 2 the point (48, 510) falls inside the x2 rectangle scaled to (46, 508, 400,
            // 264).
            EXPECT_EQ (t->hitTest (24 * (int) s, 255 * (int) s), true);
            EXPECT_EQ (t->hitTest (2, 2), whole);
        }
    }

    // A 100 x 100 background in a 150-high panel gives scale 1.5, so the click rectangle from 1 to
    // 4 maps to 1.5 to 6 and rounds outward to 1 to 6.
    Built sw (wrap (R"(<background w="100" h="100"/><switch3 x2="1" y2="1" w2="3" h2="3"/>)"));
    placeComponents (sw.components, sw.rectangles, sw.background, { 0, 0, 100, 150 });
    auto* s = dynamic_cast<Switch3*> (sw.components[0]);
    EXPECT_FLOAT_EQ (s->hitScale, 1.5f);
    EXPECT_EQ (s->hitRect, juce::Rectangle<int>::leftTopRightBottom (1, 1, 6, 6));
}

TEST (LayoutPlacement, EveryRegisteredPanelAtFourHeights)
{
    auto modules = registeredModules();
    ASSERT_FALSE (modules.empty());
    for (auto& m : modules)
    {
        Built b (m.processor->getGUI());
        ASSERT_GT (b.components.size(), 0) << m.entry->id;
        // Heights from 424: 0.25 gives 106, 1.5 gives 636, and 3.7 gives 1568.8, rounded to 1569.
        for (float factor : { 0.25f, 1.0f, 1.5f, 3.7f })
        {
            const int height = (int) std::lround (424.0f * factor);
            const juce::Rectangle<int> local (0, 0, (int) std::lround (162.0f * factor), height);
            const auto p = placeComponents (b.components, b.rectangles, b.background, local);
            SCOPED_TRACE (juce::String (m.entry->id) + " at " + juce::String (height));
            // The background always fills the panel's height, whatever the factor.
            EXPECT_EQ (p.background.getHeight(), height);

            for (int i = 0; i < b.components.size(); ++i)
            {
                // a is in layout coordinates; placedA is where placeComponents put the widget.
                const auto a = b.rectangles[i], placedA = b.components[i]->getBounds();
                // A widget inside the layout's background must stay inside the placed background.
                if (b.background.contains (a))
                {
                    EXPECT_TRUE (p.background.contains (placedA)) << b.components[i]->getComponentID();
                }

                for (int j = i + 1; j < b.components.size(); ++j)
                {
                    const auto c = b.rectangles[j], placedC = b.components[j]->getBounds();
                    // Rounding must not make separate widgets overlap, and widgets that touch in
                    // the layout must still touch, as shared edges are rounded alike.
                    if (! a.intersects (c))
                    {
                        EXPECT_FALSE (placedA.intersects (placedC))
                            << b.components[i]->getComponentID() << " / " << b.components[j]->getComponentID();
                    }
                    if (a.getRight() == c.getX())
                    {
                        EXPECT_EQ (placedA.getRight(), placedC.getX());
                    }
                    if (a.getBottom() == c.getY())
                    {
                        EXPECT_EQ (placedA.getBottom(), placedC.getY());
                    }
                }
            }
        }
    }
}

TEST (LayoutBinding, RegistryWalkBindsEveryParameterWithItsUnit)
{
    auto modules = registeredModules();
    for (auto& m : modules)
    {
        auto* parameters = m.processor->getParameterManager();
        ASSERT_NE (parameters, nullptr) << m.entry->id;
        Built b (m.processor->getGUI());
        // Binds each widget to the parameter named by its component ID.
        bindComponents (b.components, *parameters, m.processor.get());
        SCOPED_TRACE (m.entry->id);

        int vus = 0;
        for (auto* c : b.components)
        {
            const auto id = c->getComponentID();
            // Meters are only counted, not matched to parameters.
            if (dynamic_cast<VUMeter*> (c) != nullptr)
            {
                ++vus;
                continue;
            }
            ASSERT_TRUE (parameters->ids.contains (id)) << id; // the shipped layouts name parameters only
            auto* parameter = parameters->state.getParameter (id);
            // 0.75 of the normalised range, converted back to the parameter's own units to compare
            // with the widget.
            parameter->setValueNotifyingHost (0.75f);
            const auto value = parameter->convertFrom0to1 (parameter->getValue());

            if (auto* knob = dynamic_cast<Knob*> (c))
            {
                EXPECT_NEAR (knob->getValue(), value, 1e-4) << id;
                // A knob's range starts where the parameter's normalised 0 lands.
                EXPECT_DOUBLE_EQ (knob->getMinimum(), parameter->convertFrom0to1 (0.0f)) << id;
                // specialConvert knobs are left out of the unit-text check.
                if (knob->displayUnit.isNotEmpty() && knob->displayUnit != "specialConvert")
                {
                    EXPECT_EQ (knob->getTextFromValue (value), WidgetMaths::valueToText (knob->displayUnit, value))
                        << id;
                }
                // What the knob shows types back, within what one decimal shows (of kHz above 1 kHz).
                const auto shown = knob->getTextFromValue (value);
                // 0.051 allows half of one shown decimal; a Khz reading shows tenths of a kHz,
                // which is 100 Hz, so the slack is 50 Hz.
                EXPECT_NEAR (knob->getValueFromText (shown), value, shown.endsWith ("Khz") ? 50.01 : 0.051) << id;
            }
            else if (auto* toggle = dynamic_cast<Toggle*> (c))
            {
                // A toggle is on from 0.5 up.
                EXPECT_EQ (toggle->getToggleState(), value >= 0.5f) << id;
            }
            else if (auto* spot = dynamic_cast<HotSpot*> (c))
            {
                // The hot spot index is the value truncated, so 2.9 picks 2.
                EXPECT_EQ (spot->currentIndex, (int) value) << id;
            }
        }
        // metersInOrder finds every meter, so its count matches the VUMeters seen.
        EXPECT_EQ (metersInOrder (b.components).size(), vus);
    }

    // Ids that are not parameters stay unbound; meters are fed in document order.
    Built b (wrap (R"(<vu id="vu"/><knob id="nothing"/><vu id="gain"/>)"));
    ModellingDSP::ProcessorBase owner;
    // One float parameter, gain; the ids vu and nothing are not parameters.
    ParameterManager parameters (owner, "T", R"(<Parameters><parameter id="gain" type="float"/></Parameters>)");
    bindComponents (b.components, parameters, nullptr);
    auto meters = metersInOrder (b.components);
    ASSERT_EQ (meters.size(), 2);
    MeteredModule module;
    // Meter 0 (id vu) reads getVU(0) = 0.25 and meter 1 (id gain) reads getVU(1) = 0.5: order
    // comes from the document, not from the ids.
    feedMeters (meters, module);
    EXPECT_FLOAT_EQ (meters[0]->getLevel(), 0.25f);
    EXPECT_FLOAT_EQ (meters[1]->getLevel(), 0.5f);
    auto* unbound = dynamic_cast<Knob*> (b.components[1]);
    // The knob whose id names no parameter has no automation manager.
    EXPECT_EQ (unbound->automation.manager, nullptr);
}

TEST (LayoutPaint, EveryPanelWithoutAndWithTheGraphicsCache)
{
    GraphicLoader missing;
    // A cache file that does not exist, so the loader has no pictures.
    missing.loadImages (juce::File (CALDERWYN_ARTWORK_DIR "/no-such-mixgfx.dat"));
    ASSERT_EQ (missing.getNumImages(), 0);

    auto modules = registeredModules();
    for (auto& m : modules)
    {
        SCOPED_TRACE (m.entry->id);
        Built b (m.processor->getGUI());
        bindComponents (b.components, *m.processor->getParameterManager(), m.processor.get());
        const juce::Rectangle<int> local (0, 0, 162, 424);
        // Without pictures nothing paints, and every pixel stays transparent.
        EXPECT_EQ (opaquePixels (renderPanel (b, local, missing)), 0);

        for (float scale : { 1.0f, 2.0f })
        {
            // local * scale doubles the panel at scale 2; with the cache, more than half the
            // pixels must be painted.
            const auto image = renderPanel (b, local * scale, builtCache());
            EXPECT_GT (opaquePixels (image), image.getWidth() * image.getHeight() / 2);
            writeForReview (image, juce::String (m.entry->id) + "-x" + juce::String ((int) scale));
        }
    }

    // The empty module's layout: no background, nothing to draw, no division by zero.
    ViduZuvodari2::BlankFXProcessor blank;
    // A layout with no widgets and no background.
    Built b (blank.getGUI());
    EXPECT_EQ (b.components.size(), 0);
    EXPECT_EQ (opaquePixels (renderPanel (b, { 0, 0, 162, 424 }, builtCache())), 0);
}

TEST (LayoutPaint, FunMeterReviewRenders)
{
    struct Render
    {
        const char* name;
        bool io;
        float p1, e1, p2, e2;
    };
    // Each row gives the four setGain arguments and whether the meter is in inputOutputMode; the
    // name becomes funmeter-<name>.png.
    const Render renders[] = { { "silent", false, 0, 0, 0, 0 },
                               { "minus12", false, 0.3f, 0.25f, 0.3f, 0.25f },
                               { "over0", false, 1.8f, 1.5f, 1.2f, 1.1f },
                               { "right-only", false, 0, 0, 0.5f, 0.4f },
                               { "slot-io", true, 0, 0, 0.5f, 0.4f } };
    for (const auto& r : renders)
    {
        // The slot-io render passes an empty string, and the others pass In.
        FunMeter meter (r.io ? "" : "In");
        meter.inputOutputMode = r.io;
        meter.setSize (100, 40);
        meter.setGain (r.p1, r.e1, r.p2, r.e2);
        // Four times the meter's 100 x 40, so the scale transform fills the image.
        juce::Image image (juce::Image::ARGB, 400, 160, true);
        {
            // Scoped so that drawing into the image ends before the image is written.
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xff29292b));
            g.addTransform (juce::AffineTransform::scale (4.0f));
            meter.paintEntireComponent (g, true);
        }
        writeForReview (image, juce::String ("funmeter-") + r.name);
        EXPECT_GT (opaquePixels (image), 0);
    }
}
