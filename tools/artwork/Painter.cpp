/*
 * Renders the artwork a Description lists. Each image record becomes one ARGB strip of equal
 * frames stacked top to bottom, chosen in drawRecord by kind and style hint. draw caches each
 * strip by record name, so a strip used by several panels is painted once. Backgrounds are built
 * in layers and then lettered through a LegendLayout, which places scale numbers and control names
 * so they avoid controls and each other; it tries three arrangements and keeps the cheapest. Panel
 * coordinates are layout units times the description's scale. Image records use their own pixel
 * size.
 */
#include "Painter.h"

#include <cmath>

namespace calderwyn::artwork
{
using juce::Colour;
namespace Colours = juce::Colours;
using juce::Image;
using juce::Path;
using juce::Point;
using juce::Rectangle;

// Uses the light typeface only when asked for and present, else medium, else the default font;
// every size gets the same slight extra kerning.
juce::Font Fonts::make (float height, bool lightCut) const
{
    auto typeface = lightCut && light != nullptr ? light : medium;
    juce::Font font = typeface != nullptr ? juce::Font (typeface) : juce::Font();
    font.setHeight (height);
    font.setExtraKerningFactor (0.05f);
    return font;
}

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    // Seeds each random generator from a 64-bit hash of a name, so a panel drawn again from the
    // same name gets the same texture, blobs and screw angles.
    juce::int64 seedFor (const juce::String& name)
    {
        return name.hashCode64();
    }

    Rectangle<float> circle (Point<float> c, float r)
    {
        return { c.x - r, c.y - r, 2.0f * r, 2.0f * r };
    }

    // Screen y grows downwards, so angle 0 points up and π/2 points right: polar(c, 10, π/2) is c
    // + (10, 0).
    Point<float> polar (Point<float> c, float r, float angle) // angle 0 = up, clockwise
    {
        return { c.x + r * std::sin (angle), c.y - r * std::cos (angle) };
    }

    // Perceived brightness above 0.55 counts as light; inkFor then picks near-black ink on light
    // grounds and near-white on dark ones.
    bool isLight (Colour c)
    {
        return c.getPerceivedBrightness() > 0.55f;
    }

    Colour inkFor (Colour ground)
    {
        return isLight (ground) ? Colour (0xff1b1a18) : Colour (0xffeeeae2);
    }

