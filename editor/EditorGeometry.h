#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's sizes and places, as plain functions (everything here is in logical pixels
    unless it says window pixels). */
namespace calderwyn::editor
{
constexpr int logicalHeight = 614;
constexpr int narrowWidth = 974;
constexpr int wideWidth = 1298;
constexpr int rackContentWidth = 1296;
constexpr int numStrips = 8;
constexpr float minScale = 0.25f;
constexpr float maxScale = 8.0f;

int logicalWidth (bool wide) noexcept;

/** The "scale" setting as read: missing, not a number, <= 0, NaN or infinite give 1; other
    values are clamped to the resize limits' 0.25 ... 8. */
float scaleFromSetting (const juce::var& value) noexcept;

/** Whether a scale may be written into the settings (finite and positive). */
bool isStorableScale (float scale) noexcept;

/** The window size for a scale (clamped as above) and layout. */
juce::Point<int> windowSize (float scale, bool wide) noexcept;

/** The scale a window height gives; heights below one pixel keep `last`. */
float scaleForHeight (int height, float last) noexcept;

struct ResizeLimits
{
    int minWidth, minHeight, maxWidth, maxHeight;
    double aspectRatio;
};
ResizeLimits resizeLimits (bool wide) noexcept;

/** Strip i of the rack content (0-based). */
juce::Rectangle<int> stripBounds (int index, int count = numStrips) noexcept;

/** The background bands of the inner content: rows and colours. */
struct Band
{
    int top, bottom;
    juce::uint32 colour;
};
juce::Array<Band> backgroundBands() noexcept;
constexpr juce::uint32 backgroundColour = 0xff222222;

/** A dropped file that is a cab pack (extension ".zvcabpack" in any case, not a folder). */
bool isCabPack (const juce::File& file);

/**
    Copies a cab pack into `cabsFolder` (created when needed) through a temporary file in that
    folder renamed over the old one, so a failed copy leaves the old pack as it was. Folders and
    unreadable files are refused. Returns false with a reason in `error`.
*/
bool installCabPack (const juce::File& source, const juce::File& cabsFolder, juce::String& error);
} // namespace calderwyn::editor
