// The level meter: mapping, texts and the pixels of the header's 100 x 40 meter.
#include "gui/FunMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
juce::Image render (FunMeter& meter)
{
    return meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
}

juce::uint32 argb (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}
} // namespace

TEST (FunMeter, MappingOfDecibels)
{
    EXPECT_EQ (FunMeter::map (-100.0f), 0.0f);
    EXPECT_EQ (FunMeter::map (-200.0f), 0.0f);
    EXPECT_EQ (FunMeter::map (0.0f), 0.86444091796875f);
    EXPECT_EQ (FunMeter::map (6.0f), 1.0f);
    EXPECT_EQ (FunMeter::map (20.0f), 1.0f);
    EXPECT_NEAR (FunMeter::map (-12.0f), std::pow (88.0 / 106.0, 2.5), 1e-6);
    EXPECT_EQ (FunMeter::gainToDecibels (0.0f), -100.0f);
    EXPECT_EQ (FunMeter::gainToDecibels (1.0e-9f), -100.0f);
    EXPECT_NEAR (FunMeter::gainToDecibels (0.5f), -6.0206f, 1e-3);
}

TEST (FunMeter, TextsAndBars)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        bool io;
        float p1, e1, p2, e2;
        const char *first, *second;
    };
    const Case cases[] = {
        { false, 0, 0, 0, 0, "In", "-inf dB" },
        { false, 0, 0, 0.5f, 0.5f, "In", "-12.0 dB" }, // the mean of the two peaks
        { false, 1, 1, 1, 1, "In", "0.0 dB" },
        { false, nan, nan, nan, nan, "In", "-inf dB" },
        { false, inf, inf, inf, inf, "In", "6.0 dB" },
        { true, 0, 0, 0.5f, 0.5f, "-100.0 dB", "-6.0 dB" }, // slot meter, silent input
        { true, 0, 0, 0, 0, "-inf dB", "-inf dB" },
        { true, 0.25f, 0.2f, 1, 1, "-12.0 dB", "0.0 dB" },
    };
    for (const auto& c : cases)
    {
        FunMeter meter ("In");
        meter.inputOutputMode = c.io;
        meter.setGain (c.p1, c.e1, c.p2, c.e2);
        EXPECT_EQ (meter.firstText, juce::String (c.first)) << c.p1 << " " << c.p2;
        EXPECT_EQ (meter.secondText, juce::String (c.second)) << c.p1 << " " << c.p2;
        for (float v : { meter.bar1, meter.bar2, meter.marker1, meter.marker2 })
            EXPECT_TRUE (v >= 0.0f && v <= 1.0f);
    }

    FunMeter right ("Out");
    right.setGain (0, 0, 0.5f, 0.4f);
    EXPECT_EQ (right.bar1, 0.0f);
    EXPECT_EQ (right.marker1, 0.0f);
    EXPECT_GT (right.bar2, 0.0f);
    EXPECT_GT (right.marker2, right.bar2);
    EXPECT_EQ (FunMeter ("x").secondText, "0db");
}