    /** Lightness noise over the whole image: the finish's texture. */
    void applyTexture (Image& image, const juce::String& finish, juce::int64 seed)
    {
        const int w = image.getWidth(), h = image.getHeight();
        juce::Random rng (seed);
        // One factor per pixel, stored row by row. Each colour channel is later multiplied by 1 +
        // noise, so 0.05 turns a red of 200 into 210.
        std::vector<float> noise ((size_t) (w * h), 0.0f);
        // brushed and tape start from full-range noise, which the blur below scales down to a few
        // percent. The others draw their final amplitude directly: steel puts ±4% on about one
        // pixel in ten and ±0.8% on the rest, powder ±3.5% on three in ten, and any other finish
        // ±0.8%.
        const bool brushed = finish == "brushed" || finish == "tape";
        for (auto& n : noise)
        {
            if (brushed)
                n = rng.nextFloat() * 2.0f - 1.0f;
            else if (finish == "steel")
                n = (rng.nextFloat() < 0.10f ? 0.04f : 0.008f) * (rng.nextFloat() * 2.0f - 1.0f);
            else if (finish == "powder")
                n = (rng.nextFloat() < 0.30f ? 0.035f : 0.006f) * (rng.nextFloat() * 2.0f - 1.0f);
            else
                n = 0.008f * (rng.nextFloat() * 2.0f - 1.0f);
        }
        if (brushed)
        {
            // 1 x 9 box blur along the grain, then lines of random lightness: the brush marks.
            std::vector<float> row ((size_t) w);
            // The tape finish gets a smaller amount, so its grain is fainter than brushed metal.
            const float amount = finish == "tape" ? 0.05f : 0.08f;
            for (int y = 0; y < h; ++y)
            {
                // One offset of up to ±0.02 per row, shared by all of that row's pixels: this is
                // what draws the streaks.
                const float line = (rng.nextFloat() * 2.0f - 1.0f) * 0.02f;
                // The blur reads from noise and writes to row, then copies the row back, so every
                // tap sees unblurred values; the clamp repeats the end pixels at the image edges.
                for (int x = 0; x < w; ++x)
                {
                    float sum = 0.0f;
                    for (int k = -4; k <= 4; ++k)
                        sum += noise[(size_t) (y * w + juce::jlimit (0, w - 1, x + k))];
                    // The averaged noise stays within ±1, so brushed metal varies by at most ±8%
                    // before the row offset is added.
                    row[(size_t) x] = sum / 9.0f * amount + line;
                }
                std::copy (row.begin(), row.end(), noise.begin() + y * w);
            }
        }
        // Writes pixels directly; drawBackground closes its first Graphics before calling this, so
        // no drawing context is open on the image.
        juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                auto c = data.getPixelColour (x, y);
                const float f = 1.0f + noise[(size_t) (y * w + x)];
                // Each colour channel is scaled, rounded and clamped to 0..255; alpha is kept, so
                // a smoked panel's translucency survives the texture.
                auto channel = [f] (juce::uint8 v)
                { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v * f)); };
                data.setPixelColour (
                    x, y, Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha()));
            }
    }

    /** Lit edge on top and left, shaded edge at the bottom and right. */
    void bevel (juce::Graphics& g, Rectangle<float> r, float width, float light, float dark, bool recessed = false)
    {
        // Draws int(width) rings, each one pixel inside the last, with alpha fading linearly.
        // Width 4 gives 1, 0.75, 0.5 and 0.25 of the set strength, while width 1.5 draws a single
        // ring.
        for (int i = 0; i < (int) width; ++i)
        {
            const float fade = 1.0f - (float) i / width;
            // When recessed, top and left get black at alpha light × 0.6 and bottom and right get
            // white at alpha dark × 0.5, so the area looks sunk instead of raised.
            const auto lit = Colours::white.withAlpha ((recessed ? dark * 0.5f : light) * fade);
            const auto shade = Colours::black.withAlpha ((recessed ? light * 0.6f : dark) * fade);
            const auto in = r.reduced ((float) i);
            g.setColour (recessed ? shade : lit);
            g.fillRect (in.getX(), in.getY(), in.getWidth(), 1.0f);
            g.fillRect (in.getX(), in.getY(), 1.0f, in.getHeight());
            g.setColour (recessed ? lit : shade);
            g.fillRect (in.getX(), in.getBottom() - 1.0f, in.getWidth(), 1.0f);
            g.fillRect (in.getRight() - 1.0f, in.getY(), 1.0f, in.getHeight());
        }
    }

    /** A font of the wanted height, smaller where the widest of the texts would not fit a width. */
    juce::Font fittedFont (const Fonts& fonts, float height, const juce::StringArray& texts, float width)
    {
        // Assumes text width grows in proportion to height. At height 10, a widest text of 120
        // against a width of 84 gives height 7. The same size serves every text, so a row of
        // labels stays uniform.
        auto font = fonts.make (height);
        float widest = 0.0f;
        for (auto& text : texts)
            widest = juce::jmax (widest, font.getStringWidthFloat (text));
        return widest > width ? fonts.make (height * width / widest) : font;
    }

    /** Engraved or printed lettering: a light copy below on light grounds, a dark copy above on dark ones. */
    void letter (juce::Graphics& g, const juce::Font& font, const juce::String& text, Rectangle<float> r,
                 juce::Justification just, Colour ink, bool engraved = true)
    {
        g.setFont (font);
        if (engraved)
        {
            // Dark ink gets a white copy one pixel below and light ink a black copy one pixel
            // above, so the lettering looks cut in either way; with engraved false only the ink is
            // drawn.
            const bool darkInk = ! isLight (ink);
            g.setColour (darkInk ? Colours::white.withAlpha (0.35f) : Colours::black.withAlpha (0.55f));
            g.drawText (text, r.translated (0.0f, darkInk ? 1.0f : -1.0f), just, false);
        }
        g.setColour (ink);
        g.drawText (text, r, just, false);
    }

    // Draws an offset shadow, a radially shaded head, a dark slot across the centre at angle and a
    // thin light line just under the slot; angle 0 gives an upright slot because polar measures
    // from straight up.
    void screw (juce::Graphics& g, Point<float> c, float r, float angle)
    {
        g.setColour (Colours::black.withAlpha (0.45f));
        g.fillEllipse (circle (c.translated (0.5f, 0.8f), r * 1.18f));
        juce::ColourGradient head (Colour (0xffeeeeec), c.x - r * 0.45f, c.y - r * 0.55f, Colour (0xff55575a),
                                   c.x + r * 0.9f, c.y + r * 0.9f, true);
        g.setGradientFill (head);
        g.fillEllipse (circle (c, r));
        g.setColour (Colours::black.withAlpha (0.55f));
        g.drawEllipse (circle (c, r), 0.8f);
        const auto a = polar (c, r * 0.78f, angle), b = polar (c, r * 0.78f, angle + pi);
        g.setColour (Colour (0xff26272a));
        g.drawLine ({ a, b }, r * 0.3f);
        g.setColour (Colours::white.withAlpha (0.35f));
        g.drawLine ({ a.translated (0.0f, r * 0.17f), b.translated (0.0f, r * 0.17f) }, r * 0.07f);
    }

    // Radial gradient from colour at alpha in the centre to fully transparent at radius r, filled
    // over the whole circle.
    void glow (juce::Graphics& g, Point<float> c, float r, Colour colour, float alpha)
    {
        juce::ColourGradient halo (colour.withAlpha (alpha), c.x, c.y, colour.withAlpha (0.0f), c.x + r, c.y, true);
        g.setGradientFill (halo);
        g.fillEllipse (circle (c, r));
    }

    /** A metal face lit from the top left: wedges of lightness around the centre (the light does not turn). */
    void spunMetal (juce::Graphics& g, Point<float> c, float r, Colour base)
    {
        // Pie segment angles run clockwise from 12 o'clock. With mid shifted by π/4, shine = 0.5 +
        // 0.5 cos 2·mid peaks at −π/4 and 3π/4, the top-left and bottom-right, and is dimmest at
        // top-right and bottom-left. Nothing here depends on a knob's angle, so the highlight
        // stays put when the face is part of a still layer.
        const int wedges = 96;
        for (int i = 0; i < wedges; ++i)
        {
            const float a0 = 2.0f * pi * (float) i / (float) wedges, a1 = 2.0f * pi * (float) (i + 1) / (float) wedges;
            const float mid = 0.5f * (a0 + a1) + pi / 4.0f;
            const float shine = 0.5f + 0.5f * std::cos (2.0f * mid);
            Path wedge;
            // Each wedge runs 0.01 rad into its neighbour, so no hairline gaps show between the
            // fills.
            wedge.addPieSegment (circle (c, r), a0, a1 + 0.01f, 0.0f);
            g.setColour (base.darker (0.35f).interpolatedWith (base.brighter (0.55f), shine));
            g.fillPath (wedge);
        }
    }

    void dropShadow (juce::Graphics& g, const Path& path, float radius, Point<float> offset, float alpha)
    {
        // DropShadow takes integers: the radius is at least 1 and offsets are rounded, so an
        // offset of 0.4 pixels becomes 0.
        juce::DropShadow (Colours::black.withAlpha (alpha), juce::jmax (1, (int) radius),
                          { (int) std::lround (offset.x), (int) std::lround (offset.y) })
            .drawForPath (g, path);
    }

    // Frame i goes at y = i × h on a strip count × h tall. front() needs at least one frame, which
    // parseImages ensures by requiring frames ≥ 1; every caller makes its frames at the record's
    // width and height.
    Image stack (const std::vector<Image>& frames)
    {
        const int w = frames.front().getWidth(), h = frames.front().getHeight();
        Image strip (Image::ARGB, w, h * (int) frames.size(), true);
        juce::Graphics g (strip);
        for (size_t i = 0; i < frames.size(); ++i)
            g.drawImageAt (frames[i], 0, (int) i * h);
        return strip;
    }

    // Returns new pixels, because a plain juce::Image copy shares its data and drawing on one
    // frame would then mark the still layer and every later frame.
    Image copyOf (const Image& image)
    {
        Image copy (Image::ARGB, image.getWidth(), image.getHeight(), true);
        juce::Graphics g (copy);
        g.drawImageAt (image, 0, 0);
        return copy;
    }

    // Half the knob's travel in radians. A "sweep" hint is in degrees. Stepped knobs otherwise get
    // 15° per step up to 135°, so 5 positions span ±60°. All other knobs get ±135°, a 270° travel.
    float sweepFor (const ImageEntry& entry)
    {
        if (entry.hints.get ("sweep").isNotEmpty())
            return entry.hints.get ("sweep").getFloatValue() * pi / 180.0f;
        if (entry.rule == "knob-stepped")
            return juce::jmin (135.0f, 15.0f * (float) (entry.frames - 1)) * pi / 180.0f;
        return 135.0f * pi / 180.0f;
    }

    /** Angle of the pointer in frame i. */
    float knobAngle (const ImageEntry& entry, int frame)
    {
        const float sweep = sweepFor (entry);
        // Stepped knobs spread their frames evenly from end to end. Continuous knobs reach the end
        // at frame frames − 2 and clamp after it, so the last frame repeats the end angle, which
        // frameForRule's "knob" rule never selects. With 65 frames and ±135°, frame 16 sits at
        // −135 + 270 × 16/63 ≈ −66°.
        float p = 0.0f;
        if (entry.rule == "knob-stepped")
            p = entry.frames > 1 ? (float) frame / (float) (entry.frames - 1) : 0.0f;
        else
            p = entry.frames > 2 ? (float) juce::jmin (frame, entry.frames - 2) / (float) (entry.frames - 2) : 0.0f;
        return -sweep + 2.0f * sweep * p;
    }

    // Scans panels and their controls in order and returns the first control showing the image,
    // optionally only of one widget type; nullptr when none matches.
    const Control* firstUse (const Description& description, const juce::String& image, const juce::String& widget = {})
    {
        for (auto& panel : description.panels)
            for (auto& control : panel.controls)
                if (control.image == image && (widget.isEmpty() || control.widget == widget))
                    return &control;
        return nullptr;
    }

    // Reads "x,y,w,h;x,y,w,h" as integer rectangles, so "0,0,40,20;40,0,40,20" gives two; a piece
    // without exactly four numbers is skipped.
    std::vector<Rectangle<float>> hotspotRects (const juce::String& text)
    {
        std::vector<Rectangle<float>> rects;
        for (auto& piece : juce::StringArray::fromTokens (text, ";", {}))
        {
            auto n = juce::StringArray::fromTokens (piece, ",", {});
            if (n.size() == 4)
                rects.push_back ({ (float) n[0].getIntValue(), (float) n[1].getIntValue(), (float) n[2].getIntValue(),
                                   (float) n[3].getIntValue() });
        }
        return rects;
    }

    // Legend sizes in layout units, which are pixels at editor scale 1: cap heights of the names, the
    // scale numbers and the line along the foot.
    constexpr float nameCap = 9.0f, scaleCap = 7.0f, footCap = 7.0f;

    /** Radius around a knob's centre that its body, ticks and shadow cover. */
    float knobClearance (Rectangle<float> r)
    {
        // 44% of the smaller side plus one unit. A 56 × 56 knob clears 25.64 units from its
        // centre, beyond its ticks, which reach 0.85 of the half side (23.8 units here).
        return juce::jmin (r.getWidth(), r.getHeight()) * 0.5f * 0.88f + 1.0f;
    }

    /** One line of lettering, positioned by the centre of its baseline, in layout units. */
    struct Lettering
    {
        juce::String text;
        Point<float> baseline;
        float cap = 0.0f;
        Colour ink;
        bool engraved = true;
        // −1 until measured() fills it in from the text at cap.
        float width = -1.0f;
        int owner = -1; // the control whose scale this is

        // The box spans cap above the baseline and is centred on baseline.x; descenders fall
        // outside it.
        Rectangle<float> box() const { return { baseline.x - width * 0.5f, baseline.y - cap, width, cap }; }
    };

    /** Places the legends of a panel one by one so that none touches a control, a screw, the edges or
        another legend. */
    class LegendLayout
    {
    public:
        // Measures the outline of "H" at height 100 to get cap height over font height, so a
        // wanted cap of 9 units later becomes a font height of 9 / capRatio.
        explicit LegendLayout (const Fonts& f)
            : fonts (f)
        {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (fonts.make (100.0f), "H", 0.0f, 0.0f);
            Path outline;
            glyphs.createPath (outline);
            capRatio = outline.getBounds().getHeight() / 100.0f;
        }

        float capRatio = 0.7f;
        // Every legend placed so far, in order; drawBackground letters exactly these.
        std::vector<Lettering> placed;

        void keepOut (Rectangle<float> r) { rects.push_back (r); }
        void keepOutCircle (Point<float> c, float radius) { circles.push_back ({ c, radius }); }
        // Screw centres in layout units, matching drawBackground's 8.5 inset on a 248.5 × 649
        // panel (248.5 − 8.5 = 240, 649 − 8.5 = 640.5); radius 6 covers a head of 4.2 and its
        // shadow.
        void addScrews()
        {
            for (auto c : { Point<float> (8.5f, 8.5f), Point<float> (240.0f, 8.5f), Point<float> (8.5f, 640.5f),
                            Point<float> (240.0f, 640.5f) })
                keepOutCircle (c, 6.0f);
        }

        // Width, in layout units, of text whose capitals are cap tall.
        float width (const juce::String& text, float cap) const
        {
            return fonts.make (cap / capRatio).getStringWidthFloat (text);
        }

        /** The cap height at which text fits a width (never larger than wanted). */
        float fit (const juce::String& text, float wanted, float maxWidth) const
        {
            // Width is taken as proportional to size: a wanted cap of 7 for text 240 wide against
            // 206 allowed gives 7 × 206/240 ≈ 6.0.
            const float w = width (text, wanted);
            return w <= maxWidth ? wanted : wanted * maxWidth / w;
        }

        Lettering measured (Lettering l) const
        {
            if (l.width < 0.0f)
                l.width = width (l.text, l.cap);
            return l;
        }

        // Free means three things. The box lies inside x 3 to 245.5 and y 28 to 647.5, below the
        // name plate. Its padded box is clear of every kept-out rectangle and circle. It is clear
        // of every placed legend except those owned by ignoring. The default −2 matches no owner,
        // since owners are −1 or a control index.
        bool isFree (const Lettering& l, int ignoring = -2) const
        {
            const auto box = l.box().expanded (margin);
            if (! Rectangle<float> (3.0f, 28.0f, 242.5f, 619.5f).contains (l.box()))
                return false;
            for (auto& r : rects)
                if (r.intersects (box))
                    return false;
            // A circle blocks when its centre lies closer than radius to the nearest point of the
            // padded box.
            for (auto& [c, radius] : circles)
                if (box.getConstrainedPoint (c).getDistanceFrom (c) < radius)
                    return false;
            for (auto& other : placed)
            {
                // Two names keep further apart than a name and a number, so that neither reads as the other's.
                const float apart = other.engraved && l.engraved ? margin + 2.5f : margin;
                if (other.owner != ignoring && other.box().expanded (apart).intersects (box))
                    return false;
            }
            return true;
        }

        // Adds without any test, so what goes in this way can overlap other legends.
        void place (const Lettering& l) { placed.push_back (measured (l)); }

        bool placeIfFree (const Lettering& l)
        {
            const auto m = measured (l);
            if (! isFree (m))
                return false;
            placed.push_back (m);
            return true;
        }

        /** All or none. */
        bool placeAll (const std::vector<Lettering>& set)
        {
            // Each mark must be free of what is already placed and of the later marks in the set;
            // widths must already be measured, as around() does.
            for (size_t i = 0; i < set.size(); ++i)
            {
                if (! isFree (set[i]))
                    return false;
                for (size_t j = i + 1; j < set.size(); ++j)
                    if (set[i].box().expanded (margin).intersects (set[j].box()))
                        return false;
            }
            placed.insert (placed.end(), set.begin(), set.end());
            return true;
        }

        /** A scale mark just outside a knob's clearance at an angle (0 = up, clockwise). */
        Lettering around (const juce::String& text, Point<float> c, float clearance, float angle, float cap,
                          Colour ink) const
        {
            // d pushes the mark's box, not just its centre, outside the clearance: at the sides
            // (|sin| = 1) it adds half the text width, at top and bottom half the cap. For
            // clearance 25.64, cap 7 and angle 0, the centre sits 25.64 + 1.8 + 0.3 + 3.5 = 31.24
            // above the knob.
            auto l = measured ({ text, {}, cap, ink, false });
            const float d = clearance + margin * 1.5f + 0.3f + std::abs (std::sin (angle)) * l.width * 0.5f
                + std::abs (std::cos (angle)) * cap * 0.5f;
            const auto centre = polar (c, d, angle);
            // The box hangs cap above the baseline, so the baseline goes half a cap below the
            // wanted centre.
            l.baseline = { centre.x, centre.y + cap * 0.5f };
            return l;
        }

        /** A control's name next to its body and scale: on the preferred side where there is room, else
            the other side, smaller only if it must; failing that it takes the place of its own scale marks
            (the name matters more). Returns how far from the ideal the name ended up. */
        int placeName (const juce::String& text, Rectangle<float> body, Colour ink, int owner, bool preferAbove,
                       bool preferLeft)
        {
            // Cost grows with distance from the ideal place. It starts at 0 for the preferred side
            // at full size, adds 1 for each failed size and side, 5 for beside and 10 per removed
            // scale mark. It adds 50 for the smallest sizes and 1000 when forced. drawBackground
            // sums the costs over a panel to choose an arrangement.
            int cost = 0;
            // The left-preferring arrangement first tries the knob's left side at shrinking sizes,
            // over its own scale marks; success costs 10 per mark removed, 0 if none were in the
            // way.
            if (preferLeft)
                for (float cap : { nameCap, nameCap - 0.5f, nameCap - 1.0f, nameCap - 1.5f })
                    if (auto removed = placeOverScale (beside (text, body, cap, ink, true), owner); removed >= 0)
                        return 10 * removed;
            // Above and below in the preferred order at 9, 8.5 and 8 units; each failure adds 1,
            // so success here costs 0 to 5.
            for (float cap : { nameCap, nameCap - 0.5f, nameCap - 1.0f })
            {
                for (bool above : { preferAbove, ! preferAbove })
                {
                    auto l = nameAt (text, body, cap, ink, above, owner);
                    if (placeIfFree (l))
                        return cost;
                    ++cost;
                }
            }
            // Beside the control, when it sits between others above and below.
            for (float cap : { nameCap - 0.5f, nameCap - 1.0f })
                for (bool left : { true, false })
                    if (placeIfFree (beside (text, body, cap, ink, left)))
                        return cost + 5;
            for (bool above : { preferAbove, ! preferAbove })
            {
                auto l = measured ({ text, {}, nameCap - 1.0f, ink, true });
                l.baseline = { body.getCentreX(), above ? body.getY() - gap : body.getBottom() + gap + l.cap };
                if (auto removed = placeOverScale (l, owner); removed >= 0)
                    return cost + 10 * removed;
            }
            // In the tightest spots a little smaller still, on any side.
            for (float cap : { nameCap - 1.5f, nameCap - 2.0f })
            {
                for (bool above : { preferAbove, ! preferAbove })
                    if (placeIfFree (nameAt (text, body, cap, ink, above, owner)))
                        return cost + 50;
                for (bool left : { true, false })
                    if (placeIfFree (beside (text, body, cap, ink, left)))
                        return cost + 50;
            }
            // Nowhere free: the smallest size on the preferred side.
            auto l = nameAt (text, body, nameCap - 2.0f, ink, preferAbove, owner);
            // Pushed without a free check, so it can overlap; its 1000 makes any arrangement where
            // everything found room cheaper.
            placed.push_back (l);
            return cost + 1000;
        }

    private:
        // Puts the name's right edge 2 units left of the body, or its left edge 2 units right of
        // it, vertically centred on the body.
        Lettering beside (const juce::String& text, Rectangle<float> body, float cap, Colour ink, bool left) const
        {
            auto l = measured ({ text, {}, cap, ink, true });
            l.baseline = { left ? body.getX() - gap + 1.0f - l.width * 0.5f
                                : body.getRight() + gap - 1.0f + l.width * 0.5f,
                           body.getCentreY() + cap * 0.5f };
            return l;
        }

        /** Places a name where only its own control's scale marks are in the way, and takes those out.
            Returns how many it took out, or -1 when something else is in the way. */
        int placeOverScale (const Lettering& l, int owner)
        {
            if (! isFree (l, owner))
                return -1;
            const auto box = l.box().expanded (margin);
            const auto before = placed.size();
            // Only this control's marks touching the padded name box are removed; isFree has
            // already failed if anything else was in the way.
            placed.erase (std::remove_if (placed.begin(), placed.end(),
                                          [&] (const Lettering& o)
                                          { return o.owner == owner && o.box().intersects (box); }),
                          placed.end());
            placed.push_back (l);
            // Equals the number removed: placed went from before to before − removed + 1.
            return (int) (before - placed.size() + 1);
        }

        Lettering nameAt (const juce::String& text, Rectangle<float> body, float cap, Colour ink, bool above,
                          int owner) const
        {
            auto l = measured ({ text, {}, cap, ink, true });
            // edge is the line the name box must not cross: above, the box's bottom rests on it;
            // below, its top.
            float edge = above ? body.getY() - gap : body.getBottom() + gap;
            // Above, the name clears the whole top of its scale, not only the marks it would touch.
            if (above)
                for (auto& other : placed)
                    if (other.owner == owner && other.box().getCentreY() < body.getY() + body.getHeight() * 0.25f)
                        edge = juce::jmin (edge, other.box().getY() - gap);
            // Step past the control's own scale marks.
            for (int k = 0; k < 8; ++k)
            {
                // Up to eight moves: while the box comes within 2 × margin of one of the control's
                // own marks, edge jumps past that mark (the last such one in placed) and the test
                // repeats.
                l.baseline = { body.getCentreX(), above ? edge : edge + cap };
                const Lettering* hit = nullptr;
                for (auto& other : placed)
                    if (other.owner == owner && other.box().expanded (2.0f * margin).intersects (l.box()))
                        hit = &other;
                if (hit == nullptr)
                    break;
                edge = above ? hit->box().getY() - gap : hit->box().getBottom() + gap;
            }
            return l;
        }

        // margin pads boxes against each other; gap separates a name from its control's body.
        static constexpr float margin = 1.2f, gap = 3.0f;
        // Held by reference: the Fonts given to the constructor must outlive the layout and every
        // copy made of it.
        const Fonts& fonts;
        std::vector<Rectangle<float>> rects;
        std::vector<std::pair<Point<float>, float>> circles;
    };
} // namespace

