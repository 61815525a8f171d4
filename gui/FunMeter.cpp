/*
 * Turns linear gains into a two-row bar meter with two texts. setGain converts each gain through
 * gainToDecibels and map into a 0..1 proportion: bars come from the ballistic levels and markers
 * from the peaks. It then updates the texts, rebuilds the Frame of pixels these values would draw,
 * and repaints only when that Frame differs from the last one. geometry gives frame and paint the
 * same layout.
 */
#include "gui/FunMeter.h"

#include <cmath>

namespace
{
/** NaN and non-positive values are silence; +inf is full scale (+6 dB). */
float sanitisedGain (float gain) noexcept
{
    // Written as a negated comparison so that NaN, which fails every comparison, also falls into
    // the silence case.
    if (! (gain > 0.0f))
        return 0.0f;
    if (std::isinf (gain))
        return 1.9952623149688795f;
    return gain;
}

juce::String decibelText (float decibels)
{
    return juce::String (decibels, 1) + " dB";
}
} // namespace

FunMeter::FunMeter (juce::String caption)
    : firstText (std::move (caption))
{
    setInterceptsMouseClicks (false, false);
}

float FunMeter::gainToDecibels (float gain) noexcept
{
    gain = sanitisedGain (gain);
    if (gain <= 0.0f)
        return -100.0f;
    // Example: 0.5 gives about -6.02 dB, while 1e-6 gives -120 and is floored to -100.
    return juce::jmax (-100.0f, 20.0f * std::log10 (gain));
}

float FunMeter::map (float decibels) noexcept
{
    if (! std::isfinite (decibels))
        return decibels > 0.0f ? 1.0f : 0.0f;
    // The base in single precision: 0 dB then maps to exactly the threshold.
    const float base = juce::jmax (0.0f, (decibels + 100.0f) / 106.0f);
    // Worked: -100 dB gives base 0 and result 0. -20 dB gives 80/106 ≈ 0.755 and about 0.495. +6
    // dB gives 1, and anything louder is clamped to 1.
    return juce::jlimit (0.0f, 1.0f, (float) std::pow ((double) base, 2.5));
}

void FunMeter::setGain (float peak1, float env1, float peak2, float env2)
{
    peak1 = sanitisedGain (peak1);
    peak2 = sanitisedGain (peak2);
    bar1 = map (gainToDecibels (env1));
    bar2 = map (gainToDecibels (env2));
    marker1 = map (gainToDecibels (peak1));
    marker2 = map (gainToDecibels (peak2));

    const float mean = gainToDecibels ((peak1 + peak2) / 2.0f);
    // Silence is a mean peak gain of 1e-5 or less. In input/output mode, a silent peak beside an
    // audible one reads -100.0 dB, not -inf.
    const bool heard = mean > -100.0f;
    if (inputOutputMode)
    {
        firstText = heard ? decibelText (gainToDecibels (peak1)) : juce::String ("-inf dB");
        secondText = heard ? decibelText (gainToDecibels (peak2)) : juce::String ("-inf dB");
    }
    else
        secondText = heard ? decibelText (mean) : juce::String ("-inf dB");

    // At 30 Hz most new levels move no pixel and change no text: those are not drawn again.
    auto next = frame();
    if (next == shown)
        return;
    shown = std::move (next);
    ++repaintRequests;
    repaint();
}

FunMeter::Geometry FunMeter::geometry() const noexcept
{
    Geometry g {};
    const int w = getWidth(), h = getHeight();
    g.half = h >= 2 ? h / 2 : 0;
    g.row = juce::jmax ((juce::jmax (g.half, 2) - 2) / 2, 0);
    g.thickness = g.row > 2 ? g.row - 2 : 0;
    g.length = w - 2 > 2 ? w - 4 : 0;
    if (inputOutputMode)
        g.length = juce::jmax (g.length - 8, 0);
    g.barX = inputOutputMode ? 10 : 2;
    g.rowY[0] = 3;
    g.rowY[1] = g.row + 2;
    return g;
}

