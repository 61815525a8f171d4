#pragma once

#include "Description.h"

namespace calderwyn::artwork
{
/** The typefaces the artwork is lettered with (Montserrat cuts). */
struct Fonts
{
    juce::Typeface::Ptr medium, regular, light;
    juce::Font make (float height, bool light = false) const;
};

/** Draws every kind of record. Everything is a pure function of the description, so two runs
    give the same pixels. */
class Painter
{
public:
    Painter (const Description& description, const Fonts& fonts);

    /** The whole image of a record: a still, or frames stacked downwards. */
    juce::Image draw (const ImageEntry& entry) const;

    /** A background with every control drawn at its resting frame (for the browser pictures). */
    juce::Image drawDressedPanel (const Panel& panel) const;

    /** One of the compiled-in icons (64 x 64). */
    juce::Image drawIcon (const juce::String& name) const;
    static juce::StringArray iconNames();

private:
    juce::Image drawRecord (const ImageEntry& entry) const;
    juce::Image drawBackground (const Panel& panel) const;
    juce::Image drawKnobStrip (const ImageEntry& entry) const;
    juce::Image drawFaderStrip (const ImageEntry& entry) const;
    juce::Image drawNeedleMeter (const ImageEntry& entry) const;
    juce::Image drawLampStrip (const ImageEntry& entry) const;
    juce::Image drawLedBar (const ImageEntry& entry) const;
    juce::Image drawToggle (const ImageEntry& entry) const;
    juce::Image drawButtons (const ImageEntry& entry) const;
    juce::Image drawSelector (const ImageEntry& entry) const;
    juce::Image drawPicture (const ImageEntry& entry) const;

    const Description& description;
    const Fonts& fonts;
    mutable std::map<juce::String, juce::Image> drawn; // records already drawn, by name
};
} // namespace calderwyn::artwork
