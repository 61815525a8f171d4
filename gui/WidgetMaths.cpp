/*
 * Pure helpers behind the widgets. They choose and cut out the frame of a film-strip image that a
 * knob or VU meter shows, format and parse values with units, read hotspot rectangle lists, and
 * scale layout rectangles into a slot. A proportion or level becomes a rounded, clamped index,
 * stripFrame maps it to a source rectangle, and drawStripFrame stretches that into the widget's
 * area. placePanel gives the scale and horizontal offset that placeWidget applies to each widget.
 * Non-finite numbers, out-of-range indices and empty images fall back to zero, the current value
 * or an empty rectangle.
 */
#include "gui/WidgetMaths.h"

#include <cmath>

namespace ZentrivoGUI::WidgetMaths
{
namespace
{
    int clampIndex (long long index, int frames) noexcept
    {
        return (int) juce::jlimit (0LL, (long long) sanitisedFrames (frames) - 1, index);
    }

    /** Nearest integer, halves to even (the default rounding mode), kept inside int range. */
    long long nearestEven (float x) noexcept
    {
        if (! std::isfinite (x))
            return 0;
        // Clamping to ±1e9 first keeps the cast in range; for example, 2.5 gives 2 and 3.5 gives
        // 4.
        return (long long) std::nearbyint (juce::jlimit (-1.0e9f, 1.0e9f, x));
    }

