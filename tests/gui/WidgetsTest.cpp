// Panel widgets: frames read back from rendered film-strip fixtures, value texts and their
// parsing, the automation menu as data, choice stepping, hotspots and switches.
#include "gui/Widgets.h"
#include "gui/WidgetMaths.h"
#include "rack/GearProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ZentrivoGUI;
using namespace ZentrivoGUI::Widgets;

namespace
{
/** A film strip with one flat colour per frame: red = frame index, green and blue fixed. */
juce::Colour frameColour (int index)
{
    // The red channel carries the frame index, so an index must fit in 0..255 to be read back;
    // green 77 marks a pixel as coming from the fixture.
    return juce::Colour ((juce::uint8) index, 77, 200);
}

/** frames stacked vertically (10 × 10 each), or a 10-column grid filled column by column. */
juce::Image fixtureStrip (int frames, bool grid)
{
    // In grid mode the strip has frames / 10 rows, filled down each column first: 60 frames give 6
    // rows in a 100 by 60 image, and frame 13 sits at column 2, row 1, at (20, 10).
    const int rows = grid ? frames / 10 : frames;
    juce::Image image (juce::Image::ARGB, grid ? 100 : 10, rows * 10, true);
    juce::Graphics g (image);
    for (int i = 0; i < frames; ++i)
    {
        g.setColour (frameColour (i));
        if (grid)
            g.fillRect ((i / rows) * 10, (i % rows) * 10, 10, 10);
        else
            g.fillRect (0, i * 10, 10, 10);
    }
    return image;
}

/** The frame a widget shows, read from the centre pixel of a snapshot; -1 when nothing. */
int shownFrame (juce::Component& c)
{
    // At 10 by 10 the component matches one fixture frame, so the centre pixel tells the frame: a
    // transparent pixel means nothing was drawn, and the green check catches pixels that are not
    // from the strip.
    c.setSize (10, 10);
    const auto pixel = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f).getPixelAt (5, 5);
    if (pixel.getAlpha() == 0)
        return -1;
    EXPECT_EQ (pixel.getGreen(), 77);
    return pixel.getRed();
}

// True only if every pixel of the snapshot is fully transparent; a component of zero size has no
// pixels and counts as blank.
bool isBlank (juce::Component& c)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

// Routing has five integer choices, 0..4, which the ComboBoxButtons test maps to five items; gain
// runs from -12 to 12 and defaults to 0.
const char* testParameters = R"(<Parameters>
  <parameter id="gain" label="Gain" type="float" min="-12" max="12" default="0"/>
  <parameter id="routing" label="Routing" type="int" min="0" max="4" default="0"/>
  <parameter id="mode" label="Mode" type="int" min="0" max="2" default="0"/>
</Parameters>)";

// The processor is declared first because the manager is built from it, and members are
// constructed in declaration order.
struct Owner
{
    ModellingDSP::ProcessorBase processor;
    ParameterManager parameters { processor, "Test", testParameters };
};
} // namespace