// Keeps references to both, so the description and fonts must outlive the Painter.
Painter::Painter (const Description& d, const Fonts& f)
    : description (d),
      fonts (f)
{
}

// Returns the cached strip when this name was drawn before, else draws and caches it; records are
// told apart by name alone.
Image Painter::draw (const ImageEntry& entry) const
{
    auto known = drawn.find (entry.name);
    if (known != drawn.end())
        return known->second;
    auto image = drawRecord (entry);
    drawn[entry.name] = image;
    return image;
}

// Chooses by kind, then by style hint. Knobs are faders or turning knobs, and meters are needles,
// LED bars or lamps. Any record not matched above becomes push buttons when styled "buttons", else
// a lamp selector.
Image Painter::drawRecord (const ImageEntry& entry) const
{
    const auto style = entry.hints.get ("style");
    if (entry.kind == "background")
        if (auto* panel = description.findPanel (entry.name))
            return drawBackground (*panel);
    if (entry.kind == "picture")
        return drawPicture (entry);
    if (entry.kind == "knob")
        return style == "fader" ? drawFaderStrip (entry) : drawKnobStrip (entry);
    if (entry.kind == "meter")
    {
        if (style == "needle")
            return drawNeedleMeter (entry);
        if (style == "ledbar")
            return drawLedBar (entry);
        return drawLampStrip (entry);
    }
    if (entry.kind == "toggle")
        return drawToggle (entry);
    if (style == "buttons")
        return drawButtons (entry);
    return drawSelector (entry);
}