TEST (FunMeter, PixelsOfTheHeaderMeter)
{
    FunMeter meter ("In");
    meter.setSize (100, 40);
    const int tick = (int) (0.86444091796875f * 96.0f + 2.0f);
    EXPECT_EQ (tick, 84);

    // Silent: tracks on both rows (y 3..9 and 11..17), the 0 dB tick on each.
    meter.setGain (0, 0, 0, 0);
    auto image = render (meter);
    for (int y : { 3, 9, 11, 17 })
    {
        EXPECT_EQ (argb (image, 2, y), FunMeter::trackColour) << y;
        EXPECT_EQ (argb (image, 97, y), FunMeter::trackColour) << y;
        EXPECT_EQ (argb (image, tick, y), FunMeter::tickColour) << y;
    }
    for (int y : { 2, 10, 18 })
        EXPECT_NE (argb (image, 50, y), FunMeter::trackColour) << y;
    EXPECT_NE (argb (image, 1, 5), FunMeter::trackColour);
    EXPECT_NE (argb (image, 98, 5), FunMeter::trackColour);

    // Left row over 0 dB: level up to the tick, then the over colour up to the bar's end; the
    // marker turns red too. The right row at -12 dB: level, then track.
    meter.setGain (1.9f, 1.8f, 0.5f, 0.25f);
    image = render (meter);
    const int end1 = (int) (meter.bar1 * 96.0f + 2.0f);
    EXPECT_EQ (argb (image, 40, 5), FunMeter::levelColour);
    EXPECT_EQ (argb (image, tick, 5), FunMeter::tickColour);
    EXPECT_EQ (argb (image, tick + 2, 5), FunMeter::overColour);
    EXPECT_EQ (argb (image, end1 - 1, 5), FunMeter::overColour);
    EXPECT_EQ (argb (image, (int) (meter.marker1 * 96.0f + 2.0f - 1.0f), 5), FunMeter::overColour);
    const int end2 = (int) (meter.bar2 * 96.0f);
    EXPECT_EQ (argb (image, 2 + end2 - 1, 13), FunMeter::levelColour);
    EXPECT_EQ (argb (image, 2 + end2 + 1, 13), FunMeter::trackColour);
    EXPECT_EQ (argb (image, tick, 13), FunMeter::tickColour);

    // Slot meter: dark band over the top 60 %, bars start at x 10.
    FunMeter slot ("");
    slot.inputOutputMode = true;
    slot.setSize (100, 40);
    slot.setGain (0, 0, 0, 0);
    image = render (slot);
    EXPECT_EQ (argb (image, 50, 20), 0xff222222u);
    EXPECT_EQ (argb (image, 10, 5), FunMeter::trackColour);
    EXPECT_EQ (argb (image, 97, 5), FunMeter::trackColour);
    EXPECT_EQ (argb (image, 99, 5), FunMeter::bandColour);

    // Tiny sizes draw without arithmetic faults.
    for (int w : { 0, 1, 2, 3, 5 })
        for (int h : { 0, 1, 2, 5 })
        {
            slot.setSize (w, h);
            if (w > 0 && h > 0)
                render (slot);
        }
}

TEST (FunMeter, RepaintsOnlyWhenTheFrameOrATextChanges)
{
    struct Step
    {
        float p1, e1, p2, e2;
        bool repaints;
    };
    const Step steps[] = {
        { 0.5f, 0.3f, 0.5f, 0.3f, true },      // from the first frame
        { 0.5f, 0.3f, 0.5f, 0.3f, false },     // the same levels
        { 0.5f, 0.30001f, 0.5f, 0.3f, false }, // a bar moving less than a pixel
        { 0.50001f, 0.3f, 0.5f, 0.3f, false }, // a peak moving no pixel and no text
        { 0.5f, 0.6f, 0.5f, 0.3f, true },      // a bar moving
        { 0.6f, 0.6f, 0.5f, 0.3f, true },      // the text and the marker
        { 1.5f, 1.5f, 0.5f, 0.3f, true },      // over 0 dB
        { 0.0f, 0.0f, 0.0f, 0.0f, true },      // silence
        { 0.0f, 0.0f, 0.0f, 0.0f, false },
    };
    for (bool io : { false, true })
    {
        FunMeter meter ("In");
        meter.inputOutputMode = io;
        meter.setSize (100, 40);
        int before = meter.getRepaintRequests();
        for (const auto& s : steps)
        {
            meter.setGain (s.p1, s.e1, s.p2, s.e2);
            EXPECT_EQ (meter.getRepaintRequests() - before, s.repaints ? 1 : 0)
                << "io " << io << " " << s.p1 << " " << s.e1;
            before = meter.getRepaintRequests();
        }
        // A new size is a new frame.
        meter.setSize (120, 40);
        meter.setGain (0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ (meter.getRepaintRequests() - before, 1);
    }
}
