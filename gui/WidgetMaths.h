#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** The arithmetic behind the panel widgets, kept apart from the components so that every rule
    can be checked without a window: film-strip frames, value texts and their parsing, hotspot
    rectangles, panel placement and choice stepping. */
namespace ZentrivoGUI::WidgetMaths
{
//==============================================================================
// Film strips

/** Where one frame of a film strip lies in its image. */
struct StripFrame
{
    juce::Rectangle<int> source; // empty: nothing to draw
};

/** Frame counts below 1 count as 1. */
inline int sanitisedFrames (int frames) noexcept
{
    return frames < 1 ? 1 : frames;
}

/** A level for a meter: NaN or negative counts as 0, above 1 as 1. */
float sanitisedLevel (float level) noexcept;

/** The knob's frame for a proportion p (already mirrored when reversed) and its value (the
    3-frame unstepped knob shows its value truncated). Clamped to 0..frames-1. */
int knobFrameIndex (double proportion, double value, int frames, bool stepped, bool wantsOffset) noexcept;

/** The VU meter's frame for a level (sanitised first). Clamped to 0..frames-1. */
int vuFrameIndex (float level, int frames, bool wantsOffset) noexcept;

/** A value shown as a frame of a strip with one frame per position (switches). */
int positionFrameIndex (double value, int frames) noexcept;

/** Knob strips are vertical when taller than wide, not fat, and either 4+ frames or stepped. */
bool knobStripIsVertical (int imageWidth, int imageHeight, int frames, bool stepped, bool fat) noexcept;

/** VU strips are vertical above 10 frames when taller than wide and not fat. */
bool vuStripIsVertical (int imageWidth, int imageHeight, int frames, bool fat) noexcept;

/** The source rectangle of frame `index`. A grid (10 columns, frames/10 rows, filled column by
    column) with fewer than 10 frames is read as a vertical strip. The index is clamped and the
    rectangle never reaches outside the image. */
StripFrame stripFrame (int imageWidth, int imageHeight, int frames, int index, bool vertical) noexcept;

/** Draws one frame stretched over `area`. A null image draws nothing. */
void drawStripFrame (juce::Graphics& g, const juce::Image& strip, int frames, int index, bool vertical,
                     juce::Rectangle<int> area);

//==============================================================================
// Value texts

/** The text a display unit gives a value (one decimal place); empty unit: the number alone. */
juce::String valueToText (const juce::String& unit, double value);

/** The value typed text means for a unit; text that is not a number gives `current`. The
    result is clamped to min..max. */
double textToValue (const juce::String& unit, const juce::String& text, double current, double min, double max);

/** The leading decimal number of text (optional sign, digits, one point), with what follows
    it in `rest`. False when text does not start with a number, or the number is not finite. */
bool readLeadingNumber (const juce::String& text, double& number, juce::String& rest);

//==============================================================================
// Hotspots and hit rectangles

/** The rectangles of a hotspot string "x,y,w,h;x,y,w,h": each number halved (toward zero).
    Pieces that are not four integers are skipped; at most maxHotspots are kept. */
juce::Array<juce::Rectangle<int>> parseHotspots (const juce::String& text);
constexpr int maxHotspots = 64;

/** The smallest integer rectangle holding r scaled by s (floor of the origin, ceiling of the
    far edges). */
juce::Rectangle<int> scaleOutwards (juce::Rectangle<int> r, float s) noexcept;

//==============================================================================
// Panel placement

/** A panel's scale and its background's place in a slot of the given local bounds. */
struct PanelPlacement
{
    float scale = 1.0f;
    juce::Rectangle<int> background; // the background image's bounds (centred at the top)
    int offset = 0;                  // horizontal offset of every widget
};

/** Scale = height / background height (1 without a background), background centred at the top. */
PanelPlacement placePanel (juce::Rectangle<int> local, juce::Rectangle<int> layoutBackground) noexcept;

/** A widget's bounds: its edges scaled and rounded (halves to even), then shifted by the offset. */
juce::Rectangle<int> placeWidget (juce::Rectangle<int> layoutRect, const PanelPlacement& p) noexcept;

//==============================================================================
// Choices

/** One step of a choice: +1 or -1, wrapping past either end of start..end. */
int stepChoice (int value, int start, int end, int direction) noexcept;

//==============================================================================
// Layout numbers

/** The number an attribute text holds as the layout reads it: getFloatValue, then truncation.
    Values beyond +-100000 or not finite give the fallback. */
int layoutNumber (const juce::String& text, int fallback) noexcept;
constexpr double maxLayoutNumber = 100000.0;
} // namespace ZentrivoGUI::WidgetMaths
