// calderwyn-artwork: draws every record of mixgfx.dat, the compiled-in icons and a contact
// sheet from the description in data/artwork. Headless and deterministic.
//   calderwyn-artwork --description <dir> --fonts <dir> --out <dir> [--only name,name...] [--records <dir>]
#include "Description.h"
#include "Painter.h"

#include <juce_events/juce_events.h>

#include <iostream>

using namespace calderwyn::artwork;

namespace
{
// PNG-encodes an image into memory. The same bytes go into the cache, the record files, the icons
// and the sheets.
juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** The frames a contact sheet shows for a strip: first, middle and last used. */
juce::Array<int> framesToShow (const ImageEntry& entry)
{
    // A single frame shows alone, and a toggle shows both of its frames. Any other strip shows its
    // first, middle and last used frame; for a knob the last used frame is frames - 2. A 65-frame
    // knob gives {0, 31, 63}, and a 64-frame fader gives {0, 31, 63}.
    if (entry.frames == 1)
        return { 0 };
    if (entry.rule == "toggle")
        return { 0, 1 };
    const int last = entry.rule == "knob" ? entry.frames - 2 : entry.frames - 1;
    return { 0, last / 2, last };
}

// Works in two passes: it first places every cell to find the total height, then allocates the
// sheet and draws into the saved cells. Only entries that have an image in `images` get a cell.
juce::Image contactSheet (const Description& description, const std::map<juce::String, juce::Image>& images,
                          const Fonts& fonts)
{
    const int width = 2400, margin = 16;
    const int panelW = 249, panelH = 649, labelH = 54;
    const int cellW = 296, cellH = 250;
    // Lay out first to know the height.
    struct Place
    {
        const ImageEntry* entry;
        juce::Rectangle<int> cell;
    };
    std::vector<Place> places;
    // Rows begin 40 pixels below the margin, which leaves room for the 30-pixel title line.
    int x = margin, y = margin + 40, rowH = 0;
    auto place = [&] (const ImageEntry& entry, int w, int h)
    {
        // A cell that would cross the right margin wraps to a new row. The row moves down by the
        // tallest cell in the previous row.
        if (x + w > width - margin)
        {
            x = margin;
            y += rowH + margin;
            rowH = 0;
        }
        places.push_back ({ &entry, { x, y, w, h } });
        x += w + margin;
        rowH = juce::jmax (rowH, h);
    };
    // Kinds are laid out in this fixed order, and entries of any other kind are left off the
    // sheet.
    for (auto& kind : { "background", "knob", "meter", "toggle", "switch3", "hotspot", "picture" })
    {
        for (auto& entry : description.images)
            if (entry.kind == kind && images.count (entry.name) != 0)
            {
                if (entry.kind == "background")
                    place (entry, panelW, panelH + labelH);
                else if (entry.kind == "picture")
                    place (entry, 180, 100 + labelH);
                else
                    place (entry, cellW, cellH);
            }
        // Setting x to the full width makes the next `place` call wrap.
        x = width; // each kind starts a new row
    }
    // The height ends one margin below the tallest cell of the last row.
    const int height = y + rowH + margin;

    juce::Image sheet (juce::Image::RGB, width, height, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff1e1f22));
    g.setColour (juce::Colour (0xffe6e6e6));
    g.setFont (fonts.make (22.0f));
    g.drawText ("Calderwyn artwork: " + juce::String ((int) images.size()) + " records", margin, margin, width, 30,
                juce::Justification::centredLeft);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    for (auto& p : places)
    {
        const auto& entry = *p.entry;
        const auto& image = images.at (entry.name);
        auto cell = p.cell;
        g.setColour (juce::Colour (0xff2a2b2f));
        g.fillRect (cell);
        // The bottom `labelH` pixels hold the text, and the rest, inset by 4, holds the frames.
        auto label = cell.removeFromBottom (labelH);
        auto art = cell.reduced (4);
        const auto shown = framesToShow (entry);
        // The frames split the art width equally. A 296-wide cell leaves 288, so three frames get
        // 96 each.
        const int each = art.getWidth() / shown.size();
        for (int k = 0; k < shown.size(); ++k)
        {
            // Frame k sits k * height pixels down the strip. `main` checks the strip's size before
            // it stores the image here.
            auto frame = image.getClippedImage ({ 0, shown[k] * entry.height, entry.width, entry.height });
            auto slot = art.withX (art.getX() + k * each).withWidth (each).reduced (3);
            // A frame smaller than its slot stays at native size; a larger one shrinks to fit.
            g.drawImage (frame, slot.toFloat(),
                         juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        }
        // Counts 4 bytes per pixel for the whole strip, using 64-bit arithmetic. A 100 x 6400
        // strip gives 2,560,000 bytes, shown as 2.44 MB.
        const auto decoded = (juce::int64) image.getWidth() * image.getHeight() * 4;
        g.setColour (juce::Colour (0xffe6e6e6));
        g.setFont (fonts.make (13.0f));
        g.drawText (entry.name, label.removeFromTop (18).reduced (4, 0), juce::Justification::centredLeft, true);
        g.setColour (juce::Colour (0xffa0a4aa));
        g.setFont (fonts.make (11.0f, true));
        g.drawText (juce::String (entry.width) + " x " + juce::String (entry.height) + ", "
                        + juce::String (entry.frames) + (entry.frames == 1 ? " frame" : " frames"),
                    label.removeFromTop (16).reduced (4, 0), juce::Justification::centredLeft, true);
        g.drawText ("decoded " + juce::String ((double) decoded / (1024.0 * 1024.0), 2) + " MB",
                    label.removeFromTop (16).reduced (4, 0), juce::Justification::centredLeft, true);
    }
    return sheet;
}

// Leaves a file untouched, and returns true, when it already holds the same bytes. Equal size is
// checked first, so the old file is only read when the contents could match.
bool writeFile (const juce::File& file, const juce::MemoryBlock& data)
{
    if (file.existsAsFile() && file.getSize() == (juce::int64) data.getSize())
    {
        juce::MemoryBlock old;
        if (file.loadFileAsData (old) && old == data)
            return true;
    }
    return file.replaceWithData (data.getData(), data.getSize());
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    // Returns the argument after the first occurrence of the flag. It returns an empty string if
    // the flag is missing or is the last argument.
    auto option = [&args] (const juce::String& name)
    {
        const int at = args.indexOf (name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : juce::String();
    };
    const auto descriptionDir = option ("--description"), fontsDir = option ("--fonts"), outDir = option ("--out");
    // Usage errors exit with 2, and failures while loading or writing exit with 1.
    if (descriptionDir.isEmpty() || fontsDir.isEmpty() || outDir.isEmpty())
    {
        std::cerr << "usage: calderwyn-artwork --description <dir> --fonts <dir> --out <dir> [--only a,b] [--records "
                     "<dir>]\n";
        return 2;
    }

    Description description;
    juce::String error;
    if (! loadDescription (juce::File (descriptionDir), description, error))
    {
        std::cerr << "calderwyn-artwork: " << error << "\n";
        return 1;
    }

    Fonts fonts;
    // An unreadable font file gives nullptr. Only the medium cut is required, so the regular and
    // light cuts may be null.
    auto loadFont = [&fontsDir] (const char* relative) -> juce::Typeface::Ptr
    {
        juce::MemoryBlock data;
        if (! juce::File (fontsDir).getChildFile (relative).loadFileAsData (data))
            return nullptr;
        return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    };
    fonts.medium = loadFont ("500Medium/Montserrat_500Medium.ttf");
    fonts.regular = loadFont ("400Regular/Montserrat_400Regular.ttf");
    fonts.light = loadFont ("300Light/Montserrat_300Light.ttf");
    if (fonts.medium == nullptr)
    {
        std::cerr << "calderwyn-artwork: no Montserrat in " << fontsDir << " (run scripts/deps)\n";
        return 1;
    }

    // An empty list means every record. A non-empty list also skips the icons and the contact
    // sheet further down.
    const auto only = juce::StringArray::fromTokens (option ("--only"), ",", {});
    juce::File out (outDir);
    out.createDirectory();
    juce::File records (option ("--records"));
    // The records folder is only created, and only written to, when `--records` is given.
    if (option ("--records").isNotEmpty())
        records.createDirectory();

    Painter painter (description, fonts);
    // The cache holds, for each record in description order, its name as NUL-terminated UTF-8,
    // then a 64-bit size, then the PNG bytes.
    juce::MemoryOutputStream cache;
    std::map<juce::String, juce::Image> drawn;
    for (auto& entry : description.images)
    {
        if (! only.isEmpty() && ! only.contains (entry.name))
            continue;
        auto image = painter.draw (entry);
        // A strip must be `width` wide and `height * frames` tall. A mismatch stops the run before
        // mixgfx.dat is written.
        if (image.getWidth() != entry.width || image.getHeight() != entry.height * entry.frames)
        {
            std::cerr << "calderwyn-artwork: images.txt:" << entry.line << ": " << entry.name << " came out "
                      << image.getWidth() << " x " << image.getHeight() << "\n";
            return 1;
        }
        const auto png = encodePng (image);
        cache.write (entry.name.toRawUTF8(), entry.name.getNumBytesAsUTF8() + 1);
        cache.writeInt64 ((juce::int64) png.getSize());
        cache.write (png.getData(), png.getSize());
        if (option ("--records").isNotEmpty())
            writeFile (records.getChildFile (entry.name), png);
        // Kept so the contact sheet can show the drawn images.
        drawn[entry.name] = image;
    }
    // With `--only`, mixgfx.dat holds only the selected records.
    if (! writeFile (out.getChildFile ("mixgfx.dat"), cache.getMemoryBlock()))
    {
        std::cerr << "calderwyn-artwork: cannot write " << out.getChildFile ("mixgfx.dat").getFullPathName() << "\n";
        return 1;
    }

    // Review: the named panels dressed with their controls at rest, side by side at scale 1.
    const auto review = juce::StringArray::fromTokens (option ("--review"), ",", {});
    if (! review.isEmpty())
    {
        const int pw = 249, ph = 649;
        // Each panel named in `--review` gets a 249 x 649 slot. A name with no matching panel
        // leaves its slot at the cleared colour.
        juce::Image rack (juce::Image::RGB, pw * review.size(), ph, true);
        juce::Graphics g (rack);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        for (int i = 0; i < review.size(); ++i)
            if (auto* panel = description.findPanel (review[i]))
                g.drawImage (painter.drawDressedPanel (*panel), { (float) (i * pw), 0.0f, (float) pw, (float) ph });
        writeFile (out.getChildFile ("review-rack.png"), encodePng (rack));
        // The first named panel is also written alone, at the size `drawDressedPanel` returns.
        if (auto* panel = description.findPanel (review[0]))
            writeFile (out.getChildFile ("review-panel.png"), encodePng (painter.drawDressedPanel (*panel)));
    }

    if (only.isEmpty())
    {
        auto icons = out.getChildFile ("icons");
        icons.createDirectory();
        // Icons are written under the icons folder using their names from `iconNames`, with
        // nothing added to the name.
        for (auto& name : Painter::iconNames())
            writeFile (icons.getChildFile (name), encodePng (painter.drawIcon (name)));
        writeFile (out.getChildFile ("contact-sheet.png"), encodePng (contactSheet (description, drawn, fonts)));
    }
    // Reports how many records were drawn and the total size of the mixgfx.dat data.
    std::cout << "calderwyn-artwork: " << drawn.size() << " records, " << cache.getDataSize() << " bytes\n";
    return 0;
}