//==============================================================================
Image Painter::drawBackground (const Panel& panel) const
{
    // The panel is fixed at 248.5 × 649 layout units: scale 2 gives 497 × 1298 pixels and scale 3
    // gives 746 × 1947.
    const float s = (float) description.scale;
    const int w = (int) std::ceil (248.5f * s), h = (int) std::ceil (649.0f * s);
    const bool smoked = panel.finish == "smoked";
    const auto base = panel.colour;
    Image image (Image::ARGB, w, h, true);
    {
        // This Graphics lives in its own block so that it is gone before applyTexture rewrites
        // pixels; the texture then affects only the base fill, not the screws, plate or lettering
        // drawn later.
        juce::Graphics g (image);
        if (smoked)
        {
            // Smoked panels are only 90 to 94% opaque, so what lies behind shows faintly through.
            g.setGradientFill (juce::ColourGradient (base.brighter (0.25f).withAlpha (0.90f), 0, 0,
                                                     base.darker (0.3f).withAlpha (0.94f), 0, (float) h, false));
            g.fillAll();
            // The blur behind the glass: soft light blobs of the module's colour.
            juce::Random rng (seedFor (panel.background));
            // Nine blobs at seeded positions, with radii of 25 to 60% of the width; every third
            // uses the accent, the rest a fixed blue-grey.
            for (int i = 0; i < 9; ++i)
            {
                const Point<float> c (rng.nextFloat() * (float) w, rng.nextFloat() * (float) h);
                glow (g, c, (0.25f + 0.35f * rng.nextFloat()) * (float) w,
                      (i % 3 == 0 ? panel.accent : Colour (0xff8090a8)), 0.10f);
            }
        }
        else
        {
            g.setGradientFill (
                juce::ColourGradient (base.brighter (0.10f), 0, 0, base.darker (0.10f), 0, (float) h, false));
            g.fillAll();
        }
    }
    applyTexture (image, panel.finish, seedFor (panel.background));

    juce::Graphics g (image);
    // Smoked glass always takes light ink; the other finishes pick ink by the panel colour's
    // brightness.
    const auto ink = smoked ? Colour (0xffe8e8ea) : inkFor (base);
    // Turns layout units into pixels for drawing; keep-out regions and legends stay in layout
    // units.
    auto unit = [s] (Rectangle<float> r) { return r * s; };

    // A broad, faint highlight from the top left, only on the enamel and powder finishes.
    if (panel.finish == "enamel" || panel.finish == "powder")
    {
        glow (g, { (float) w * 0.2f, (float) h * 0.08f }, (float) w * 1.1f, Colours::white, 0.10f);
    }
    if (smoked)
    {
        // A faint triangular sheen over the upper left of the glass, fading towards the middle.
        Path sheen;
        sheen.addTriangle (0, 0, (float) w * 1.1f, 0, 0, (float) h * 0.55f);
        g.setGradientFill (juce::ColourGradient (Colours::white.withAlpha (0.09f), 0, 0,
                                                 Colours::white.withAlpha (0.0f), (float) w * 0.45f, (float) h * 0.28f,
                                                 false));
        g.fillPath (sheen);
    }
    if (panel.finish == "tape")
    {
        // The reel window: two reels behind smoked glass under the name plate.
        auto window = unit ({ 14.0f, 27.0f, 220.5f, 100.0f });
        g.setColour (Colours::black.withAlpha (0.8f));
        g.fillRoundedRectangle (window, 6.0f * s);
        // Reels at 27% and 73% of the window width, each with a radius of 43% of its height; their
        // three holes sit 120° apart from a different starting angle per side (0.3 and 1.1 rad).
        for (int side = 0; side < 2; ++side)
        {
            const Point<float> c (window.getX() + window.getWidth() * (side == 0 ? 0.27f : 0.73f), window.getCentreY());
            const float r = window.getHeight() * 0.43f;
            g.setColour (Colour (0xff3a3026));
            g.fillEllipse (circle (c, r));
            g.setColour (Colour (0xff6a5a44));
            g.fillEllipse (circle (c, r * 0.55f));
            spunMetal (g, c, r * 0.42f, panel.accent.darker (0.2f));
            for (int k = 0; k < 3; ++k)
            {
                Path hole;
                const float a = (float) k * 2.0f * pi / 3.0f + (side == 0 ? 0.3f : 1.1f);
                hole.addEllipse (circle (polar (c, r * 0.25f, a), r * 0.1f));
                g.setColour (Colour (0xff151310));
                g.fillPath (hole);
            }
            g.setColour (Colour (0xff15120e));
            g.fillEllipse (circle (c, r * 0.07f));
        }
        // A glass highlight fading from the window's top-left towards its bottom centre, then a
        // recessed bevel.
        g.setGradientFill (juce::ColourGradient (Colours::white.withAlpha (0.12f), window.getX(), window.getY(),
                                                 Colours::white.withAlpha (0.0f), window.getCentreX(),
                                                 window.getBottom(), false));
        g.fillRoundedRectangle (window, 6.0f * s);
        bevel (g, window, 3.0f * s, 0.3f, 0.5f, true);
    }

    // A raised edge round the whole panel, with a weaker light edge on smoked glass.
    bevel (g, { 0, 0, (float) w, (float) h }, 2.0f * s, smoked ? 0.25f : 0.4f, 0.5f);

    // Screws in the corners, each slot at its own fixed angle.
    {
        // A seed apart from the texture's, so the slot angles stay fixed per panel and do not
        // depend on how many numbers the texture drew.
        juce::Random rng (seedFor (panel.background + "screws"));
        const float inset = 8.5f * s, r = 4.2f * s;
        for (auto c : { Point<float> (inset, inset), Point<float> ((float) w - inset, inset),
                        Point<float> (inset, (float) h - inset), Point<float> ((float) w - inset, (float) h - inset) })
            screw (g, c, r, rng.nextFloat() * pi);
    }

    // Name plate.
    {
        // The plate spans layout x 26 to 222.5 and y 4 to 22; legends keep below y 28 (see
        // LegendLayout::isFree).
        auto plate = unit ({ 26.0f, 4.0f, 196.5f, 18.0f });
        dropShadow (
            g,
            [&]
            {
                Path p;
                p.addRoundedRectangle (plate, 2.0f * s);
                return p;
            }(),
            3.0f * s, { 0.6f * s, 1.0f * s }, 0.45f);
        if (smoked)
        {
            g.setColour (Colours::black.withAlpha (0.55f));
            g.fillRoundedRectangle (plate, 2.0f * s);
            g.setColour (panel.accent.withAlpha (0.55f));
            g.drawRoundedRectangle (plate.reduced (0.5f), 2.0f * s, 1.0f);
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (panel.accent.brighter (0.15f), 0, plate.getY(),
                                                     panel.accent.darker (0.15f), 0, plate.getBottom(), false));
            g.fillRoundedRectangle (plate, 2.0f * s);
            bevel (g, plate, 1.0f * s, 0.45f, 0.35f);
        }
        // On smoked glass the lettering is a brightened accent with a glow behind; otherwise ink
        // is chosen to contrast with the accent plate.
        const auto plateInk = smoked ? panel.accent.brighter (0.2f) : inkFor (panel.accent);
        if (smoked)
            glow (g, plate.getCentre(), plate.getWidth() * 0.35f, panel.accent, 0.18f);
        letter (g, fonts.make (12.0f * s), panel.title, plate.translated (0.0f, 0.5f * s), juce::Justification::centred,
                plateInk);
        // A groove under the plate.
        g.setColour (Colours::black.withAlpha (0.35f));
        // The groove lines are one pixel high at any scale, the light one directly under the dark
        // one.
        g.fillRect (6.0f * s, 25.5f * s, (float) w - 12.0f * s, 1.0f);
        g.setColour (Colours::white.withAlpha (smoked ? 0.08f : 0.25f));
        g.fillRect (6.0f * s, 25.5f * s + 1.0f, (float) w - 12.0f * s, 1.0f);
    }

    // Bezels and slots of the controls, then their legends (see LegendLayout).
    LegendLayout layout (fonts);
    // Kept because the final lettering converts cap heights to font heights with the ratio this
    // layout measured.
    const float capRatio = layout.capRatio;
    layout.addScrews();
    // Draws each control's fixed surroundings in pixels (pr) and registers what legends must avoid
    // in layout units (r).
    for (auto& control : panel.controls)
    {
        const auto r = control.bounds;
        const auto pr = unit (r);
        const auto* entry = description.findImage (control.image);
        const auto style = entry != nullptr ? entry->hints.get ("style") : juce::String();
        if (control.widget == "vu")
        {
            if (style == "lamp")
            {
                // Lamp meters sit in a round spun bezel of radius 0.52 of the larger side; the
                // keep-out circle at 0.56 leaves a little room past it.
                const float rr = juce::jmax (pr.getWidth(), pr.getHeight()) * 0.52f;
                g.setColour (Colours::black.withAlpha (0.5f));
                g.fillEllipse (circle (pr.getCentre().translated (1.0f, 2.0f), rr));
                spunMetal (g, pr.getCentre(), rr, Colour (0xffa8aaae));
                g.setColour (Colour (0xff101010));
                g.fillEllipse (circle (pr.getCentre(), rr * 0.74f));
                layout.keepOutCircle (r.getCentre(), juce::jmax (r.getWidth(), r.getHeight()) * 0.56f);
            }
            else
            {
                // Other meters get a sunk well 3 units wider on every side, and the keep-out
                // rectangle matches it.
                auto well = pr.expanded (3.0f * s);
                g.setColour (Colours::black.withAlpha (0.6f));
                g.fillRoundedRectangle (well, 3.0f * s);
                bevel (g, well, 2.0f * s, 0.3f, 0.55f, true);
                layout.keepOut (r.expanded (3.0f));
            }
        }
        else if (control.widget == "knob" && style == "fader")
        {
            // The fader's slot and its ticks; the numbers come with the legends.
            const float cy = pr.getCentreY();
            auto slot =
                Rectangle<float> (pr.getX() + pr.getWidth() * 0.05f, cy - 2.0f * s, pr.getWidth() * 0.9f, 4.0f * s);
            g.setColour (Colours::black.withAlpha (0.75f));
            g.fillRoundedRectangle (slot, 2.0f * s);
            bevel (g, slot, 1.0f * s, 0.2f, 0.4f, true);
            g.setColour (ink.withAlpha (0.7f));
            // 13 ticks from 7% to 93% of the width, every third one long (k = 0, 3, 6, 9, 12).
            // These fall where the five numbers go later, at 0.07 + 0.86 × k/4.
            for (int k = 0; k <= 12; ++k)
            {
                const float x = pr.getX() + pr.getWidth() * (0.07f + 0.86f * (float) k / 12.0f);
                const float len = (k % 3 == 0 ? 3.5f : 2.0f) * s;
                g.fillRect (x - 0.5f, pr.getBottom() + 0.5f * s, 1.2f, len);
            }
            // Extends the keep-out 4 units down to cover the ticks, which reach 0.5 + 3.5 units
            // below the control.
            layout.keepOut (r.withHeight (r.getHeight() + 4.0f));
        }
        else if (control.widget == "knob")
            layout.keepOutCircle (r.getCentre(), knobClearance (r));
        else
            layout.keepOut (r);
    }

    // Scale numbers are printed, not engraved, at 90% of the ink's opacity.
    const auto faint = ink.withAlpha (0.9f);
    // Scale numbers first: each knob prints its full scale where it has room, else its ends and centre.
    for (size_t index = 0; index < panel.controls.size(); ++index)
    {
        const auto& control = panel.controls[index];
        const auto* entry = description.findImage (control.image);
        if (control.widget != "knob" || entry == nullptr)
            continue;
        const auto r = control.bounds;
        // Fader numbers sit under the ticks, their box starting 5 units below the fader. They go
        // in without a free check and belong to no control.
        if (entry->hints.get ("style") == "fader")
        {
            static const char* numbers[] = { "-12", "-6", "0", "+6", "+12" };
            for (int k = 0; k <= 4; ++k)
            {
                const float x = r.getX() + r.getWidth() * (0.07f + 0.86f * (float) k / 4.0f);
                layout.place ({ numbers[k], { x, r.getBottom() + 5.0f + scaleCap }, scaleCap, faint, false });
            }
            continue;
        }
        // Knobs smaller than 56 units on either side get no scale at all.
        if (juce::jmin (r.getWidth(), r.getHeight()) < 56.0f)
            continue;
        auto labels =
            juce::StringArray::fromTokens (control.extra.count ("labels") ? control.extra.at ("labels") : "", ",", {});
        const bool stepped = entry->rule == "knob-stepped";
        // Continuous knobs without labels get 0 to 10 in steps of 2; stepped knobs without labels
        // get none.
        if (labels.isEmpty() && ! stepped)
            labels = { "0", "2", "4", "6", "8", "10" };
        if (labels.isEmpty())
            continue;
        // For stepped knobs steps is the position count, so each label lands on a detent rather
        // than an even share of the sweep.
        const int steps = stepped ? entry->frames : labels.size();
        auto angleOf = [&] (float proportion)
        {
            // Rounds the proportion to a position and uses that position's own angle: 3 labels on
            // a 5-position knob fall on positions 0, 2 and 4.
            if (stepped)
                return knobAngle (*entry, (int) std::lround (proportion * (float) (steps - 1)));
            const float sweep = sweepFor (*entry);
            return -sweep + 2.0f * sweep * proportion;
        };
        auto ring = [&] (const std::vector<std::pair<juce::String, float>>& marks)
        {
            std::vector<Lettering> set;
            for (auto& [text, proportion] : marks)
            {
                set.push_back (
                    layout.around (text, r.getCentre(), knobClearance (r), angleOf (proportion), scaleCap, faint));
                set.back().owner = (int) index;
            }
            return set;
        };
        std::vector<std::pair<juce::String, float>> full, few;
        const int n = labels.size();
        // full puts label j at proportion j/(n − 1). few keeps both ends plus a centre mark: the
        // middle label when n is odd, an added "5" at 0.5 for the default 0 to 10 scale, and none
        // otherwise.
        for (int j = 0; j < n; ++j)
            full.push_back ({ labels[j], n > 1 ? (float) j / (float) (n - 1) : 0.0f });
        few.push_back (full.front());
        if (n % 2 == 1)
            few.push_back (full[(size_t) n / 2]);
        else if (labels == juce::StringArray { "0", "2", "4", "6", "8", "10" })
            few.push_back ({ "5", 0.5f });
        if (n > 1)
            few.push_back (full.back());
        // The full ring goes in whole or not at all; failing that, each of the few marks goes in
        // on its own wherever it is free.
        if (! layout.placeAll (ring (full)))
            for (auto& mark : ring (few))
                layout.placeIfFree (mark);
    }

    // Then the control names. A panel puts them all above their controls or all below, whichever
    // leaves fewer of them out of place.
    // Switches and buttons first: a small control has fewer places for its name than a knob.
    std::vector<size_t> order;
    // order lists the non-knob controls first and then the knobs, each group in panel order.
    for (int knobs = 0; knobs < 2; ++knobs)
        for (size_t index = 0; index < panel.controls.size(); ++index)
            if ((panel.controls[index].widget == "knob") == (knobs == 1))
                order.push_back (index);
    // Places every name into the given copy of the layout and returns the summed cost, so
    // arrangements can be compared without touching layout itself.
    auto placeNames = [&] (LegendLayout& names, bool preferAbove, bool preferLeft)
    {
        int cost = 0;
        for (auto index : order)
        {
            const auto& control = panel.controls[index];
            const auto* entry = description.findImage (control.image);
            if (control.legend.isEmpty() || entry == nullptr)
                continue;
            if (control.widget == "toggle" && entry->hints.get ("style") == "pushbutton")
                continue; // the button letters its own name
            const auto r = control.bounds;
            // Fader names go left of the fader with their right edge 4 units from it. They are
            // shrunk to fit the space from the panel's left edge to 8 units short of the fader and
            // placed without a check.
            if (entry->hints.get ("style") == "fader")
            {
                const float cap = names.fit (control.legend, nameCap, r.getX() - 8.0f);
                names.place (
                    { control.legend,
                      { r.getX() - 4.0f - names.width (control.legend, cap) * 0.5f, r.getCentreY() + cap * 0.5f },
                      cap,
                      ink,
                      true });
                continue;
            }
            // A knob's body becomes the square around its clearance circle, so names clear its
            // ticks and shadow.
            Rectangle<float> body = r;
            if (control.widget == "knob")
            {
                const float k = knobClearance (r);
                body = { r.getCentreX() - k, r.getCentreY() - k, 2.0f * k, 2.0f * k };
            }
            cost += names.placeName (control.legend, body, ink, (int) index, preferAbove,
                                     preferLeft && control.widget == "knob");
        }
        return cost;
    };
    {
        // Where neither fits, the knobs' names go to their left in place of the lowest scale marks.
        LegendLayout above (layout), below (layout), left (layout);
        // Each arrangement starts from a copy holding the same scale marks; on equal cost, above
        // wins, then below, then left.
        const int costAbove = placeNames (above, true, false), costBelow = placeNames (below, false, false),
                  costLeft = placeNames (left, true, true);
        const int best = juce::jmin (costAbove, costBelow, costLeft);
        // Only placed is taken back: placeNames never adds keep-out regions, so those lists match
        // in every copy.
        layout.placed = best == costAbove ? above.placed : best == costBelow ? below.placed : left.placed;
    }

    // The subtitle along the foot, where no control sits.
    {
        // Centred at x 124.25, the panel's middle, with its baseline at 644.5 near the foot and
        // shrunk to fit 206 units; it is left out if anything is in the way.
        const float cap = layout.fit (panel.subtitle, footCap, 206.0f);
        layout.placeIfFree ({ panel.subtitle, { 124.25f, 644.5f }, cap, ink.withAlpha (0.85f), true });
    }

    // Each legend's cap height becomes a font height scaled to pixels. drawSingleLineText with
    // horizontallyCentred takes x as the text's centre and y as its baseline, the same anchor
    // Lettering uses.
    for (auto& text : layout.placed)
    {
        auto font = fonts.make (text.cap * s / capRatio);
        const auto at = text.baseline * s;
        g.setFont (font);
        if (text.engraved)
        {
            // The same engraving as letter(), slightly stronger.
            const bool darkInk = ! isLight (text.ink);
            g.setColour (darkInk ? Colours::white.withAlpha (0.4f) : Colours::black.withAlpha (0.6f));
            g.drawSingleLineText (text.text, juce::roundToInt (at.x),
                                  juce::roundToInt (at.y + (darkInk ? 1.0f : -1.0f)),
                                  juce::Justification::horizontallyCentred);
        }
        g.setColour (text.ink);
        g.drawSingleLineText (text.text, juce::roundToInt (at.x), juce::roundToInt (at.y),
                              juce::Justification::horizontallyCentred);
    }
    return image;
}