//==============================================================================
TEST (FilmStrip, KnobFramesFollowTheClosedForm)
{
    struct Case
    {
        int frames;
        bool stepped, wantsOffset, reverse;
        double min, max, value;
        int expected;
    };
    // With the offset, an unstepped knob spans frames - 2: for 60 frames, 0.5 gives 58 × 0.5 = 29
    // and 1.0 gives 58, while without the offset 1.0 gives 59; stepped 17-frame knobs reach 16
    // either way, the case without the offset by clamping.
    const Case cases[] = {
        { 60, false, true, false, 0, 1, 0.0, 0 },   { 60, false, true, false, 0, 1, 1.0, 58 },
        { 60, false, true, false, 0, 1, 0.5, 29 },  { 60, false, true, false, 0, 1, 0.25, 14 }, // 14.5: halves to even
        { 60, false, false, false, 0, 1, 1.0, 59 }, { 17, true, true, false, 0, 1, 1.0, 16 },
        { 17, true, true, false, 0, 1, 0.5, 8 },    { 17, true, true, false, 0, 1, 0.0, 0 },
        { 60, false, true, true, 0, 1, 0.0, 58 },   { 60, false, true, true, 0, 1, 1.0, 0 },
        { 17, true, false, false, 0, 1, 1.0, 16 }, // 17 would be past the strip: clamped
        { 3, false, true, false, 0, 2, 2.0, 2 },   // 3-frame unstepped: value truncated, drawn vertical
        { 3, false, true, false, 0, 2, 1.0, 1 },    { 0, false, true, false, 0, 1, 1.0, 0 }, // frames < 1 count as 1
        { -5, true, false, false, 0, 1, 0.7, 0 },
    };
    for (const auto& c : cases)
    {
        Knob knob;
        knob.setRange (c.min, c.max);
        knob.frames = c.frames;
        knob.stepped = c.stepped;
        knob.wantsOffset = c.wantsOffset;
        knob.reverse = c.reverse;
        knob.setValue (c.value, juce::dontSendNotification);
        // The fixture always has at least one frame, since some cases use 0 or a negative count.
        knob.setFilmStrip (fixtureStrip (juce::jmax (1, c.frames), false));
        SCOPED_TRACE (juce::String (c.frames) + (c.stepped ? " stepped" : "") + (c.reverse ? " reverse" : "")
                      + " value " + juce::String (c.value));
        EXPECT_EQ (knob.currentFrame(), c.expected);
        // The frame the knob reports and the frame its pixels show must agree.
        EXPECT_EQ (shownFrame (knob), c.expected);
    }
}

TEST (FilmStrip, GridStripsAreReadColumnByColumn)
{
    Knob knob;
    knob.setRange (0.0, 1.0);
    // A fat knob reads its strip as the 10-column grid; for example 0.77 gives nearbyint (58 ×
    // 0.77) = nearbyint (44.66) = 45, the frame at column 7, row 3 of the 6-row grid.
    knob.fat = true;
    knob.frames = 60;
    knob.setFilmStrip (fixtureStrip (60, true));
    for (double v : { 0.0, 0.1, 0.5, 0.77, 1.0 })
    {
        knob.setValue (v, juce::dontSendNotification);
        EXPECT_EQ (shownFrame (knob), (int) std::nearbyint ((float) 58 * (float) v)) << v;
    }

    // A grid with fewer than 10 frames has no rows: it is read as a vertical strip.
    Knob small;
    small.setRange (0.0, 1.0);
    small.fat = true;
    small.frames = 5;
    small.setFilmStrip (fixtureStrip (5, false));
    small.setValue (1.0, juce::dontSendNotification);
    // Five frames with the offset give 5 - 2 = 3 at full value.
    EXPECT_EQ (shownFrame (small), 3);
}

