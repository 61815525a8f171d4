/*
 * Reads the two plain-text files that describe the artwork. readSections turns "[name]" blocks of
 * "key = value" lines into Sections, checking for unknown, doubled and missing keys. parseImages
 * and parsePanels turn those Sections into ImageEntry and Panel records and append them to the
 * Description they are given. Every check stops at the first problem: it fills error with
 * "file:line: reason" and returns false. The images file is read before the panels file. Hints
 * holds the free-form drawing hints of an image, and frameForRule maps a knob proportion or meter
 * level onto one frame of a strip.
 */
#include "Description.h"

#include <cmath>
#include <set>

namespace calderwyn::artwork
{
// Returns fallback, an empty string by default, only when the key was never given; a key written
// with an empty value such as "style=" returns that empty value instead.
juce::String Hints::get (const juce::String& key, const juce::String& fallback) const
{
    auto it = values.find (key);
    return it == values.end() ? fallback : it->second;
}

// Only a value starting with '#' counts: the rest is read as hex and the alpha forced opaque, so
// "#ff8000" gives 0xffff8000. Any other text, and a missing key, return fallback.
juce::Colour Hints::colour (const juce::String& key, juce::Colour fallback) const
{
    auto text = get (key);
    return text.startsWith ("#") ? juce::Colour (0xff000000 | (juce::uint32) text.substring (1).getHexValue32())
                                 : fallback;
}

// Splits on commas only, so spaces around items are kept as written; a missing key gives an empty
// array.
juce::StringArray Hints::list (const juce::String& key) const
{
    return juce::StringArray::fromTokens (get (key), ",", {});
}

// A token holding '=' starts a new key, replacing any earlier value of that key. A token without
// one is appended, after a space, to the current key, so "style=round label=LOW CUT" gives a label
// of "LOW CUT". Words before the first key are dropped, and any later word containing '=' always
// starts a new key rather than continuing a value.
Hints Hints::parse (const juce::String& text)
{
    Hints hints;
    juce::String key;
    for (auto& token : juce::StringArray::fromTokens (text, " ", {}))
    {
        // Empty tokens are skipped so that they add no stray spaces to a value.
        if (token.isEmpty())
            continue;
        if (token.containsChar ('='))
        {
            key = token.upToFirstOccurrenceOf ("=", false, false);
            hints.values[key] = token.fromFirstOccurrenceOf ("=", false, false);
        }
        else if (key.isNotEmpty())
        {
            hints.values[key] << " " << token;
        }
    }
    return hints;
}

// Linear search returning the first record of that name, or nullptr; readSections rejects a
// section name given twice, so names are unique within one images file.
const ImageEntry* Description::findImage (const juce::String& name) const
{
    for (auto& image : images)
        if (image.name == name)
            return &image;
    return nullptr;
}

// Looks a panel up by the background image name that heads its section in panels.txt; nullptr when
// no panel describes that background.
const Panel* Description::findPanel (const juce::String& background) const
{
    for (auto& panel : panels)
        if (panel.background == background)
            return &panel;
    return nullptr;
}

namespace
{
    // Sets ok only for '#' followed by exactly six hex digits. The colour is computed either way,
    // so callers check ok before using it.
    juce::Colour parseColour (const juce::String& text, bool& ok)
    {
        ok = text.length() == 7 && text.startsWith ("#") && text.substring (1).containsOnly ("0123456789abcdefABCDEF");
        return juce::Colour (0xff000000 | (juce::uint32) text.substring (1).getHexValue32());
    }

    /** Sections "[name]" of "key = value" lines; '#' starts a comment line. */
    struct Section
    {
        juce::String name;
        // The 1-based line of the "[name]" header, used for errors about keys the section lacks.
        int line = 0;
        // Key, then value and its 1-based source line, in file order; a vector because repeatable
        // keys such as control occur many times and are later read back in order.
        std::vector<std::pair<juce::String, std::pair<juce::String, int>>> entries;
    };