//==============================================================================
Image Painter::drawKnobStrip (const ImageEntry& entry) const
{
    // Draws what does not turn once into still, then copies it per frame and adds the parts that
    // turn to knobAngle for that frame; the strip is frames × height tall.
    const int fw = entry.width, fh = entry.height;
    const auto style = entry.hints.get ("style");
    const auto cap = entry.hints.colour ("cap", Colour (0xff202020));
    const auto skirt = entry.hints.colour ("skirt", Colour (0xffb0b0b0));
    const auto pointer = entry.hints.colour ("pointer", Colours::white);
    const Point<float> c ((float) fw * 0.5f, (float) fh * 0.5f);
    // R is half the smaller side. The body is 0.5 R for pointer knobs and 0.7 R for the rest,
    // inside ticks running from 0.75 R to 0.85 R.
    const float R = juce::jmin ((float) fw, (float) fh) * 0.5f;
    const float body = R * (style == "pointer" ? 0.50f : 0.70f);

    // What does not turn: shadow, tick marks, the lit body.
    Image still (Image::ARGB, fw, fh, true);
    {
        juce::Graphics g (still);
        // Stepped knobs draw one major tick per position; the others draw 11, with majors at both
        // ends and the middle (k = 0, 5, 10).
        const int ticks = entry.rule == "knob-stepped" ? entry.frames : 11;
        for (int k = 0; k < ticks; ++k)
        {
            const float sweep = sweepFor (entry);
            const float a = -sweep + 2.0f * sweep * (float) k / (float) juce::jmax (1, ticks - 1);
            const bool major = entry.rule == "knob-stepped" || k % 5 == 0;
            // Ticks are white for smoked knobs and black for all others.
            g.setColour ((style == "smoked" ? Colours::white : Colours::black).withAlpha (major ? 0.7f : 0.45f));
            g.drawLine ({ polar (c, R * 0.75f, a), polar (c, R * (major ? 0.85f : 0.81f), a) },
                        juce::jmax (1.0f, R * 0.025f));
        }
        Path round;
        round.addEllipse (circle (c, body));
        if (style != "pointer")
            dropShadow (g, round, R * 0.10f, { R * 0.03f, R * 0.06f }, 0.45f);
        if (style == "skirted" || style == "round")
        {
            // Skirted and round knobs get a spun skirt, then a shaded cap of 0.62 (skirted) or
            // 0.80 (round) of the body with its own small shadow.
            spunMetal (g, c, body, skirt);
            g.setColour (Colours::black.withAlpha (0.45f));
            g.drawEllipse (circle (c, body - 0.5f), 1.0f);
            const float capR = body * (style == "skirted" ? 0.62f : 0.80f);
            Path capPath;
            capPath.addEllipse (circle (c, capR));
            dropShadow (g, capPath, R * 0.05f, { R * 0.01f, R * 0.03f }, 0.5f);
            juce::ColourGradient capFill (cap.brighter (0.5f), c.x - capR * 0.5f, c.y - capR * 0.6f, cap.darker (0.4f),
                                          c.x + capR * 0.8f, c.y + capR * 0.9f, true);
            g.setGradientFill (capFill);
            g.fillPath (capPath);
            g.setColour (Colours::white.withAlpha (0.18f));
            g.drawEllipse (circle (c, capR - 1.0f), 1.0f);
        }
        else if (style == "smoked")
        {
            // Smoked knobs get a dark disc under a translucent lens tinted with the cap colour.
            g.setColour (Colour (0xff14161a));
            g.fillEllipse (circle (c, body));
            juce::ColourGradient lens (cap.withAlpha (0.95f).brighter (0.25f), c.x - body * 0.4f, c.y - body * 0.5f,
                                       cap.withAlpha (0.85f).darker (0.55f), c.x + body, c.y + body, true);
            g.setGradientFill (lens);
            g.fillEllipse (circle (c, body * 0.90f));
            g.setColour (Colours::black.withAlpha (0.5f));
            g.drawEllipse (circle (c, body * 0.90f), 1.2f);
        }
        else // pointer knob: a round base under the bar
        {
            juce::ColourGradient base (cap.brighter (0.4f), c.x - body * 0.5f, c.y - body * 0.5f, cap.darker (0.5f),
                                       c.x + body, c.y + body, true);
            g.setGradientFill (base);
            g.fillEllipse (circle (c, body));
        }
    }

    std::vector<Image> frames;
    for (int i = 0; i < entry.frames; ++i)
    {
        Image frame = copyOf (still);
        juce::Graphics g (frame);
        const float angle = knobAngle (entry, i);
        // Rotation about the centre, used only by pointer knobs; the other styles place each
        // turning part with polar at angle instead.
        const auto turn = juce::AffineTransform::rotation (angle, c.x, c.y);
        if (style == "pointer")
        {
            // The bar is built pointing straight up, widest near the centre and narrowing to a
            // flat tip, then rotated; its gradient is laid across the rotated bounds, so the light
            // stays at the top left.
            Path bar;
            const float len = R * 0.86f, wide = R * 0.22f;
            bar.startNewSubPath (c.x - wide * 0.55f, c.y + len * 0.55f);
            bar.quadraticTo (c.x - wide, c.y, c.x - wide * 0.35f, c.y - len);
            bar.lineTo (c.x + wide * 0.35f, c.y - len);
            bar.quadraticTo (c.x + wide, c.y, c.x + wide * 0.55f, c.y + len * 0.55f);
            bar.closeSubPath();
            bar.applyTransform (turn);
            dropShadow (g, bar, R * 0.09f, { R * 0.04f, R * 0.07f }, 0.5f);
            const auto bounds = bar.getBounds();
            g.setGradientFill (juce::ColourGradient (cap.brighter (0.6f), bounds.getX(), bounds.getY(),
                                                     cap.darker (0.3f), bounds.getRight(), bounds.getBottom(), false));
            g.fillPath (bar);
            g.setColour (Colours::white.withAlpha (0.15f));
            g.strokePath (bar, juce::PathStrokeType (1.0f));
            g.setColour (pointer);
            g.drawLine ({ polar (c, R * 0.2f, angle), polar (c, len * 0.95f, angle) }, juce::jmax (1.5f, R * 0.05f));
            // A glint that stays where the light is.
            glow (g, c.translated (-R * 0.12f, -R * 0.15f), R * 0.25f, Colours::white, 0.18f);
        }
        else
        {
            if (style == "round" || style == "skirted")
            {
                // Knurled edge marks turn with the knob.
                for (int k = 0; k < 48; ++k)
                {
                    // 48 knurl marks offset by the pointer angle, so the knurl visibly turns
                    // between frames.
                    const float a = angle + 2.0f * pi * (float) k / 48.0f;
                    g.setColour (Colours::black.withAlpha (0.22f));
                    g.drawLine ({ polar (c, body * 0.90f, a), polar (c, body * 0.99f, a) },
                                juce::jmax (1.0f, R * 0.018f));
                }
            }
            // inner matches the cap radius drawn in still for this style.
            const float inner = style == "skirted" ? body * 0.62f : body * 0.80f;
            if (style == "skirted")
            {
                // Index line on the skirt.
                g.setColour (pointer.withAlpha (0.95f));
                g.drawLine ({ polar (c, inner * 1.02f, angle), polar (c, body * 0.97f, angle) },
                            juce::jmax (1.5f, R * 0.05f));
                g.setColour (Colours::black.withAlpha (0.8f));
                g.drawLine ({ polar (c, inner * 1.02f, angle), polar (c, body * 0.97f, angle) },
                            juce::jmax (0.6f, R * 0.02f));
            }
            // The pointer line runs from a quarter of the cap (the body, for smoked) to near its
            // edge.
            const float from = style == "smoked" ? body * 0.25f : inner * 0.25f;
            const float to = style == "smoked" ? body * 0.86f : inner * 0.92f;
            // The line's shadow is offset by (0.6, 1) in every frame, so the light does not turn
            // with the knob.
            g.setColour (Colours::black.withAlpha (0.35f));
            g.drawLine (
                { polar (c, from, angle).translated (0.6f, 1.0f), polar (c, to, angle).translated (0.6f, 1.0f) },
                juce::jmax (1.5f, R * 0.06f));
            g.setColour (pointer);
            g.drawLine ({ polar (c, from, angle), polar (c, to, angle) }, juce::jmax (1.5f, R * 0.06f));
            if (style == "smoked")
            {
                // The glass cap's gloss does not turn.
                g.setGradientFill (juce::ColourGradient (Colours::white.withAlpha (0.55f), c.x, c.y - body * 0.85f,
                                                         Colours::white.withAlpha (0.0f), c.x, c.y - body * 0.05f,
                                                         false));
                g.fillEllipse (c.x - body * 0.62f, c.y - body * 0.85f, body * 1.24f, body * 0.8f);
            }
        }
        juce::ignoreUnused (turn);
        frames.push_back (frame);
    }
    return stack (frames);
}

Image Painter::drawFaderStrip (const ImageEntry& entry) const
{
    const int fw = entry.width, fh = entry.height;
    const auto cap = entry.hints.colour ("cap", Colour (0xffd0d0d0));
    const auto line = entry.hints.colour ("pointer", Colours::black);
    std::vector<Image> frames;
    for (int i = 0; i < entry.frames; ++i)
    {
        Image frame (Image::ARGB, fw, fh, true);
        juce::Graphics g (frame);
        // Follows the knob rule: frame i moves to i/(frames − 2), the last frame repeating the
        // end. With 33 frames, frame 16 sits at 0.07 + 0.86 × 16/31 ≈ 51% of the width. The 7% to
        // 93% travel matches the slot ticks on the background.
        const float p = (float) juce::jmin (i, entry.frames - 2) / (float) juce::jmax (1, entry.frames - 2);
        const float capW = (float) fh * 0.62f, capH = (float) fh * 0.92f;
        const float x = (float) fw * (0.07f + 0.86f * p);
        auto body = Rectangle<float> (x - capW * 0.5f, ((float) fh - capH) * 0.5f, capW, capH);
        Path path;
        path.addRoundedRectangle (body, capW * 0.12f);
        dropShadow (g, path, capH * 0.12f, { capH * 0.04f, capH * 0.07f }, 0.5f);
        g.setGradientFill (juce::ColourGradient (cap.brighter (0.35f), body.getX(), body.getY(), cap.darker (0.35f),
                                                 body.getX(), body.getBottom(), false));
        g.fillPath (path);
        // Grip ridges, each lit above and shaded below.
        for (int k = -2; k <= 2; ++k)
        {
            if (k == 0)
                continue;
            // Four ridges at ±0.16 and ±0.32 of the cap width; the centre is left for the line
            // drawn next.
            const float gx = body.getCentreX() + (float) k * capW * 0.16f;
            g.setColour (Colours::black.withAlpha (0.35f));
            g.fillRect (gx, body.getY() + capH * 0.12f, 1.5f, capH * 0.76f);
            g.setColour (Colours::white.withAlpha (0.35f));
            g.fillRect (gx + 1.5f, body.getY() + capH * 0.12f, 1.0f, capH * 0.76f);
        }
        g.setColour (line);
        g.fillRect (body.getCentreX() - 1.0f, body.getY() + 2.0f, 2.5f, capH - 4.0f);
        bevel (g, body, 2.0f, 0.4f, 0.4f);
        frames.push_back (frame);
    }
    return stack (frames);
}