TEST (FilmStrip, MetersToggleSwitchAndHotspotShowTheirFrames)
{
    struct Case
    {
        int frames;
        bool wantsOffset, fat;
        float level;
        int expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Unlike the knob, a meter with the offset uses frames - 1: 60 frames at 0.5 give 29.5,
    // rounded to even 30; without it 11 frames at 0.5 give 5.5, rounded to 6. NaN and negative
    // levels show frame 0, and 7.0 is clamped to 59.
    const Case cases[] = {
        { 60, true, false, 0.0f, 0 },   { 60, true, false, 1.0f, 59 },  { 60, true, false, 0.5f, 30 }, // 29.5: to even
        { 60, false, false, 1.0f, 59 }, { 61, true, false, 1.0f, 60 },  { 61, false, false, 1.0f, 60 },
        { 61, false, false, 0.5f, 30 }, { 11, false, false, 1.0f, 10 }, // 11 would be past the strip
        { 11, false, false, 0.5f, 6 },  { 10, true, false, 1.0f, 8 },   { 60, true, false, nan, 0 },
        { 60, true, false, -3.0f, 0 },  { 60, true, false, 7.0f, 59 },  { 60, true, true, 1.0f, 59 },
        { 60, true, true, 0.2f, 12 },   { 0, true, false, 1.0f, 0 },
    };
    for (const auto& c : cases)
    {
        VUMeter vu;
        vu.frames = c.frames;
        vu.wantsOffset = c.wantsOffset;
        vu.fat = c.fat;
        // The fixture is a grid whenever the meter is fat, and also at exactly 10 frames.
        vu.setFilmStrip (fixtureStrip (juce::jmax (1, c.frames), c.fat || c.frames == 10)); // 10 frames: a grid
        vu.setLevel (c.level);
        SCOPED_TRACE (juce::String (c.frames) + " level " + juce::String (c.level));
        EXPECT_EQ (shownFrame (vu), c.expected);
    }

    Toggle toggle;
    // A two-frame strip: frame 0 while off, frame 1 while on.
    toggle.setFilmStrip (fixtureStrip (2, false));
    EXPECT_EQ (shownFrame (toggle), 0);
    toggle.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (shownFrame (toggle), 1);

    Switch3 switch3;
    switch3.setRange (0.0, 2.0, 1.0);
    switch3.setFilmStrip (fixtureStrip (3, false));
    switch3.setSize (10, 10);
    for (int expected : { 0, 1, 2, 0, 1 })
    {
        EXPECT_EQ (shownFrame (switch3), expected);
        // Each click at the centre advances the three-position switch, wrapping from 2 back to 0.
        switch3.click ({ 5, 5 });
    }
}

TEST (FilmStrip, HotspotRectanglesHitsAndClicks)
{
    HotSpot spot;
    spot.referenceWidth = 100.0f;
    // Each "x,y,w,h" group separated by ";" becomes one rectangle, and frames is set to the number
    // of groups; the stored values are half the text's, rounded down, so 77 becomes 38 and 107
    // becomes 53.
    spot.addHotspots ("24,28,77,63;107,28,77,63");
    ASSERT_EQ (spot.rectangles.size(), 2);
    EXPECT_EQ (spot.rectangles[0], juce::Rectangle<int> (12, 14, 38, 31));
    EXPECT_EQ (spot.rectangles[1], juce::Rectangle<int> (53, 14, 38, 31));
    EXPECT_EQ (spot.frames, 2);
    spot.setFilmStrip (fixtureStrip (2, false));
    spot.setSize (100, 60);

    struct Click
    {
        int x, y, index; // index after the click
        bool hit;
    };
    // At 100 wide, which is the reference width, rectangle 0 covers x 12..49 and rectangle 1
    // covers x 53..90, both for y 14..44; a click that misses leaves currentIndex as it was.
    const Click clicks[] = { { 60, 20, 1, true }, { 20, 20, 0, true }, { 51, 20, 0, false }, { 50, 20, 0, false },
                             { 53, 14, 1, true }, { 49, 44, 0, true }, { 90, 44, 1, true },  { 91, 20, 1, false } };
    for (const auto& c : clicks)
    {
        EXPECT_EQ (spot.hitTest (c.x, c.y), c.hit) << c.x << "," << c.y;
        spot.click ({ c.x, c.y });
        EXPECT_EQ (spot.currentIndex, c.index) << c.x << "," << c.y;
    }

    // At half the reference width the rectangles shrink, floor and ceiling outwards.
    spot.setSize (50, 30);
    // Halving (12, 14) to (50, 45) gives (6, 7) to (25, 22.5), and the bottom edge rounds up to
    // 23.
    EXPECT_EQ (spot.scaledRect (0), juce::Rectangle<int>::leftTopRightBottom (6, 7, 25, 23));

    // Overlapping rectangles: the last one wins.
    HotSpot overlapping;
    overlapping.referenceWidth = 10.0f;
    // The third rectangle is stored as 0,0,5,5: (2, 2) lies in all three and index 2 wins, while
    // (8, 8) lies only in the first two and index 1 wins.
    overlapping.addHotspots ("0,0,20,20;0,0,20,20;0,0,10,10");
    overlapping.setSize (10, 10);
    overlapping.click ({ 2, 2 });
    EXPECT_EQ (overlapping.currentIndex, 2);
    overlapping.click ({ 8, 8 });
    EXPECT_EQ (overlapping.currentIndex, 1);

    // A reference width of 0 takes no clicks.
    HotSpot degenerate;
    // referenceWidth is left at its default, which the comment above gives as 0.
    degenerate.addHotspots ("0,0,20,20");
    degenerate.setSize (10, 10);
    EXPECT_FALSE (degenerate.hitTest (2, 2));
    degenerate.currentIndex = 0;
    degenerate.click ({ 2, 2 });
    EXPECT_EQ (degenerate.currentIndex, 0);
}

TEST (FilmStrip, DegenerateStripsDrawNothingOrClamp)
{
    // With no strip, and with a meter given an infinite level, nothing may be drawn.
    Knob knob; // no image at all
    knob.setSize (10, 10);
    EXPECT_TRUE (isBlank (knob));

    VUMeter vu;
    vu.setSize (10, 10);
    vu.setLevel (std::numeric_limits<float>::infinity());
    EXPECT_TRUE (isBlank (vu));

    // Strips shorter than their frame count give empty frames: nothing drawn, nothing read outside.
    Knob thin;
    // A 20-frame fixture is 200 pixels tall; split into 600 frames, each frame gets 0 rows, so
    // every frame is empty.
    thin.frames = 600;
    thin.setRange (0.0, 1.0);
    thin.setValue (1.0);
    thin.setFilmStrip (fixtureStrip (20, false));
    thin.setSize (10, 10);
    EXPECT_TRUE (isBlank (thin));

    // For any frame count and index, including negative and huge ones, the source rectangle must
    // lie inside the 100 by 600 image or be empty.
    for (int frames : { -1, 0, 1, 9, 10, 11, 59, 60, 61, 1000 })
        for (bool vertical : { false, true })
            for (int index : { -100, -1, 0, 5, 59, 60, 100000 })
            {
                const auto frame = WidgetMaths::stripFrame (100, 600, frames, index, vertical);
                EXPECT_TRUE (juce::Rectangle<int> (0, 0, 100, 600).contains (frame.source) || frame.source.isEmpty());
            }
    // A zero-width image gives an empty source.
    EXPECT_TRUE (WidgetMaths::stripFrame (0, 600, 60, 3, true).source.isEmpty());
}

//==============================================================================
TEST (DisplayUnits, TextsOfEachUnit)
{
    struct Case
    {
        const char* unit;
        double value;
        const char* text;
    };
    // Lowercase "db" puts a plus sign on positive values, even when they round to 0.0, and
    // capitalised "dB" does not; hz switches to Khz once the value rounds to 1000.0, as 999.96
    // does.
    const Case cases[] = {
        { "db", 0.0, "0.0 dB" },       { "db", 0.04, "+0.0 dB" },   { "db", 3.0, "+3.0 dB" },
        { "db", -12.5, "-12.5 dB" },   { "dB", 3.0, "3.0 dB" },     { "hz", 999.9, "999.9 Hz" },
        { "hz", 1000.0, "1.0 Khz" },   { "hz", 999.96, "1.0 Khz" }, { "hz", 20.0, "20.0 Hz" },
        { "hz", 15500.0, "15.5 Khz" }, { "%", 50.0, "50.0%" },      { "ratio", 4.0, "4.0 : 1" },
        { "ms", 10.0, "10.0 ms" },     { "BW", 1.5, "1.5 BW" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (WidgetMaths::valueToText (c.unit, c.value), juce::String (c.text)) << c.unit << " " << c.value;

    // No display function exists for an unknown unit or an empty one.
    EXPECT_FALSE (getDisplayFunction ("specialConvert", nullptr));
    EXPECT_FALSE (getDisplayFunction ("", nullptr));
}

TEST (DisplayUnits, TypedTextsParseBackPerUnit)
{
    struct Case
    {
        const char* unit;
        const char* text;
        double current, min, max, expected;
    };
    // Parsing ignores case and reads "k" as thousands; the result is clamped to the range (10 Hz
    // to 20, 90 kHz to 20000); "-inf" gives the minimum; empty, unreadable or overflowing text
    // such as "1e999" returns the current value.
    const Case cases[] = {
        { "hz", "1.5 Khz", 440, 20, 20000, 1500 },
        { "hz", "1.5 khz", 440, 20, 20000, 1500 },
        { "hz", "1.5k", 440, 20, 20000, 1500 },
        { "hz", "1.5 KHZ", 440, 20, 20000, 1500 },
        { "hz", "200 Hz", 440, 20, 20000, 200 },
        { "hz", "200", 440, 20, 20000, 200 },
        { "hz", "abc", 440, 20, 20000, 440 },
        { "hz", "10", 440, 20, 20000, 20 },
        { "hz", "90 khz", 440, 20, 20000, 20000 },
        { "db", "-inf", 0, -60, 12, -60 },
        { "db", "-INF dB", 0, -60, 12, -60 },
        { "db", "+3 dB", 0, -60, 12, 3 },
        { "db", "-3.5dB", 0, -60, 12, -3.5 },
        { "dB", "-inf", 0, -20, 20, -20 },
        { "dB", "2.5 dB", 0, -20, 20, 2.5 },
        { "%", "50%", 0, 0, 100, 50 },
        { "%", "50 %", 0, 0, 100, 50 },
        { "ratio", "4 : 1", 2, 1, 20, 4 },
        { "ratio", "4:1", 2, 1, 20, 4 },
        { "ms", "10 ms", 5, 0.1, 100, 10 },
        { "ms", "", 5, 0.1, 100, 5 },
        { "ms", "  -", 5, 0.1, 100, 5 },
        { "", "abc", 0.3, 0, 1, 0.3 },
        { "BW", "1e999", 1, 0, 4, 1 },
        { "ms", ".5", 5, 0.1, 100, 0.5 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (WidgetMaths::textToValue (c.unit, c.text, c.current, c.min, c.max), c.expected)
            << c.unit << " '" << c.text << "'";
}

TEST (DisplayUnits, WhatTheTextShowsTypesBack)
{
    struct Range
    {
        const char* unit;
        double min, max;
    };
    const Range ranges[] = { { "db", -60, 12 }, { "dB", -20, 20 },  { "hz", 20, 20000 },
                             { "%", 0, 100 },   { "ratio", 1, 20 }, { "ms", 0.1, 2000 } };
    for (const auto& r : ranges)
        for (int i = 0; i <= 400; ++i)
        {
            // 401 evenly spaced values per range, ends included.
            const double v = r.min + (r.max - r.min) * i / 400.0;
            const auto text = WidgetMaths::valueToText (r.unit, v);
            // -12345 is outside every range, so a failed parse would show up as a large error.
            const double back = WidgetMaths::textToValue (r.unit, text, -12345.0, r.min, r.max);
            // One decimal shown: of the number, or of kHz above 1000 Hz.
            const double precision = (juce::String (r.unit) == "hz" && text.endsWith ("Khz")) ? 50.0 : 0.05;
            // Khz shows one decimal of a kilohertz, so up to 50 Hz can be lost in the round trip.
            EXPECT_NEAR (back, v, precision + 1e-6) << r.unit << " " << text;
        }

    // The knob itself parses with its unit, not the attachment's leading-number reader.
    Owner owner;
    Knob knob;
    knob.displayUnit = "db";
    // The knob is attached before its display function is set, and the check below shows that its
    // own unit parser is the one in use.
    knob.attachToParameter (*owner.parameters.state.getParameter ("gain"), "gain", &owner.parameters);
    setDisplayFunction ("db", &knob);
    EXPECT_EQ (knob.getTextFromValue (3.0), "+3.0 dB");
    // "-inf" maps to gain's minimum of -12.
    EXPECT_DOUBLE_EQ (knob.getValueFromText ("-inf"), -12.0);
    knob.setValue (4.0, juce::dontSendNotification);
    // Unreadable text keeps the knob's current value of 4.
    EXPECT_DOUBLE_EQ (knob.getValueFromText ("abc"), 4.0);
}

//==============================================================================
namespace
{
// A plain copy of the item fields the menu tests compare.
struct MenuItem
{
    int id;
    juce::String text;
    bool ticked, separator, hasSubMenu;
};

// Reads only the top level; a submenu is recorded as a flag, not walked.
std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isTicked, item.isSeparator, item.subMenu != nullptr });
    }
    return items;
}

// Returns the submenu of the first item whose text matches, or null when no item matches or that
// item has no submenu.
const juce::PopupMenu* subMenuOf (const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == name)
            return it.getItem().subMenu.get();
    return nullptr;
}
} // namespace