    // Makes one pass over the lines, then checks that each section has every key in keys except
    // the repeatable ones. Lines before the first section go to header, which accepts a single
    // "scale" and nothing else. Each line is split at its first '=' and both sides trimmed, so "a
    // = b = c" gives key "a" and value "b = c". A required key given with an empty value still
    // counts as present.
    bool readSections (const juce::String& text, const juce::String& fileName, const juce::StringArray& keys,
                       const juce::StringArray& repeatable, std::vector<Section>& sections,
                       std::map<juce::String, juce::String>& header, juce::String& error)
    {
        auto lines = juce::StringArray::fromLines (text);
        std::set<juce::String> names;
        for (int i = 0; i < lines.size(); ++i)
        {
            const auto line = lines[i].trim();
            const auto where = fileName + ":" + juce::String (i + 1) + ": ";
            if (line.isEmpty() || line.startsWith ("#"))
                continue;
            if (line.startsWith ("["))
            {
                // At least one character is needed between the brackets: "[]" is only two long and
                // is rejected.
                if (! line.endsWith ("]") || line.length() < 3)
                    return (error = where + "a section name is written [name]"), false;
                Section section;
                section.name = line.substring (1, line.length() - 1);
                section.line = i + 1;
                // The set only catches duplicate names; sections keeps them in file order.
                if (! names.insert (section.name).second)
                    return (error = where + "\"" + section.name + "\" is described twice"), false;
                sections.push_back (section);
                continue;
            }
            if (! line.containsChar ('='))
                return (error = where + "expected key = value"), false;
            const auto key = line.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();
            if (sections.empty())
            {
                if (key != "scale" || header.count (key) != 0)
                    return (error = where + "unknown key \"" + key + "\" before the first entry"), false;
                header[key] = value;
                continue;
            }
            if (! keys.contains (key))
                return (error = where + "unknown key \"" + key + "\""), false;
            // A key line always belongs to the most recent section header.
            auto& section = sections.back();
            // Repeatable keys skip the duplicate test and may appear any number of times,
            // including none.
            if (! repeatable.contains (key))
                for (auto& entry : section.entries)
                    if (entry.first == key)
                        return (error = where + "\"" + key + "\" given twice"), false;
            section.entries.push_back ({ key, { value, i + 1 } });
        }
        // The error names the section header's line, since a missing key has no line of its own.
        for (auto& section : sections)
        {
            for (auto& key : keys)
            {
                bool found = false;
                for (auto& entry : section.entries)
                    found = found || entry.first == key;
                if (! found && ! repeatable.contains (key))
                    return (error = fileName + ":" + juce::String (section.line) + ": \"" + section.name
                                + "\" has no \"" + key + "\""),
                           false;
            }
        }
        return true;
    }

    // First value of key, or empty when absent; repeatable keys are read by walking entries
    // directly instead.
    juce::String valueOf (const Section& section, const juce::String& key)
    {
        for (auto& entry : section.entries)
            if (entry.first == key)
                return entry.second.first;
        return {};
    }