Image Painter::drawNeedleMeter (const ImageEntry& entry) const
{
    const int fw = entry.width, fh = entry.height;
    const auto face = entry.hints.colour ("face", Colour (0xffefe4c4));
    const auto print = entry.hints.colour ("print", Colour (0xff222222));
    const float W = (float) fw, H = (float) fh;
    // The pivot sits just below the face and the arc of radius 0.8 H spans ±48°, so only its upper
    // part shows.
    const Point<float> pivot (W * 0.5f, H * 1.02f);
    const float radius = H * 0.80f;
    const float halfArc = 48.0f * pi / 180.0f;
    auto angleFor = [halfArc] (float level) { return -halfArc + 2.0f * halfArc * juce::jlimit (0.0f, 1.0f, level); };
    // Maps dB to a level with 0.7 + 0.03 dB, putting −20 dB at 0.1, 0 dB at 0.7 and +10 dB at 1.0;
    // angleFor then puts 0 dB at −48 + 96 × 0.7 = 19.2°.
    auto levelFor = [] (float dB) { return 0.7f + 0.03f * dB; };

    Image still (Image::ARGB, fw, fh, true);
    {
        juce::Graphics g (still);
        auto area = Rectangle<float> (0, 0, W, H);
        g.setColour (Colour (0xff111111));
        g.fillRoundedRectangle (area, H * 0.04f);
        auto inner = area.reduced (H * 0.035f);
        juce::ColourGradient light (face.brighter (0.12f), W * 0.5f, H * 0.35f, face.darker (0.25f), 0, H, true);
        g.setGradientFill (light);
        g.fillRoundedRectangle (inner, H * 0.03f);
        // Scale: red zone, ticks, numbers.
        Path red;
        // The red zone runs from 0 dB to full scale.
        red.addCentredArc (pivot.x, pivot.y, radius, radius, 0.0f, angleFor (levelFor (0.0f)), angleFor (1.0f), true);
        g.setColour (Colour (0xffc8281e));
        g.strokePath (red, juce::PathStrokeType (H * 0.035f));
        Path arc;
        arc.addCentredArc (pivot.x, pivot.y, radius - H * 0.02f, radius - H * 0.02f, 0.0f, angleFor (0.0f),
                           angleFor (1.0f), true);
        g.setColour (print);
        g.strokePath (arc, juce::PathStrokeType (juce::jmax (1.0f, H * 0.006f)));
        // Tick positions in dB; levelFor places each one on the arc.
        const float marks[] = { -20, -15, -10, -7, -5, -4, -3, -2, -1, 0, 1, 2, 3, 5, 7, 10 };
        for (float dB : marks)
        {
            const float a = angleFor (levelFor (dB));
            // Majors get longer, thicker ticks and a number; positive values are red and carry a
            // "+".
            const bool major =
                dB == -20 || dB == -10 || dB == -5 || dB == -3 || dB == 0 || dB == 3 || dB == 5 || dB == 10;
            g.setColour (dB > 0 ? Colour (0xffb01e14) : print);
            g.drawLine (
                { polar (pivot, radius - H * 0.02f, a), polar (pivot, radius + H * (major ? 0.07f : 0.04f), a) },
                juce::jmax (1.0f, H * (major ? 0.010f : 0.007f)));
            if (major)
            {
                const auto at = polar (pivot, radius + H * 0.13f, a);
                const juce::String text = dB > 0 ? "+" + juce::String ((int) dB) : juce::String ((int) dB);
                letter (g, fonts.make (H * 0.085f), text, { at.x - H * 0.15f, at.y - H * 0.05f, H * 0.3f, H * 0.1f },
                        juce::Justification::centred, dB > 0 ? Colour (0xffb01e14) : print, false);
            }
        }
        letter (g, fonts.make (H * 0.11f), "dB", { W * 0.5f - H * 0.3f, H * 0.52f, H * 0.6f, H * 0.13f },
                juce::Justification::centred, print, false);
        letter (g, fonts.make (H * 0.055f, true), "GAIN REDUCTION", { 0, H * 0.65f, W, H * 0.07f },
                juce::Justification::centred, print.withAlpha (0.8f), false);
    }
    std::vector<Image> frames;
    for (int i = 0; i < entry.frames; ++i)
    {
        Image frame = copyOf (still);
        juce::Graphics g (frame);
        // Frame i shows level i/(frames − 1), the spread frameForRule's "vu" rule uses, so with
        // 101 frames the needle moves 0.96° per frame.
        const float level = (float) i / (float) juce::jmax (1, entry.frames - 1);
        const float a = angleFor (level);
        const auto tip = polar (pivot, radius + H * 0.05f, a), root = polar (pivot, H * 0.2f, a);
        g.setColour (Colours::black.withAlpha (0.25f));
        g.drawLine ({ root.translated (2.0f, 2.5f), tip.translated (2.0f, 2.5f) }, juce::jmax (1.2f, H * 0.008f));
        g.setColour (Colour (0xff101010));
        g.drawLine ({ root, tip }, juce::jmax (1.2f, H * 0.008f));
        // The pivot cover and the glass over everything.
        auto cover = Rectangle<float> (W * 0.3f, H * 0.86f, W * 0.4f, H * 0.12f);
        g.setGradientFill (juce::ColourGradient (Colour (0xff3a3a3a), 0, cover.getY(), Colour (0xff0c0c0c), 0,
                                                 cover.getBottom(), false));
        g.fillRoundedRectangle (cover, H * 0.03f);
        // The pivot cover, glass sheen and bevel are drawn after the needle in every frame, so the
        // needle passes under them.
        Path glass;
        glass.addTriangle (0, 0, W, 0, 0, H);
        g.setGradientFill (juce::ColourGradient (Colours::white.withAlpha (0.16f), 0, 0,
                                                 Colours::white.withAlpha (0.0f), W * 0.5f, H * 0.5f, false));
        g.fillPath (glass);
        bevel (g, { 0, 0, W, H }, juce::jmax (2.0f, H * 0.02f), 0.25f, 0.5f, true);
        frames.push_back (frame);
    }
    return stack (frames);
}

Image Painter::drawLampStrip (const ImageEntry& entry) const
{
    const int fw = entry.width, fh = entry.height;
    const auto accent = entry.hints.colour ("accent", Colour (0xffff3020));
    const Point<float> c ((float) fw * 0.5f, (float) fh * 0.5f);
    const float r = juce::jmin ((float) fw, (float) fh) * 0.36f;
    std::vector<Image> frames;
    for (int i = 0; i < entry.frames; ++i)
    {
        Image frame (Image::ARGB, fw, fh, true);
        juce::Graphics g (frame);
        // b runs from 0 to 1 over the frames. The halo appears only above half brightness, rising
        // to alpha 0.6 at full, while the lamp blends from a dark, desaturated accent to a bright
        // one.
        const float b = (float) i / (float) juce::jmax (1, entry.frames - 1);
        if (b > 0.5f)
            glow (g, c, r * 1.9f, accent, (b - 0.5f) * 2.0f * 0.6f);
        const auto off = accent.darker (0.85f).withMultipliedSaturation (0.6f);
        const auto lit = off.interpolatedWith (accent.brighter (0.35f), b);
        g.setGradientFill (juce::ColourGradient (lit.brighter (0.4f * b + 0.1f), c.x - r * 0.3f, c.y - r * 0.35f,
                                                 lit.darker (0.5f), c.x + r, c.y + r, true));
        g.fillEllipse (circle (c, r));
        g.setColour (Colours::black.withAlpha (0.6f));
        g.drawEllipse (circle (c, r), 1.0f);
        g.setColour (Colours::white.withAlpha (0.45f));
        g.fillEllipse (c.x - r * 0.55f, c.y - r * 0.7f, r * 0.6f, r * 0.38f);
        frames.push_back (frame);
    }
    return stack (frames);
}

Image Painter::drawLedBar (const ImageEntry& entry) const
{
    const int fw = entry.width, fh = entry.height;
    const auto accent = entry.hints.colour ("accent", Colour (0xffff7a2a));
    const auto labels = entry.hints.list ("labels");
    // One LED per frame after the first: frame i lights LEDs 0 to i − 1, so frame 0 is dark and
    // the last frame lights all, matching the "vu-leds" rule; 13 frames give 12 LEDs.
    const int leds = juce::jmax (1, entry.frames - 1);
    const float W = (float) fw, H = (float) fh;
    std::vector<Image> frames;
    for (int i = 0; i < entry.frames; ++i)
    {
        Image frame (Image::ARGB, fw, fh, true);
        juce::Graphics g (frame);
        g.setColour (Colour (0xff0d0d0e));
        g.fillRoundedRectangle (0, 0, W, H, H * 0.12f);
        // The LEDs share the width left after 0.15 H at each end, each filling 72% of its pitch.
        const float pitch = (W - H * 0.3f) / (float) leds;
        for (int k = 0; k < leds; ++k)
        {
            auto led =
                Rectangle<float> (H * 0.15f + pitch * (float) k + pitch * 0.14f, H * 0.12f, pitch * 0.72f, H * 0.40f);
            const bool on = k < i;
            // The last two LEDs are red whatever the accent.
            const auto colour = k >= leds - 2 ? Colour (0xffff3424) : accent;
            if (on)
                glow (g, led.getCentre(), pitch * 0.75f, colour, 0.45f);
            g.setGradientFill (juce::ColourGradient (on ? colour.brighter (0.5f) : colour.darker (0.85f), led.getX(),
                                                     led.getY(), on ? colour.darker (0.1f) : colour.darker (0.95f),
                                                     led.getX(), led.getBottom(), false));
            g.fillRoundedRectangle (led, H * 0.05f);
            g.setColour (Colours::white.withAlpha (on ? 0.45f : 0.12f));
            g.fillRect (led.getX() + 1.0f, led.getY() + 1.0f, led.getWidth() - 2.0f, led.getHeight() * 0.25f);
            // Labels from the hint go under the LEDs in order; extra labels are ignored and
            // missing ones leave LEDs unlabelled.
            if (k < labels.size())
                letter (g, fonts.make (H * 0.30f), labels[k],
                        { led.getX() - 4.0f, H * 0.58f, led.getWidth() + 8.0f, H * 0.34f },
                        juce::Justification::centred, Colour (0xffd8d4cc), false);
        }
        frames.push_back (frame);
    }
    return stack (frames);
}