TEST (AutomationMenu, ItemsIdsAndTicks)
{
    // Slot 0 gives 18 numbered items; slot 3 adds "Remove Automation" and a separator in front,
    // giving 20, and ticks item 3.
    for (int slot : { 0, 3 })
    {
        AutomationTarget target;
        target.slot = slot;
        juce::PopupMenu menu;
        target.addItemsTo (menu);
        const auto* sub = subMenuOf (menu, "Automation");
        ASSERT_NE (sub, nullptr);

        std::vector<MenuItem> expected;
        if (slot > 0)
        {
            expected.push_back ({ AutomationTarget::removeItem, "Remove Automation", false, false, false });
            expected.push_back ({ 0, "", false, true, false });
        }
        for (int n = 1; n <= 18; ++n)
            expected.push_back ({ n, "Automation " + juce::String (n), n == slot, false, false });

        const auto items = itemsOf (*sub);
        ASSERT_EQ (items.size(), expected.size()) << "slot " << slot;
        for (size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ (items[i].separator, expected[i].separator) << i;
            // A separator's id and text carry no meaning, so only its flag is compared.
            if (expected[i].separator)
                continue;
            EXPECT_EQ (items[i].id, expected[i].id) << i;
            EXPECT_EQ (items[i].text, expected[i].text) << i;
            EXPECT_EQ (items[i].ticked, expected[i].ticked) << i;
        }
    }

    // With submenu switched off, addItemsTo adds nothing at all, even with a slot set.
    AutomationTarget off;
    off.submenu = false;
    off.slot = 3;
    juce::PopupMenu none;
    off.addItemsTo (none);
    EXPECT_EQ (none.getNumItems(), 0);
}