    // Falls back to the section's header line so that errors about an absent key still name a
    // line.
    int lineOf (const Section& section, const juce::String& key)
    {
        for (auto& entry : section.entries)
            if (entry.first == key)
                return entry.second.second;
        return section.line;
    }
} // namespace

// Appends one ImageEntry per section. A "scale" in the header overwrites into.scale; without one,
// into keeps the value it already held, which must still lie in 1 to 4.
bool parseImages (const juce::String& text, const juce::String& fileName, Description& into, juce::String& error)
{
    static const juce::StringArray kinds { "background", "knob", "toggle", "switch3", "hotspot", "meter", "picture" };
    static const juce::StringArray rules { "still",   "knob",   "knob-stepped", "vu",
                                           "vu-leds", "toggle", "switch3",      "hotspot" };
    std::vector<Section> sections;
    std::map<juce::String, juce::String> header;
    if (! readSections (text, fileName, { "kind", "size", "frames", "rule", "family", "modules", "hints" }, {},
                        sections, header, error))
        return false;
    if (header.count ("scale") != 0)
        into.scale = header["scale"].getIntValue();
    if (into.scale < 1 || into.scale > 4)
        return (error = fileName + ": scale must be 1 to 4"), false;

    for (auto& section : sections)
    {
        ImageEntry entry;
        entry.name = section.name;
        entry.line = section.line;
        entry.kind = valueOf (section, "kind");
        entry.rule = valueOf (section, "rule");
        entry.family = valueOf (section, "family");
        // modules is a comma list; trim() strips spaces around each name, so "a, b" gives "a" and
        // "b".
        entry.modules = juce::StringArray::fromTokens (valueOf (section, "modules"), ",", {});
        entry.modules.trim();
        entry.hints = Hints::parse (valueOf (section, "hints"));
        const auto size = valueOf (section, "size");
        // "64x48" gives 64 and 48. Without an 'x' the whole text becomes the width and the height
        // reads 0, which the size check below rejects.
        entry.width = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
        entry.height = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();
        entry.frames = valueOf (section, "frames").getIntValue();
        // Error prefix pointing at the key's own line, or at the section header when the key is
        // absent.
        auto where = [&] (const char* key) { return fileName + ":" + juce::String (lineOf (section, key)) + ": "; };
        if (! kinds.contains (entry.kind))
            return (error = where ("kind") + "unknown kind \"" + entry.kind + "\""), false;
        if (! rules.contains (entry.rule))
            return (error = where ("rule") + "unknown rule \"" + entry.rule + "\""), false;
        if (entry.width < 1 || entry.height < 1 || entry.width > 4096 || entry.height > 4096)
            return (error = where ("size") + "size must be WxH, 1 to 4096 pixels"), false;
        // The product is taken in 64 bits before the limit. For example, 128 frames of 128 pixels
        // make exactly 16384 and pass, while 129 frames fail.
        if (entry.frames < 1 || (juce::int64) entry.frames * entry.height > 16384)
            return (error = where ("frames") + "frames must be at least 1 and the strip at most 16384 pixels tall"),
                   false;
        into.images.push_back (entry);
    }
    return true;
}

// Panels take no header keys at all. control is repeatable and therefore optional; every other
// listed key is required exactly once, although title and subtitle may be empty.
bool parsePanels (const juce::String& text, const juce::String& fileName, Description& into, juce::String& error)
{
    std::vector<Section> sections;
    std::map<juce::String, juce::String> header;
    if (! readSections (text, fileName,
                        { "modules", "title", "subtitle", "family", "finish", "colour", "accent", "control" },
                        { "control" }, sections, header, error))
        return false;
    if (! header.empty())
        return (error = fileName + ": unknown key before the first entry"), false;

    static const juce::StringArray widgets { "knob", "vu", "toggle", "switch3", "hotspot" };
    static const juce::StringArray finishes { "steel", "brushed", "enamel", "powder", "tape", "smoked" };
    for (auto& section : sections)
    {
        Panel panel;
        panel.background = section.name;
        panel.line = section.line;
        panel.modules = juce::StringArray::fromTokens (valueOf (section, "modules"), ",", {});
        panel.modules.trim();
        panel.title = valueOf (section, "title");
        panel.subtitle = valueOf (section, "subtitle");
        panel.family = valueOf (section, "family");
        panel.finish = valueOf (section, "finish");
        bool ok1 = false, ok2 = false;
        panel.colour = parseColour (valueOf (section, "colour"), ok1);
        panel.accent = parseColour (valueOf (section, "accent"), ok2);
        // Names the colour line when colour is bad, even if accent is bad too, and otherwise the
        // accent line.
        if (! ok1 || ! ok2)
            return (error = fileName + ":" + juce::String (lineOf (section, ok1 ? "accent" : "colour"))
                        + ": colours are written #rrggbb"),
                   false;
        if (! finishes.contains (panel.finish))
            return (error = fileName + ":" + juce::String (lineOf (section, "finish")) + ": unknown finish \""
                        + panel.finish + "\""),
                   false;
        // Controls are appended in file order, and that order later decides drawing and legend
        // order.
        for (auto& entry : section.entries)
        {
            if (entry.first != "control")
                continue;
            const auto where = fileName + ":" + juce::String (entry.second.second) + ": ";
            const auto line = entry.second.first;
            // A control line reads "<widget> <id> <x> <y> <w> <h> <image> [key=value]... |
            // <legend>", e.g. "knob drive 20 40 56 56 bigknob labels=0,5,10 | DRIVE". Only the
            // part before the first '|' is split into fields, on spaces.
            auto fields = juce::StringArray::fromTokens (line.upToFirstOccurrenceOf ("|", false, false), " ", {});
            fields.removeEmptyStrings();
            if (! line.containsChar ('|') || fields.size() < 7 || ! widgets.contains (fields[0]))
                return (error = where + "control = <widget> <id> <x> <y> <w> <h> <image> [key=value]... | <legend>"),
                       false;
            Control control;
            control.widget = fields[0];
            control.id = fields[1];
            // Only the character set of the four bounds is checked here; getFloatValue then reads
            // the number.
            for (int i = 2; i < 6; ++i)
                if (! fields[i].containsOnly ("0123456789.-"))
                    return (error = where + "\"" + fields[i] + "\" is not a number"), false;
            control.bounds = { fields[2].getFloatValue(), fields[3].getFloatValue(), fields[4].getFloatValue(),
                               fields[5].getFloatValue() };
            control.image = fields[6];
            // Fields after the image become extra entries split at their first '='; a later
            // duplicate key overwrites an earlier one.
            for (int i = 7; i < fields.size(); ++i)
            {
                if (! fields[i].containsChar ('='))
                    return (error = where + "\"" + fields[i] + "\" is not key=value"), false;
                control.extra[fields[i].upToFirstOccurrenceOf ("=", false, false)] =
                    fields[i].fromFirstOccurrenceOf ("=", false, false);
            }
            // The legend is everything after the first '|', trimmed, so it may hold spaces.
            control.legend = line.fromFirstOccurrenceOf ("|", false, false).trim();
            panel.controls.push_back (control);
        }
        into.panels.push_back (panel);
    }
    return true;
}

// Fails unless both files exist. parsePanels runs only once parseImages has succeeded, and error
// names each file by its bare name.
bool loadDescription (const juce::File& folder, Description& into, juce::String& error)
{
    auto images = folder.getChildFile ("images.txt"), panels = folder.getChildFile ("panels.txt");
    if (! images.existsAsFile() || ! panels.existsAsFile())
        return (error = folder.getFullPathName() + ": images.txt and panels.txt are needed"), false;
    return parseImages (images.loadFileAsString(), "images.txt", into, error)
        && parsePanels (panels.loadFileAsString(), "panels.txt", into, error);
}

int frameForRule (const juce::String& rule, int frames, float p)
{
    p = juce::jlimit (0.0f, 1.0f, p);
    int index = 0;
    if (rule == "knob")
        index = (int) std::nearbyint ((float) (frames - 2) * p);
    else if (rule == "knob-stepped" || rule == "vu")
        index = (int) std::nearbyint ((float) (frames - 1) * p);
    else if (rule == "vu-leds")
        index = (int) std::nearbyint ((float) frames * p);
    return juce::jlimit (0, juce::jmax (0, frames - 1), index);
}
} // namespace calderwyn::artwork