Image Painter::drawToggle (const ImageEntry& entry) const
{
    const int fw = entry.width, fh = entry.height;
    const float W = (float) fw, H = (float) fh;
    const auto style = entry.hints.get ("style");
    const auto accent = entry.hints.colour ("accent", Colour (0xffffb23c));
    std::vector<Image> frames;
    // Frame 0 is drawn off and every later frame on.
    for (int on = 0; on < entry.frames; ++on)
    {
        Image frame (Image::ARGB, fw, fh, true);
        juce::Graphics g (frame);
        const Point<float> c (W * 0.5f, H * 0.5f);
        if (style == "bat")
        {
            const float nut = juce::jmin (W, H) * 0.30f;
            Path hex;
            hex.addPolygon (c, 6, nut, pi / 6.0f);
            dropShadow (g, hex, nut * 0.25f, { nut * 0.08f, nut * 0.14f }, 0.5f);
            spunMetal (g, c, nut, Colour (0xffb8babd));
            g.setColour (Colour (0xff1a1a1a));
            g.fillEllipse (circle (c, nut * 0.45f));
            // The lever points up when on and down when off.
            const float dir = on != 0 ? -1.0f : 1.0f;
            const float len = H * 0.40f;
            Path lever;
            lever.startNewSubPath (c.x - nut * 0.28f, c.y);
            lever.lineTo (c.x - nut * 0.16f, c.y + dir * len);
            lever.lineTo (c.x + nut * 0.16f, c.y + dir * len);
            lever.lineTo (c.x + nut * 0.28f, c.y);
            lever.closeSubPath();
            lever.addEllipse (circle ({ c.x, c.y + dir * len }, nut * 0.26f));
            dropShadow (g, lever, nut * 0.3f, { nut * 0.12f, nut * 0.25f }, 0.5f);
            g.setGradientFill (juce::ColourGradient (Colour (0xfff4f4f4), c.x - nut * 0.3f, 0, Colour (0xff6c6e72),
                                                     c.x + nut * 0.3f, 0, false));
            g.fillPath (lever);
            glow (g, { c.x - nut * 0.08f, c.y + dir * len - nut * 0.08f }, nut * 0.16f, Colours::white, 0.7f);
        }
        else if (style == "pushbutton")
        {
            auto body = Rectangle<float> (W * 0.06f, H * 0.10f, W * 0.88f, H * 0.78f);
            Path path;
            path.addRoundedRectangle (body, H * 0.12f);
            dropShadow (g, path, H * 0.1f, { H * 0.03f, H * 0.06f }, 0.5f);
            const auto faceColour = on != 0 ? Colour (0xff3a3530) : Colour (0xff2a2a2c);
            g.setGradientFill (juce::ColourGradient (faceColour.brighter (0.4f), 0, body.getY(),
                                                     faceColour.darker (0.3f), 0, body.getBottom(), false));
            g.fillPath (path);
            bevel (g, body.reduced (1.0f), 2.0f, on != 0 ? 0.15f : 0.35f, 0.5f, on != 0);
            const Point<float> led (body.getX() + body.getHeight() * 0.45f, body.getCentreY());
            if (on != 0)
                glow (g, led, body.getHeight() * 0.5f, accent, 0.6f);
            g.setColour (on != 0 ? accent.brighter (0.3f) : accent.darker (0.85f));
            g.fillEllipse (circle (led, body.getHeight() * 0.12f));
            // The caption is fixed here; the background's name placement skips pushbutton toggles
            // so the name is not lettered twice.
            letter (g, fonts.make (body.getHeight() * 0.32f), "CONSTANT Q",
                    body.withTrimmedLeft (body.getHeight() * 0.8f), juce::Justification::centred,
                    on != 0 ? accent.brighter (0.2f) : Colour (0xffbdbab2), false);
        }
        else // lamp: a round lit push button
        {
            const float r = juce::jmin (W, H) * 0.40f;
            Path path;
            path.addEllipse (circle (c, r));
            dropShadow (g, path, r * 0.25f, { r * 0.06f, r * 0.12f }, 0.5f);
            if (on != 0)
                glow (g, c, r * 1.25f, accent, 0.6f);
            g.setColour (on != 0 ? accent : Colour (0xff3a3c40));
            g.fillEllipse (circle (c, r));
            const auto capColour = on != 0 ? accent.withMultipliedBrightness (0.35f) : Colour (0xff1c1e22);
            g.setGradientFill (juce::ColourGradient (capColour.brighter (0.5f), c.x - r * 0.4f, c.y - r * 0.5f,
                                                     capColour.darker (0.3f), c.x + r * 0.7f, c.y + r * 0.8f, true));
            g.fillEllipse (circle (c, r * 0.78f));
            // An optional "label" hint letters the cap, in white when on.
            const auto label = entry.hints.get ("label");
            if (label.isNotEmpty())
                letter (g, fonts.make (r * 0.45f), label, circle (c, r * 0.78f), juce::Justification::centred,
                        on != 0 ? Colours::white : Colour (0xff9a9ca0), false);
            g.setColour (Colours::white.withAlpha (0.25f));
            g.fillEllipse (c.x - r * 0.45f, c.y - r * 0.62f, r * 0.7f, r * 0.35f);
        }
        frames.push_back (frame);
    }
    return stack (frames);
}

Image Painter::drawButtons (const ImageEntry& entry) const
{
    const int fw = entry.width, fh = entry.height;
    const auto accent = entry.hints.colour ("accent", Colours::white);
    const auto labels = entry.hints.list ("labels");
    // Button rectangles come from the "hotspots" extra of the first hotspot control using this
    // image; without one there are no buttons.
    const auto* use = firstUse (description, entry.name, "hotspot");
    const auto rects = hotspotRects (use != nullptr && use->extra.count ("hotspots") ? use->extra.at ("hotspots") : "");
    // The first switch3 control using the image may add a step button, given by its x2, y2, w2 and
    // h2 extras in layout units and scaled to pixels.
    const auto* step = firstUse (description, entry.name, "switch3");
    std::vector<Image> frames;
    for (int i = 0; i < entry.frames; ++i)
    {
        Image frame (Image::ARGB, fw, fh, true);
        juce::Graphics g (frame);
        // The step button is drawn the same, unlit, in every frame.
        if (step != nullptr && step->extra.count ("x2"))
        {
            // The step button that cycles the positions.
            const float s = (float) description.scale;
            auto r = Rectangle<float> (step->extra.at ("x2").getFloatValue(), step->extra.at ("y2").getFloatValue(),
                                       step->extra.at ("w2").getFloatValue(), step->extra.at ("h2").getFloatValue())
                * s;
            r = r.reduced (r.getHeight() * 0.12f);
            Path path;
            path.addRoundedRectangle (r, r.getHeight() * 0.2f);
            dropShadow (g, path, r.getHeight() * 0.12f, { 1.0f, 2.0f }, 0.5f);
            g.setGradientFill (
                juce::ColourGradient (Colour (0xff4a4b4f), 0, r.getY(), Colour (0xff1e1f22), 0, r.getBottom(), false));
            g.fillPath (path);
            bevel (g, r, 2.0f, 0.3f, 0.5f);
            letter (g, fittedFont (fonts, r.getHeight() * 0.44f, { "RATIO >" }, r.getWidth() * 0.84f), "RATIO >", r,
                    juce::Justification::centred, Colour (0xffd0ccc4), false);
        }
        for (size_t k = 0; k < rects.size(); ++k)
        {
            auto r = rects[k].reduced (rects[k].getHeight() * 0.10f);
            // Frame i lights button i; frames beyond the last button light none.
            const bool lit = (int) k == i;
            Path path;
            path.addRoundedRectangle (r, r.getHeight() * 0.14f);
            // An unlit button casts a longer shadow (3 down) than a lit, pressed one (1 down), and
            // the lit one's bevel is recessed.
            dropShadow (g, path, r.getHeight() * 0.12f, { 1.0f, lit ? 1.0f : 3.0f }, 0.55f);
            if (lit)
                glow (g, r.getCentre(), r.getWidth() * 0.75f, accent, 0.35f);
            const auto faceColour = lit ? Colour (0xff3a3a3c) : Colour (0xff26272a);
            g.setGradientFill (juce::ColourGradient (faceColour.brighter (0.5f), 0, r.getY(), faceColour.darker (0.4f),
                                                     0, r.getBottom(), false));
            g.fillPath (path);
            bevel (g, r, 2.0f, lit ? 0.12f : 0.35f, 0.55f, lit);
            const auto led = Point<float> (r.getCentreX(), r.getY() + r.getHeight() * 0.22f);
            if (lit)
                glow (g, led, r.getHeight() * 0.3f, accent, 0.8f);
            g.setColour (lit ? accent.brighter (0.3f) : accent.darker (0.8f));
            g.fillEllipse (circle (led, r.getHeight() * 0.07f));
            if ((int) k < labels.size())
                letter (g, fittedFont (fonts, r.getHeight() * 0.40f, { labels[(int) k] }, r.getWidth() * 0.84f),
                        labels[(int) k], r.withTrimmedTop (r.getHeight() * 0.35f), juce::Justification::centred,
                        lit ? Colours::white : Colour (0xffa8a6a0), false);
        }
        frames.push_back (frame);
    }
    return stack (frames);
}

Image Painter::drawSelector (const ImageEntry& entry) const
{
    // A row of labelled lamps over a push button: every position lights its own lamps.
    const int fw = entry.width, fh = entry.height;
    const float W = (float) fw, H = (float) fh;
    const auto accent = entry.hints.colour ("accent", Colour (0xffff7a2a));
    const auto labels = entry.hints.list ("labels");
    const bool bits = entry.hints.get ("style") == "bits";
    std::vector<Image> frames;
    for (int v = 0; v < entry.frames; ++v)
    {
        Image frame (Image::ARGB, fw, fh, true);
        juce::Graphics g (frame);
        auto plate = Rectangle<float> (0, 0, W, H).reduced (W * 0.03f);
        g.setColour (Colour (0xff141416));
        g.fillRoundedRectangle (plate, W * 0.05f);
        bevel (g, plate, 2.0f, 0.25f, 0.5f, true);
        // One row per label, the rows sharing 62% of the height.
        const int rows = labels.size();
        const float top = plate.getY() + H * 0.05f, rowH = H * 0.62f / (float) juce::jmax (1, rows);
        for (int k = 0; k < rows; ++k)
        {
            bool on = false;
            // With style "bits", row k shows bit k of the position, so position 5 lights rows 0
            // and 2. Otherwise rows 0 to 2 show v / 2 and every later row shows whether v is odd,
            // so position 3 lights row 1 and row 3.
            if (bits)
                on = (v >> k) & 1;
            else
                on = k < 3 ? (v / 2 == k) : (v % 2 == 1);
            const Point<float> led (plate.getX() + W * 0.14f, top + rowH * ((float) k + 0.5f));
            if (on)
                glow (g, led, rowH * 0.7f, accent, 0.6f);
            g.setColour (on ? accent.brighter (0.3f) : accent.darker (0.85f));
            g.fillEllipse (circle (led, rowH * 0.18f));
            // The font is fitted to the widest of all labels, so every row in every frame uses the
            // same size.
            letter (g,
                    fittedFont (fonts, juce::jmin (rowH * 0.62f, H * 0.11f), labels,
                                plate.getRight() - led.x - rowH * 0.45f),
                    labels[k],
                    { led.x + rowH * 0.35f, led.y - rowH * 0.4f, plate.getRight() - led.x - rowH * 0.4f, rowH * 0.8f },
                    juce::Justification::centredLeft, on ? Colours::white : Colour (0xff8c8a86), false);
        }
        // The push button under the rows sits in the same place in every frame.
        const Point<float> c (plate.getCentreX(), plate.getY() + H * 0.80f);
        const float r = juce::jmin (W, H) * 0.15f;
        Path button;
        button.addEllipse (circle (c, r));
        dropShadow (g, button, r * 0.3f, { r * 0.06f, r * 0.14f }, 0.6f);
        spunMetal (g, c, r, Colour (0xffa4a6aa));
        g.setColour (Colours::black.withAlpha (0.5f));
        g.drawEllipse (circle (c, r), 1.0f);
        frames.push_back (frame);
    }
    return stack (frames);
}