TEST (AutomationMenu, KnobMenuAndChoices)
{
    Owner owner;
    Knob knob;
    knob.attachToParameter (*owner.parameters.state.getParameter ("gain"), "gain", &owner.parameters);
    knob.setValue (6.0, juce::dontSendNotification);

    const auto menu = knob.createMenu();
    const auto items = itemsOf (menu);
    // Five items: the Automation submenu, a separator, Set To Default, a separator, then the value
    // field.
    ASSERT_EQ (items.size(), 5u);
    EXPECT_TRUE (items[0].hasSubMenu);
    EXPECT_EQ (items[0].text, "Automation");
    EXPECT_TRUE (items[1].separator);
    EXPECT_EQ (items[2].id, AutomationTarget::setToDefaultItem);
    EXPECT_EQ (items[2].text, "Set To Default");
    EXPECT_TRUE (items[3].separator);
    EXPECT_EQ (items[4].id, AutomationTarget::valueFieldItem);
    // The value field is 60 by 25 and already shows the current value's text.
    EXPECT_EQ (knob.labelHolder.getWidth(), 60);
    EXPECT_EQ (knob.labelHolder.getHeight(), 25);
    EXPECT_EQ (knob.valueLabel.getText(), knob.getTextFromValue (6.0));

    // Ids 1 to 18 choose a slot, which is stored on the knob and in the parameter manager under
    // the knob's id.
    knob.handleMenuResult (5);
    EXPECT_EQ (knob.automation.slot, 5);
    EXPECT_EQ (owner.parameters.getAutomation ("gain"), 5);
    const auto assigned = knob.createMenu();
    const auto* sub = subMenuOf (assigned, "Automation");
    ASSERT_NE (sub, nullptr);
    EXPECT_EQ (itemsOf (*sub).front().text, "Remove Automation");

    knob.handleMenuResult (AutomationTarget::removeItem);
    EXPECT_EQ (knob.automation.slot, 0);
    EXPECT_EQ (owner.parameters.getAutomation ("gain"), 0);

    knob.handleMenuResult (AutomationTarget::setToDefaultItem);
    // Set To Default restores gain's default of 0.
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.0);

    // Typing into the value field sets the value with the knob's parser.
    knob.valueLabel.setText ("-3", juce::sendNotificationSync);
    // sendNotificationSync makes the label's change reach the knob before this check.
    EXPECT_DOUBLE_EQ (knob.getValue(), -3.0);

    // Without a manager, or with an empty id, a choice only changes the cached slot.
    Knob loose;
    // Without a manager, the choice only changes the slot cached on the knob.
    loose.handleMenuResult (7);
    EXPECT_EQ (loose.automation.slot, 7);
    AutomationTarget unnamed;
    unnamed.manager = &owner.parameters;
    unnamed.choose (9);
    EXPECT_EQ (unnamed.slot, 9);
    // Nothing is recorded in the manager under the empty id.
    EXPECT_EQ (owner.parameters.getAutomation (""), 0);

    // The automation slot is read when attaching.
    owner.parameters.setAutomationParameter ({ "routing", 4 });
    // The slot was set in the manager before attaching, and attaching reads it into the toggle.
    Toggle toggle;
    toggle.attachToParameter (*owner.parameters.state.getParameter ("routing"), "routing", &owner.parameters);
    EXPECT_EQ (toggle.automation.slot, 4);
}

