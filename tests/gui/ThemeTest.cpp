// The look-and-feel's own drawings, checked on pixels.
#include "gui/NativeTheme.h"

#include <gtest/gtest.h>

namespace
{
// Returns the highest pixel alpha in 0..1, or 0 for a fully transparent or empty image; it
// measures how opaque drawn text is, wherever its glyphs land.
float maxAlpha (const juce::Image& image)
{
    float best = 0.0f;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            best = juce::jmax (best, image.getPixelAt (x, y).getFloatAlpha());
    return best;
}

// The GUI initialiser is declared before the theme, so it is constructed first and destroyed last,
// outliving the look-and-feel in every test.
struct ThemeTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    NativeGUI::NativeTheme theme;
};
} // namespace

TEST_F (ThemeTest, ToggleOnIsABlueRoundBoxWithAWhiteDot)
{
    for (bool on : { false, true })
    {
        juce::ToggleButton toggle ("Smooth");
        // The theme is attached here and detached before the toggle goes out of scope, so the
        // component never holds a look-and-feel pointer when it is destroyed.
        toggle.setLookAndFeel (&theme);
        toggle.setBounds (0, 0, 100, 20);
        toggle.setToggleState (on, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 100, 20, true);
        {
            juce::Graphics g (image);
            theme.drawTickBox (g, toggle, 0.0f, 0.0f, 40.0f, 40.0f, on, true, false, false);
        }
        juce::ignoreUnused (image);
        juce::Image box (juce::Image::ARGB, 40, 40, true);
        {
            juce::Graphics g (box);
            theme.drawTickBox (g, toggle, 0.0f, 0.0f, 40.0f, 40.0f, on, true, false, false);
        }
        const auto centre = box.getPixelAt (20, 20);
        // (20, 36) is 16 pixels below the centre of the 40 by 40 box, where the face colour should
        // show when the toggle is on.
        const auto ring = box.getPixelAt (20, 36); // inside the face, outside the dot
        if (on)
        {
            EXPECT_GT (centre.getPerceivedBrightness(), 0.9f);
            // withAlpha (1.0f) drops anti-aliasing alpha so only the colour itself is compared.
            EXPECT_EQ (ring.withAlpha (1.0f), juce::Colour (0xff1674da));
        }
        else
        {
            EXPECT_EQ (centre.withAlpha (1.0f), juce::Colour (0xff585858));
        }
        toggle.setLookAndFeel (nullptr);
    }
}

TEST_F (ThemeTest, SeparatorIsDarkOverLightAndInactiveItemsAreFaded)
{
    // The first drawPopupMenuItem flag draws a separator across a 21-pixel row on mid grey: row 10
    // must come out darker than the grey, row 11 lighter.
    juce::Image image (juce::Image::ARGB, 100, 21, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff808080));
        theme.drawPopupMenuItem (g, { 0, 0, 100, 21 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    }
    const int y = 10;
    EXPECT_LT (image.getPixelAt (50, y).getBrightness(), juce::Colour (0xff808080).getBrightness());
    EXPECT_GT (image.getPixelAt (50, y + 1).getBrightness(), juce::Colour (0xff808080).getBrightness());
    EXPECT_EQ (image.getPixelAt (2, y), juce::Colour (0xff808080)); // inset 5 pixels

    float alpha[2] {};
    // A normal item with text is drawn twice, inactive (0) and active (1), and the peak alpha of
    // each is kept for comparison.
    for (int active = 0; active < 2; ++active)
    {
        juce::Image item (juce::Image::ARGB, 200, 24, true);
        juce::Graphics g (item);
        theme.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, active == 1, false, false, false, "MMMMMMMM", {}, nullptr,
                                 nullptr);
        alpha[active] = maxAlpha (item);
    }
    EXPECT_NEAR (alpha[1], 0.8f, 0.03f); // white at 0.8
    // Inactive text reaches about 0.3 of the active peak: about 0.24 against 0.8.
    EXPECT_NEAR (alpha[0] / alpha[1], 0.3f, 0.03f);
}

TEST_F (ThemeTest, DisabledButtonTextStaysWhiteAtEightyPercent)
{
    juce::TextButton button ("MMMM");
    button.setLookAndFeel (&theme);
    button.setBounds (0, 0, 120, 30);
    button.setEnabled (false);
    juce::Image image (juce::Image::ARGB, 120, 30, true);
    {
        juce::Graphics g (image);
        theme.drawButtonText (g, button, false, false);
    }
    // Even when the button is disabled, the text's peak alpha stays at the 0.8 that the active
    // case uses.
    EXPECT_NEAR (maxAlpha (image), 0.8f, 0.03f);
    button.setLookAndFeel (nullptr);
    // The default scrollbar width and the window background colour come from the same theme and
    // are checked on this instance as well.
    EXPECT_EQ (theme.getDefaultScrollbarWidth(), 8);
    EXPECT_EQ (theme.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xff29292b));
}

// An alert's icon sits whole inside the box, in the column the window leaves for it, and the
// box's corners stay the box's own (the framework's look drew a large icon off the corner).
TEST_F (ThemeTest, AlertIconsSitWholeInsideTheirColumn)
{
    for (const auto type : { juce::MessageBoxIconType::QuestionIcon, juce::MessageBoxIconType::WarningIcon,
                             juce::MessageBoxIconType::InfoIcon })
    {
        juce::AlertWindow alert ("Replace Preset", "Replace \"Drums.zvpreset\"?", type);
        alert.setLookAndFeel (&theme);
        alert.addButton ("Yes", 1);
        alert.addButton ("No", 0);
        alert.setSize (500, 200);
        juce::Image image (juce::Image::ARGB, 500, 200, true);
        {
            juce::Graphics g (image);
            juce::TextLayout layout;
            // The text area starts at x 80, to the right of the icon column tested below, and the
            // layout is empty.
            theme.drawAlertBox (g, alert, { 80, 30, 400, 80 }, layout);
        }

        // The icon's colour: strongly saturated, unlike the grey box.
        auto isIcon = [] (juce::Colour c) { return c.getSaturation() > 0.5f && c.getAlpha() == 255; };
        // Counts saturated, opaque pixels inside the 48 by 48 column at (16, 22) and anywhere
        // else: over 600 of its 2304 pixels must be icon, and none may fall outside.
        int inside = 0, outside = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (isIcon (image.getPixelAt (x, y)))
                    (x >= 16 && x < 64 && y >= 22 && y < 70 ? inside : outside) += 1;
        EXPECT_GT (inside, 600) << (int) type;
        EXPECT_EQ (outside, 0) << (int) type;

        // The top-left corner is the box's, not an icon's.
        EXPECT_FALSE (isIcon (image.getPixelAt (3, 3))) << (int) type;
        // Detached before the alert is destroyed, at the end of each pass.
        alert.setLookAndFeel (nullptr);
    }
}
