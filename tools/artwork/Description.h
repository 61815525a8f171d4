#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

namespace calderwyn::artwork
{
/** Drawing hints: "key=value" pairs; a value runs on (spaces included) until the next key. */
struct Hints
{
    std::map<juce::String, juce::String> values;

    juce::String get (const juce::String& key, const juce::String& fallback = {}) const;
    juce::Colour colour (const juce::String& key, juce::Colour fallback) const;
    juce::StringArray list (const juce::String& key) const; // comma-separated
    static Hints parse (const juce::String& text);
};

/** One record of mixgfx.dat as images.txt describes it. */
struct ImageEntry
{
    juce::String name, kind, rule, family;
    juce::StringArray modules;
    int width = 0, height = 0, frames = 0; // one frame; the strip is frames x height tall
    Hints hints;
    int line = 0;
};

/** One widget of a module layout, in layout units. */
struct Control
{
    juce::String widget, id, image, legend;
    juce::Rectangle<float> bounds;
    std::map<juce::String, juce::String> extra; // frames, stepped, hotspots, labels, ...
};

/** One background as panels.txt describes it. */
struct Panel
{
    juce::String background, title, subtitle, family, finish;
    juce::StringArray modules;
    juce::Colour colour, accent;
    std::vector<Control> controls;
    int line = 0;
};

struct Description
{
    int scale = 2;
    std::vector<ImageEntry> images;
    std::vector<Panel> panels;

    const ImageEntry* findImage (const juce::String& name) const;
    const Panel* findPanel (const juce::String& background) const;
};

/** Parse images.txt / panels.txt. On failure returns false and error reads "<file>:<line>: why". */
bool parseImages (const juce::String& text, const juce::String& fileName, Description& into, juce::String& error);
bool parsePanels (const juce::String& text, const juce::String& fileName, Description& into, juce::String& error);

/** Both files from a folder. */
bool loadDescription (const juce::File& folder, Description& into, juce::String& error);

/** Frame index a widget shows for proportion p (knob rules) or level (meter rules). */
int frameForRule (const juce::String& rule, int frames, float proportionOrLevel);
} // namespace calderwyn::artwork