TEST (AutomationMenu, KnobWithSlotShowsNoBubble)
{
    juce::Component panel;
    panel.setSize (200, 200);
    Background background;
    panel.addAndMakeVisible (background);
    background.setBounds (20, 0, 160, 200);
    PopupManager bubble;
    panel.addChildComponent (bubble);

    Knob knob;
    background.addAndMakeVisible (knob);
    knob.setBounds (40, 40, 40, 40);
    knob.setRange (0.0, 1.0);
    knob.setPopupManager (&bubble);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // A synthetic event: mouseEnter and mouseExit are called directly below, so no real pointer is
    // involved.
    const juce::MouseEvent event (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &knob, &knob, juce::Time(), {},
                                  juce::Time(), 1, false);
    // With a slot assigned, hovering shows no bubble; with slot 0 the bubble appears.
    knob.automation.slot = 3;
    knob.mouseEnter (event);
    EXPECT_FALSE (bubble.isVisible());

    knob.automation.slot = 0;
    knob.mouseEnter (event);
    EXPECT_TRUE (bubble.isVisible());
    // Knob at (60, 40, 40, 40) in the panel: centred below it, 35 high, then fitted to its text.
    EXPECT_EQ (bubble.getBounds().getCentreX(), 80);
    EXPECT_EQ (bubble.getY(), 80);
    EXPECT_EQ (bubble.getHeight(), 35);
    EXPECT_EQ (bubble.text, knob.getTextFromValue (knob.getValue()));
    knob.mouseExit (event);
    EXPECT_FALSE (bubble.isVisible());

    // Near the bottom the bubble goes above the parent's edge; a knob with no Background
    // ancestor is placed from its own position in the bubble's parent.
    Knob loose;
    // The loose knob spans y 170..190, so a 35-high bubble below it would run past the panel's
    // 200.
    panel.addAndMakeVisible (loose);
    loose.setBounds (10, 170, 20, 20);
    loose.setPopupManager (&bubble);
    loose.mouseEnter (event);
    EXPECT_EQ (bubble.getY(), 200 - 39);
    EXPECT_NEAR (bubble.getBounds().getCentreX(), 20, 1); // re-centred on its text: odd widths round
    // placeFor gives a 27-wide bubble from x 7 at y 161, 35 high, above the knob's rectangle.
    EXPECT_EQ (bubble.placeFor ({ 10, 170, 20, 20 }, 200), juce::Rectangle<int> (7, 161, 27, 35));

    // Tempo knobs show the tempo names.
    knob.tempo = true;
    // A tempo knob shows a name instead of a number: step 6 of 0..15 must read " 1/4 ", spaces
    // included.
    knob.setRange (0.0, 15.0, 1.0);
    knob.setValue (6.0, juce::dontSendNotification);
    knob.mouseEnter (event);
    EXPECT_EQ (bubble.text, " 1/4 ");
}