FunMeter::Frame FunMeter::frame() const
{
    const auto g = geometry();
    Frame f;
    f.width = getWidth();
    f.height = getHeight();
    const float bars[2] = { bar1, bar2 };
    const float markers[2] = { marker1, marker2 };
    for (int r = 0; r < 2; ++r)
    {
        // Each field repeats paint's arithmetic for the same shape, so a formula changed in paint
        // must change here too, or repaints are wrongly skipped. -1 means the shape is not drawn.
        f.bar[r] = bars[r] > 0.0f ? juce::jmax (0, (int) (bars[r] * (float) g.length)) : -1;
        f.marker[r] = markers[r] > 0.0f ? (int) (markers[r] * (float) g.length + (float) g.barX - 1.0f) : -1;
        f.markerOver[r] = markers[r] > threshold;
        f.over[r] = bars[r] > threshold ? (int) (bars[r] * (float) g.length + (float) g.barX) : -1;
    }
    f.first = firstText;
    f.second = secondText;
    return f;
}

bool FunMeter::Frame::operator== (const Frame& o) const
{
    for (int r = 0; r < 2; ++r)
        if (bar[r] != o.bar[r] || marker[r] != o.marker[r] || over[r] != o.over[r] || markerOver[r] != o.markerOver[r])
            return false;
    return width == o.width && height == o.height && first == o.first && second == o.second;
}

void FunMeter::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (inputOutputMode)
    {
        g.setColour (juce::Colour (bandColour));
        g.fillRect (0, 0, w, juce::jmax (0, (int) ((float) h * 0.6f)));
    }

    const auto geo = geometry();
    const int half = geo.half, thickness = geo.thickness, length = geo.length, barX = geo.barX;
    const int* rowY = geo.rowY;
    const float bars[2] = { bar1, bar2 };
    const float markers[2] = { marker1, marker2 };
    const auto along = [&] (float proportion) { return (int) (proportion * (float) length + (float) barX); };

    for (int r = 0; r < 2; ++r)
    {
        g.setColour (juce::Colour (trackColour));
        g.fillRect (barX, rowY[r], length, thickness);

        if (bars[r] > 0.0f)
        {
            g.setColour (juce::Colour (levelColour));
            g.fillRect (barX, rowY[r], juce::jmax (0, (int) (bars[r] * (float) length)), thickness);
        }
        if (markers[r] > 0.0f)
        {
            // The peak marker is one pixel wide, drawn one pixel left of its proportion, and takes
            // the over colour once the peak passes the threshold.
            g.setColour (markers[r] > threshold ? juce::Colour (overColour) : juce::Colours::white.withAlpha (0.35f));
            g.fillRect ((int) (markers[r] * (float) length + (float) barX - 1.0f), rowY[r], 1, thickness);
        }
        if (bars[r] > threshold)
        {
            // Only the part of the bar beyond the threshold is recoloured, from the threshold's x
            // to the bar's end.
            const int xt = along (threshold), xb = along (bars[r]);
            g.setColour (juce::Colour (overColour));
            g.fillRect (juce::jmin (xt, xb), rowY[r], juce::jmax (0, xb - xt), thickness);
        }
    }

    g.setColour (juce::Colour (levelColour));
    g.setFont (9.0f);
    const juce::Rectangle<int> textArea (4, half, juce::jmax (w - 8, 0), half);
    g.drawText (firstText, textArea, juce::Justification::topLeft, true);
    g.drawText (secondText, textArea, juce::Justification::topRight, true);

    if (inputOutputMode)
    {
        g.drawText ("I", juce::Rectangle<int> (barX - 8, rowY[0], 8, thickness), juce::Justification::centred, false);
        g.drawText ("O", juce::Rectangle<int> (barX - 8, rowY[1], 8, thickness), juce::Justification::centred, false);
    }

    // Ticks are drawn last so the threshold mark stays visible over the level and over-colour
    // fills.
    g.setColour (juce::Colour (tickColour));
    for (int r = 0; r < 2; ++r)
        g.fillRect (along (threshold), rowY[r], 1, thickness);
}