//==============================================================================
Image Painter::drawDressedPanel (const Panel& panel) const
{
    // The background plus each control's resting frame; hotspot controls and controls whose image
    // is unknown are skipped.
    auto image = drawBackground (panel);
    juce::Graphics g (image);
    const float s = (float) description.scale;
    for (auto& control : panel.controls)
    {
        const auto* entry = description.findImage (control.image);
        if (entry == nullptr || control.widget == "hotspot")
            continue;
        // A strip of the resting position only: draw one frame.
        int frame = entry->frames / 2;
        // Knobs and the rest show their middle frame (65 frames give 32), meters the frame 70% of
        // the way (about 0 dB on a needle meter), and toggles and switches frame 0.
        if (control.widget == "vu" || control.widget == "toggle" || control.widget == "switch3")
            frame = control.widget == "vu" ? entry->frames * 7 / 10 : 0;
        // Goes through draw, so strips come from the cache and go into it.
        auto strip = draw (*entry);
        // Cuts the chosen frame out of the strip, each frame entry->height pixels below the one
        // before.
        auto source = strip.getClippedImage ({ 0, frame * entry->height, entry->width, entry->height });
        g.drawImage (source, control.bounds * s, juce::RectanglePlacement::stretchToFit);
    }
    return image;
}

Image Painter::drawPicture (const ImageEntry& entry) const
{
    // Uses the panel named by the "panel" hint; without one the picture stays fully transparent at
    // the record's size.
    const auto* panel = description.findPanel (entry.hints.get ("panel"));
    Image picture (Image::ARGB, entry.width, entry.height, true);
    if (panel == nullptr)
        return picture;
    auto dressed = drawDressedPanel (*panel);
    const int side = dressed.getWidth();
    // Keeps only the top square of the dressed panel, as tall as it is wide.
    auto top = dressed.getClippedImage ({ 0, 0, side, side });
    // Halve until close, then the last step: smoother than one big jump.
    Image current = top;
    // Halves while the image is more than twice the target: at scale 2 the 497-wide square goes
    // 497 → 248 → 124 for a 64-wide picture, and the final draw scales 124 to 60.
    while (current.getWidth() > entry.width * 2)
        current =
            current.rescaled (current.getWidth() / 2, current.getHeight() / 2, juce::Graphics::highResamplingQuality);
    juce::Graphics g (picture);
    const auto area = Rectangle<float> (0, 0, (float) entry.width, (float) entry.height).reduced (2.0f);
    Path rounded;
    rounded.addRoundedRectangle (area, 8.0f);
    // The rounded clip is saved and restored so that the outline stroked afterwards is not
    // clipped.
    g.saveState();
    g.reduceClipRegion (rounded);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (current, area, juce::RectanglePlacement::stretchToFit);
    g.restoreState();
    g.setColour (panel->accent);
    g.strokePath (rounded, juce::PathStrokeType (2.5f));
    return picture;
}

//==============================================================================
juce::StringArray Painter::iconNames()
{
    // The names drawIcon knows; any other name draws an empty icon.
    return { "PowerIconBlue.png", "PowerIconOff.png",   "SIcon.png",     "SIconOff.png",   "ArrowF.png",
             "ArrowB.png",        "MenuIcon.png",       "DownIcon.png",  "CogIcon.png",    "TrashIcon.png",
             "TextIcon.png",      "ResizeIcon.png",     "HelpIcon.png",  "SearchIcon.png", "HideIcon.png",
             "FadersIcon.png",    "FolderBackIcon.png", "FolderIcon.png" };
}

// Every icon is 64 × 64 pixels. Strokes are white, 5 wide, with rounded joins and caps, unless a
// branch fills its own shapes.
Image Painter::drawIcon (const juce::String& name) const
{
    Image icon (Image::ARGB, 64, 64, true);
    juce::Graphics g (icon);
    const Point<float> c (32.0f, 32.0f);
    const auto white = Colour (0xffe6e6e6);
    const juce::PathStrokeType stroke (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    auto draw = [&] (const Path& p, Colour colour)
    {
        g.setColour (colour);
        g.strokePath (p, stroke);
    };
    Path p;
    if (name.startsWith ("PowerIcon"))
    {
        const auto colour = name.contains ("Blue") ? Colour (0xff3d9bff) : Colour (0xff7a7a7a);
        if (name.contains ("Blue"))
            glow (g, c, 30.0f, colour, 0.35f);
        // An arc of radius 20, open 0.7 rad either side of 12 o'clock, with the stem through the
        // gap from y 6 to 30.
        p.addCentredArc (c.x, c.y + 2.0f, 20.0f, 20.0f, 0.0f, 0.7f, 2.0f * pi - 0.7f, true);
        p.startNewSubPath (c.x, 6.0f);
        p.lineTo (c.x, 30.0f);
        draw (p, colour);
    }
    else if (name.startsWith ("SIcon"))
    {
        const bool on = ! name.contains ("Off");
        g.setColour (on ? Colour (0xfff2b53a) : Colour (0xff4a4a4a));
        g.fillEllipse (circle (c, 26.0f));
        letter (g, fonts.make (36.0f), "S", circle (c, 26.0f).translated (0.0f, 1.0f), juce::Justification::centred,
                on ? Colour (0xff1c1c1c) : Colour (0xff9a9a9a), false);
    }
    else if (name == "ArrowF.png" || name == "ArrowB.png")
    {
        // d flips the chevron: forward points right and back points left.
        const float d = name == "ArrowF.png" ? 1.0f : -1.0f;
        p.startNewSubPath (c.x - 8.0f * d, 12.0f);
        p.lineTo (c.x + 12.0f * d, 32.0f);
        p.lineTo (c.x - 8.0f * d, 52.0f);
        draw (p, white);
    }
    else if (name == "MenuIcon.png")
    {
        for (float y : { 16.0f, 32.0f, 48.0f })
        {
            p.startNewSubPath (12.0f, y);
            p.lineTo (52.0f, y);
        }
        draw (p, white);
    }
    else if (name == "DownIcon.png")
    {
        p.startNewSubPath (14.0f, 24.0f);
        p.lineTo (32.0f, 42.0f);
        p.lineTo (50.0f, 24.0f);
        draw (p, white);
    }
    else if (name == "CogIcon.png")
    {
        Path cog;
        // Eight teeth, each 10 × 14 from radius 14 to 28, rotated in 45° steps about the centre,
        // joined by a disc of radius 19.
        for (int k = 0; k < 8; ++k)
        {
            Path tooth;
            tooth.addRoundedRectangle (-5.0f, -28.0f, 10.0f, 14.0f, 2.0f);
            tooth.applyTransform (juce::AffineTransform::rotation ((float) k * pi / 4.0f).translated (c.x, c.y));
            cog.addPath (tooth);
        }
        cog.addEllipse (circle (c, 19.0f));
        g.setColour (white);
        g.fillPath (cog);
        g.setColour (Colours::transparentBlack);
        g.getInternalContext().setFill (juce::FillType (Colours::transparentBlack));
        // Clears the 16 × 16 pixel square around the centre directly in the image to make the hub
        // hole, before the ring of radius 13 is stroked round it.
        icon.clear (circle (c, 8.0f).getSmallestIntegerContainer());
        g.setColour (white);
        Path ring;
        ring.addEllipse (circle (c, 13.0f));
        g.strokePath (ring, juce::PathStrokeType (2.0f));
    }
    else if (name == "TrashIcon.png")
    {
        p.startNewSubPath (10.0f, 16.0f);
        p.lineTo (54.0f, 16.0f);
        p.startNewSubPath (26.0f, 16.0f);
        p.lineTo (26.0f, 9.0f);
        p.lineTo (38.0f, 9.0f);
        p.lineTo (38.0f, 16.0f);
        p.startNewSubPath (16.0f, 22.0f);
        p.lineTo (19.0f, 56.0f);
        p.lineTo (45.0f, 56.0f);
        p.lineTo (48.0f, 22.0f);
        draw (p, white);
    }
    else if (name == "TextIcon.png")
    {
        p.startNewSubPath (12.0f, 14.0f);
        p.lineTo (52.0f, 14.0f);
        p.startNewSubPath (32.0f, 14.0f);
        p.lineTo (32.0f, 52.0f);
        p.startNewSubPath (22.0f, 52.0f);
        p.lineTo (42.0f, 52.0f);
        draw (p, white);
    }
    else if (name == "ResizeIcon.png")
    {
        p.startNewSubPath (14.0f, 50.0f);
        p.lineTo (50.0f, 14.0f);
        p.startNewSubPath (30.0f, 14.0f);
        p.lineTo (50.0f, 14.0f);
        p.lineTo (50.0f, 34.0f);
        p.startNewSubPath (14.0f, 30.0f);
        p.lineTo (14.0f, 50.0f);
        p.lineTo (34.0f, 50.0f);
        draw (p, white);
    }
    else if (name == "HelpIcon.png")
    {
        p.addEllipse (circle (c, 25.0f));
        draw (p, white);
        letter (g, fonts.make (34.0f), "?", circle (c, 25.0f).translated (0.0f, 1.0f), juce::Justification::centred,
                white, false);
    }
    else if (name == "SearchIcon.png")
    {
        p.addEllipse (circle ({ 27.0f, 27.0f }, 15.0f));
        p.startNewSubPath (38.0f, 38.0f);
        p.lineTo (54.0f, 54.0f);
        draw (p, white);
    }
    else if (name == "HideIcon.png")
    {
        p.startNewSubPath (8.0f, 32.0f);
        p.quadraticTo (32.0f, 8.0f, 56.0f, 32.0f);
        p.quadraticTo (32.0f, 56.0f, 8.0f, 32.0f);
        p.addEllipse (circle (c, 7.0f));
        p.startNewSubPath (12.0f, 52.0f);
        p.lineTo (52.0f, 12.0f);
        draw (p, white);
    }
    else if (name == "FadersIcon.png")
    {
        // The heights of the three fader caps; the caps are filled first, then the slots are
        // stroked over them at 60% opacity.
        const float knobs[] = { 40.0f, 22.0f, 34.0f };
        for (int k = 0; k < 3; ++k)
        {
            const float x = 16.0f + 16.0f * (float) k;
            p.startNewSubPath (x, 10.0f);
            p.lineTo (x, 54.0f);
            g.setColour (white);
            g.fillRoundedRectangle (x - 6.0f, knobs[k] - 4.0f, 12.0f, 8.0f, 2.0f);
        }
        g.setColour (white.withAlpha (0.6f));
        g.strokePath (p, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else if (name == "FolderIcon.png" || name == "FolderBackIcon.png")
    {
        Path folder;
        folder.startNewSubPath (8.0f, 16.0f);
        folder.lineTo (26.0f, 16.0f);
        folder.lineTo (31.0f, 21.0f);
        folder.lineTo (56.0f, 21.0f);
        folder.lineTo (56.0f, 52.0f);
        folder.lineTo (8.0f, 52.0f);
        folder.closeSubPath();
        g.setColour (Colour (0xffd9a640));
        g.fillPath (folder);
        g.setColour (Colour (0xfff0c060));
        g.fillRect (8.0f, 26.0f, 48.0f, 26.0f);
        // The back variant adds a dark arrow pointing left across the folder.
        if (name == "FolderBackIcon.png")
        {
            p.startNewSubPath (40.0f, 46.0f);
            p.lineTo (40.0f, 36.0f);
            p.lineTo (22.0f, 36.0f);
            p.startNewSubPath (28.0f, 30.0f);
            p.lineTo (22.0f, 36.0f);
            p.lineTo (28.0f, 42.0f);
            g.setColour (Colour (0xff3a2a10));
            g.strokePath (p, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }
    return icon;
}
} // namespace calderwyn::artwork