TEST (ChoiceStepping, ComboBoxButtonsWrapOnAChoiceParameter)
{
    // stepChoice (current, min, max, delta) wraps: 4 + 1 goes back to 0, and 0 - 1 goes to 4.
    EXPECT_EQ (WidgetMaths::stepChoice (4, 0, 4, 1), 0);
    EXPECT_EQ (WidgetMaths::stepChoice (0, 0, 4, -1), 4);
    EXPECT_EQ (WidgetMaths::stepChoice (2, 0, 4, 1), 3);
    EXPECT_EQ (WidgetMaths::stepChoice (2, 0, 4, -1), 1);

    Owner owner;
    auto* routing = owner.parameters.state.getParameter ("routing");
    ComboBoxButtons combo;
    // Five items, one for each routing value from 0 to 4.
    combo.addItems ("Stereo;Left;Right;Mid;Side");
    combo.attachToParameter (*routing, "routing", &owner.parameters);

    const int forwards[] = { 1, 2, 3, 4, 0, 1 };
    for (int expected : forwards)
    {
        combo.step (1);
        // The parameter holds a 0..1 value, so it is converted back to its range and rounded
        // before comparing.
        EXPECT_EQ (juce::roundToInt (routing->convertFrom0to1 (routing->getValue())), expected);
        // ComboBox ids start at 1, so the selected id is the value plus one.
        EXPECT_EQ (combo.getSelectedId(), expected + 1);
        EXPECT_EQ (combo.items[combo.getSelectedId() - 1], combo.getItemText (expected));
    }
    for (int expected : { 0, 4, 3 })
    {
        // Starting from 1, stepping back gives 0, then wraps to 4, then 3.
        combo.step (-1);
        EXPECT_EQ (juce::roundToInt (routing->convertFrom0to1 (routing->getValue())), expected);
    }
}