    int nearestEvenInt (float x) noexcept
    {
        return (int) nearestEven (x);
    }
} // namespace

float sanitisedLevel (float level) noexcept
{
    if (! (level > 0.0f)) // NaN and negatives
        return 0.0f;
    return level > 1.0f ? 1.0f : level;
}

int knobFrameIndex (double proportion, double value, int frames, bool stepped, bool wantsOffset) noexcept
{
    frames = sanitisedFrames (frames);
    // Three-frame continuous knobs take the frame from the raw value, not the proportion: value
    // 1.9 shows frame 1.
    if (frames == 3 && ! stepped)
        return positionFrameIndex (value, frames);

    // With 101 continuous frames the span is 100, so proportion 0.5 shows frame 50. With 5 stepped
    // frames, 0.5 gives 2.5, which rounds to 2, and 1.0 gives 5, which is clamped to 4.
    const auto span = (float) (frames - (stepped ? 0 : 1) - (wantsOffset ? 1 : 0));
    auto p = (float) proportion;
    if (! std::isfinite (p))
        p = 0.0f;
    return clampIndex (nearestEven (span * p), frames);
}

int vuFrameIndex (float level, int frames, bool wantsOffset) noexcept
{
    frames = sanitisedFrames (frames);
    // Strips under 11 frames lose one from the span so a full level reaches the last frame: 10
    // frames at level 1 give 9. At 20 frames, level 1 gives 20, which is clamped to 19.
    const auto span = (float) (frames - (frames < 11 ? 1 : 0) - (wantsOffset ? 1 : 0));
    return clampIndex (nearestEven (span * sanitisedLevel (level)), frames);
}

int positionFrameIndex (double value, int frames) noexcept
{
    if (! std::isfinite (value))
        return 0;
    return clampIndex ((long long) juce::jlimit (-1.0e9, 1.0e9, value), frames);
}

bool knobStripIsVertical (int imageWidth, int imageHeight, int frames, bool stepped, bool fat) noexcept
{
    return imageHeight > imageWidth && ! fat && (frames >= 4 || stepped);
}

bool vuStripIsVertical (int imageWidth, int imageHeight, int frames, bool fat) noexcept
{
    return frames > 10 && imageHeight > imageWidth && ! fat;
}

StripFrame stripFrame (int imageWidth, int imageHeight, int frames, int index, bool vertical) noexcept
{
    StripFrame frame;
    if (imageWidth <= 0 || imageHeight <= 0)
        return frame;

    frames = sanitisedFrames (frames);
    index = clampIndex (index, frames);

    if (vertical || frames < 10)
    {
        const int h = imageHeight / frames;
        frame.source = { 0, index * h, imageWidth, h };
    }
    else
    {
        // A grid ten columns wide, filled down each column: 30 frames in a 400x300 image give 3
        // rows of 40x100 cells, and index 7 lands in column 2, row 1, at (80, 100).
        const int rows = frames / 10;
        const int columnWidth = imageWidth / 10;
        const int rowHeight = imageHeight / rows;
        frame.source = { columnWidth * (index / rows), rowHeight * (index % rows), columnWidth, rowHeight };
    }

    // Cells past the image edge come out empty: 25 frames give 2 rows, so indices from 20 up fall
    // in column 10 or later, outside the image.
    frame.source = frame.source.getIntersection ({ 0, 0, imageWidth, imageHeight });
    return frame;
}

void drawStripFrame (juce::Graphics& g, const juce::Image& strip, int frames, int index, bool vertical,
                     juce::Rectangle<int> area)
{
    if (strip.isNull() || area.isEmpty())
        return;

    const auto frame = stripFrame (strip.getWidth(), strip.getHeight(), frames, index, vertical);
    if (frame.source.isEmpty())
        return;

    g.drawImage (strip, area.getX(), area.getY(), area.getWidth(), area.getHeight(), frame.source.getX(),
                 frame.source.getY(), frame.source.getWidth(), frame.source.getHeight());
}

//==============================================================================
juce::String valueToText (const juce::String& unit, double value)
{
    const auto v = (float) value;
    const juce::String number (v, 1);

    if (unit == "db")
        return (v > 0.0f ? "+" : "") + number + " dB";
    if (unit == "%")
        return number + "%";
    if (unit == "hz")
    {
        // Hz or Khz is chosen on what one decimal shows: 999.96 reads 1.0 Khz.
        if (std::round ((double) v * 10.0) / 10.0 < 1000.0)
            return number + " Hz";
        return juce::String (v / 1000.0f, 1) + " Khz";
    }
    if (unit == "ratio")
        return number + " : 1";
    if (unit.isEmpty())
        return number;
    return number + " " + unit;
}

bool readLeadingNumber (const juce::String& text, double& number, juce::String& rest)
{
    auto p = text.getCharPointer();
    // Takes leading whitespace, an optional sign, then digits with an optional fraction, so "5."
    // and ".5" pass and a lone "-" fails. "1e3" reads 1 and leaves "e3" in rest.
    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    const auto start = p;
    if (*p == '+' || *p == '-')
        ++p;

    int digits = 0;
    while (juce::CharacterFunctions::isDigit (*p))
        ++p, ++digits;
    if (*p == '.')
    {
        ++p;
        while (juce::CharacterFunctions::isDigit (*p))
            ++p, ++digits;
    }
    if (digits == 0)
        return false;

    const auto value = juce::String (start, p).getDoubleValue();
    if (! std::isfinite (value))
        return false;

    number = value;
    rest = juce::String (p);
    return true;
}

double textToValue (const juce::String& unit, const juce::String& text, double current, double min, double max)
{
    if (min > max)
        std::swap (min, max);

    const auto trimmed = text.trim();
    double value = 0.0;
    juce::String rest;

    // "-inf" in decibels means the bottom of the range, and text with no leading number keeps
    // current. With unit "hz", "2.5 kHz" reads 2500 before clamping.
    if (unit.equalsIgnoreCase ("db") && trimmed.startsWithIgnoreCase ("-inf"))
        value = min;
    else if (! readLeadingNumber (trimmed, value, rest))
        return current;
    else if (unit == "hz" && rest.trim().startsWithIgnoreCase ("k"))
        value *= 1000.0;

    if (! std::isfinite (value))
        return current;
    return juce::jlimit (min, max, value);
}

//==============================================================================
juce::Array<juce::Rectangle<int>> parseHotspots (const juce::String& text)
{
    juce::Array<juce::Rectangle<int>> rectangles;
    juce::StringArray pieces;
    pieces.addTokens (text, ";", "");

    for (auto& piece : pieces)
    {
        if (rectangles.size() >= maxHotspots)
            break;

        juce::StringArray numbers;
        numbers.addTokens (piece, ",", "");
        if (numbers.size() != 4)
            continue;

        int values[4] = {};
        bool valid = true;
        for (int i = 0; i < 4 && valid; ++i)
        {
            const auto n = numbers[i].trim();
            const auto digits = n.startsWithChar ('-') || n.startsWithChar ('+') ? n.substring (1) : n;
            // Each number needs an optional sign and one to six digits; a decimal point or any
            // other character drops the whole rectangle.
            valid = digits.isNotEmpty() && digits.containsOnly ("0123456789") && digits.length() <= 6;
            if (valid)
                values[i] = n.getIntValue() / 2;
        }
        if (valid)
            rectangles.add ({ values[0], values[1], juce::jmax (0, values[2]), juce::jmax (0, values[3]) });
    }
    return rectangles;
}

juce::Rectangle<int> scaleOutwards (juce::Rectangle<int> r, float s) noexcept
{
    if (! std::isfinite (s))
        return {};

    auto edge = [s] (int v, bool up)
    {
        const auto scaled = juce::jlimit (-1.0e9f, 1.0e9f, (float) v * s);
        // Left and top round down while right and bottom round up, so the result covers the scaled
        // area: x 1 and width 3 at scale 1.5 give left 1 and right 6.
        return (int) (up ? std::ceil (scaled) : std::floor (scaled));
    };
    return juce::Rectangle<int>::leftTopRightBottom (edge (r.getX(), false), edge (r.getY(), false),
                                                     edge (r.getRight(), true), edge (r.getBottom(), true));
}

//==============================================================================
PanelPlacement placePanel (juce::Rectangle<int> local, juce::Rectangle<int> layoutBackground) noexcept
{
    PanelPlacement p;
    // The scale fits the layout background's height to the slot's height; with no height, it keeps
    // PanelPlacement's default.
    if (layoutBackground.getHeight() > 0)
        p.scale = (float) ((double) local.getHeight() / (double) layoutBackground.getHeight());
    if (! std::isfinite (p.scale))
        p.scale = 1.0f;

    const float s = p.scale;
    const auto bx = (float) layoutBackground.getX() * s, by = (float) layoutBackground.getY() * s;
    const int w = nearestEvenInt (bx + (float) layoutBackground.getWidth() * s) - nearestEvenInt (bx);
    const int h = nearestEvenInt (by + (float) layoutBackground.getHeight() * s) - nearestEvenInt (by);
    // Centres the scaled background horizontally: a 600-wide slot and a 400-wide background give
    // offset 100, and the background always sits at y 0.
    p.offset = local.getWidth() / 2 - w / 2;
    p.background = { p.offset, 0, juce::jmax (0, w), juce::jmax (0, h) };
    return p;
}

juce::Rectangle<int> placeWidget (juce::Rectangle<int> r, const PanelPlacement& p) noexcept
{
    const float s = p.scale;
    const auto x = (float) r.getX() * s, y = (float) r.getY() * s;
    const int left = nearestEvenInt (x), top = nearestEvenInt (y);
    const int right = nearestEvenInt (x + (float) r.getWidth() * s);
    const int bottom = nearestEvenInt (y + (float) r.getHeight() * s);
    // Only x gets the offset: scale 2, rectangle (10, 5, 20, 10) and offset 100 give (120, 10, 40,
    // 20).
    return { left + p.offset, top, juce::jmax (0, right - left), juce::jmax (0, bottom - top) };
}

//==============================================================================
int stepChoice (int value, int start, int end, int direction) noexcept
{
    // Wraps at both ends: with start 0 and end 3, stepping up from 3 gives 0 and stepping down
    // from 0 gives 3.
    if (direction > 0)
        return value < end ? value + 1 : start;
    return value > start ? value - 1 : end;
}

int layoutNumber (const juce::String& text, int fallback) noexcept
{
    // Text with no leading number reads 0, "12.7" truncates to 12, and non-finite or oversized
    // values give fallback.
    const auto v = text.getFloatValue();
    if (! std::isfinite (v) || std::abs ((double) v) > maxLayoutNumber)
        return fallback;
    return (int) v;
}
} // namespace ZentrivoGUI::WidgetMaths
