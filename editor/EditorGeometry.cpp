/*
 * Turns the editor's fixed logical layout into numbers the window and painting code use: scale
 * settings are read and clamped, then turned into window sizes, resize limits and strip
 * rectangles. Wide and narrow layouts differ only in width; the height is always logicalHeight.
 * Cab pack install checks its input first and writes the file last.
 */
#include "editor/EditorGeometry.h"

#include "storage/AtomicFile.h"

#include <cmath>

namespace calderwyn::editor
{
int logicalWidth (bool wide) noexcept
{
    return wide ? wideWidth : narrowWidth;
}

float scaleFromSetting (const juce::var& value) noexcept
{
    // Starts at 1 so any var that is neither numeric nor text falls back to the unscaled size.
    double s = 1.0;
    if (value.isDouble() || value.isInt() || value.isInt64())
        s = (double) value;
    else if (value.isString())
        s = value.toString().trim().getDoubleValue(); // text that is not a number reads as 0
    else
        return 1.0f;

    // Catches "abc" (read as 0), negatives and NaN, all of which give 1; e.g. 10 clamps to 8 and
    // "1.5" stays 1.5.
    if (! std::isfinite (s) || s <= 0.0)
        return 1.0f;
    return juce::jlimit (minScale, maxScale, (float) s);
}

bool isStorableScale (float scale) noexcept
{
    return std::isfinite (scale) && scale > 0.0f;
}

juce::Point<int> windowSize (float scale, bool wide) noexcept
{
    // Passing the scale back through the setting rules means a NaN or out-of-range scale never
    // yields a zero or huge window; e.g. 2 wide gives 2596 x 1228.
    const auto s = (double) scaleFromSetting (juce::var ((double) scale));
    return { juce::roundToInt (logicalWidth (wide) * s), juce::roundToInt (logicalHeight * s) };
}

float scaleForHeight (int height, float last) noexcept
{
    if (height < 1)
        return last;
    // e.g. a 1228 pixel tall window gives 2.0; the aspect ratio is left to the resize limits.
    return (float) height / (float) logicalHeight;
}

ResizeLimits resizeLimits (bool wide) noexcept
{
    const int w = logicalWidth (wide);
    return { (int) (w * minScale), (int) (logicalHeight * minScale), (int) (w * maxScale),
             (int) (logicalHeight * maxScale), (double) w / (double) logicalHeight };
}

juce::Rectangle<int> stripBounds (int index, int count) noexcept
{
    // With 8 strips the pitch is 162, so strip 0 is x 1, 160 wide, 577 tall; the jmax keeps a
    // count of 0 from dividing by zero.
    const int pitch = rackContentWidth / juce::jmax (1, count);
    return { 1 + index * pitch, 0, pitch - 2, logicalHeight - 37 };
}

juce::Array<Band> backgroundBands() noexcept
{
    juce::Array<Band> bands;
    bands.add ({ 60, 95, 0xff191b1b });
    bands.add ({ 95, 523, 0xff101314 });
    bands.add ({ logicalHeight - 24, logicalHeight, 0xff171717 });
    return bands;
}

bool isCabPack (const juce::File& file)
{
    return file.getFileExtension().toLowerCase() == ".zvcabpack" && ! file.isDirectory();
}

bool installCabPack (const juce::File& source, const juce::File& cabsFolder, juce::String& error)
{
    if (source.isDirectory())
    {
        error = "\"" + source.getFileName() + "\" is a folder, not a cab pack.";
        return false;
    }
    juce::MemoryBlock data;
    if (! source.existsAsFile() || ! source.loadFileAsData (data))
    {
        error = "\"" + source.getFileName() + "\" could not be read.";
        return false;
    }
    // The folder is made only after the pack has been read, so an unreadable pack leaves no new
    // folder behind.
    if (! cabsFolder.isDirectory() && ! cabsFolder.createDirectory())
    {
        error = "The folder for \"" + source.getFileName() + "\" could not be made.";
        return false;
    }
    if (! calderwyn::replaceFileSafely (cabsFolder.getChildFile (source.getFileName()), data.getData(), data.getSize()))
    {
        error = "\"" + source.getFileName() + "\" could not be copied; the installed packs are unchanged.";
        return false;
    }
    return true;
}
} // namespace calderwyn::editor