TEST (Switches, Switch3CallbackHitRectangleAndToggleHit)
{
    Switch3 s;
    s.setRange (0.0, 2.0, 1.0);
    s.setSize (30, 90);
    // With hasHitRect set, only points inside hitRect count as hits.
    s.hasHitRect = true;
    s.hitRect = { 5, 5, 20, 80 };
    EXPECT_TRUE (s.hitTest (10, 10));
    EXPECT_FALSE (s.hitTest (2, 2));

    juce::Array<int> called;
    s.positionCallbackEnabled = true;
    s.positionCallback = [&called] (int i) { called.add (i); };
    s.positionRects.add ({ 0, 0, 10, 10 });
    s.positionRects.add ({ 0, 10, 10, 10 });
    s.positionRects.add ({ 0, 20, 10, 10 });
    // hitScale 3 scales the position rectangles to y 0..29, 30..59 and 60..89, each 30 wide: (5,
    // 35) reports 1, (5, 65) reports 2, and x 40 misses them all; the value stays 0 throughout.
    s.hitScale = 3.0f;
    s.click ({ 5, 35 });
    s.click ({ 5, 65 });
    s.click ({ 40, 65 });
    EXPECT_EQ (called, juce::Array<int> ({ 1, 2 }));
    EXPECT_DOUBLE_EQ (s.getValue(), 0.0);

    Toggle t;
    t.setSize (40, 40);
    // The 40 by 40 toggle hits at (39, 39) because it has no hit rectangle.
    EXPECT_TRUE (t.hitTest (39, 39)); // no hit rectangle given: the whole toggle
    t.hasHitRect = true;
    t.hitRect = { 10, 10, 5, 5 };
    EXPECT_TRUE (t.hitTest (10, 10));
    // hitRect spans 10..14, so 15 falls outside.
    EXPECT_FALSE (t.hitTest (15, 15));
}

TEST (FilmStrip, MeterRepaintsOnlyForANewFrame)
{
    VUMeter vu;
    vu.frames = 60;
    vu.setFilmStrip (fixtureStrip (60, false));
    struct Step
    {
        float level;
        bool repaints;
    };
    // 60 frames with the offset: frame = round (level * 59), so levels within half a frame
    // of each other show the same one.
    const Step steps[] = { { 0.0f, false }, { 0.005f, false }, { 0.5f, true },  { 0.501f, false },
                           { 0.5f, false }, { 1.0f, true },    { 7.0f, false }, { 0.0f, true } };
    // The meter starts on frame 0, so level 0 asks for no repaint; 0.005 × 59 rounds to 0, and 0.5
    // gives 29.5, rounded to 30, a new frame. 0.501 gives 29.56, still 30. 7.0 is clamped to frame
    // 59, already shown after 1.0.
    int before = vu.getRepaintRequests();
    for (const auto& s : steps)
    {
        vu.setLevel (s.level);
        EXPECT_EQ (vu.getRepaintRequests() - before, s.repaints ? 1 : 0) << s.level;
        before = vu.getRepaintRequests();
    }
}
