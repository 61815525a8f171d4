/*
 * Supplies a dark look and feel for the framework's widgets. The constructor installs a colour
 * table, and the drawing overrides paint each widget from the Palette constants and that table.
 * drawButtonFromRect is the shared bevelled shape for plain buttons and for both parts of a combo
 * box. createDocumentWindowButton builds title-bar buttons from paths of arbitrary size, which the
 * nested button class scales to its own bounds when painting.
 */
#include "gui/NativeTheme.h"

namespace NativeGUI
{
using juce::Colour;

NativeTheme::NativeTheme()
{
    // Called here so that every colour is in place before any component first asks this theme for
    // one.
    setColours();
}

void NativeTheme::setColours()
{
    // These are colours for the framework's own drawing; the overrides below read several of them
    // back through findColour, such as the popup menu ones.
    setColour (juce::ScrollBar::thumbColourId, Colour (112, 112, 112));
    setColour (juce::ScrollBar::trackColourId, Colour (112, 112, 112).darker (0.4f));
    setColour (juce::TextEditor::textColourId, juce::Colours::white);
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    setColour (juce::CaretComponent::caretColourId, juce::Colours::white.withAlpha (0.5f));
    setColour (juce::ToggleButton::tickColourId, juce::Colours::aliceblue);
    setColour (juce::Label::textColourId, juce::Colours::white);
    setColour (juce::AlertWindow::textColourId, juce::Colours::white);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Colour (Palette::activeTop));
    setColour (juce::PopupMenu::textColourId, juce::Colours::white.withAlpha (0.8f));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white.withAlpha (0.8f));
    setColour (juce::ListBox::backgroundColourId, Colour (Palette::menuBackground));
    setColour (juce::ListBox::outlineColourId, Colour (Palette::menuBorder));
    setColour (juce::ListBox::textColourId, Colour (Palette::lightText));
    setColour (juce::Slider::backgroundColourId, juce::Colours::black.withAlpha (0.1f));
    setColour (juce::Slider::trackColourId, juce::Colours::grey.darker (0.4f));
    setColour (juce::Slider::thumbColourId, juce::Colours::grey.brighter (0.4f));
    setColour (juce::ResizableWindow::backgroundColourId, Colour (Palette::windowBackground));
}

void NativeTheme::drawButtonFromRect (juce::Graphics& g, juce::Rectangle<float> r, bool toggled)
{
    // Negative sizes are clamped to zero so the rounded rectangles below never get a negative
    // extent.
    r = r.withWidth (juce::jmax (0.0f, r.getWidth())).withHeight (juce::jmax (0.0f, r.getHeight()));
    const Colour top (toggled ? Palette::activeTop : Palette::buttonTop);
    const Colour body (toggled ? Palette::activeBody : Palette::buttonBody);
    const Colour highlight (toggled ? Palette::activeHighlight : Palette::buttonHighlight);
    const float h2 = juce::jmax (0.0f, r.getHeight() - 2.0f);

    juce::Path shadow;
    // The shadow follows a shape inset by one pixel on the left and top, narrowed by two pixels,
    // with the same reduced height.
    shadow.addRoundedRectangle (r.getX() + 1.0f, r.getY() + 1.0f, juce::jmax (0.0f, r.getWidth() - 2.0f), h2, 4.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.25f), 1, {}).drawForPath (g, shadow);
    // Three fills are stacked a fraction of a pixel apart. For a 20 px height, h2 is 18: highlight
    // covers y 0..18, body 1..19 and top 0.5..18.5, so only a half-pixel highlight edge above and
    // a half-pixel body edge below show around the top colour.
    g.setColour (highlight);
    g.fillRoundedRectangle (r.getX(), r.getY(), r.getWidth(), h2, 4.0f);
    g.setColour (body);
    g.fillRoundedRectangle (r.getX(), r.getY() + 1.0f, r.getWidth(), h2, 4.0f);
    g.setColour (top);
    g.fillRoundedRectangle (r.getX(), r.getY() + 0.5f, r.getWidth(), h2, 4.0f);
}

void NativeTheme::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    // The button's colour and its hover and press states are ignored, so every button gets the
    // untoggled shape.
    drawButtonFromRect (g, button.getLocalBounds().toFloat(), false);
}

void NativeTheme::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    // Worked for an 80 x 24 button: yIndent is min(4, 7) = 4, cornerSize is 12, and each side
    // indent is at most 8 (5 on a connected side). The text is drawn from y 3 in a box 16 px high.
    // Nothing is drawn when the indents leave no width.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, juce::roundToInt ((float) yIndent * 0.83f), textWidth,
                          button.getHeight() - yIndent * 2, juce::Justification::centred, 2);
}

void NativeTheme::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float, bool ticked, bool,
                               bool, bool)
{
    // The box is square, sized from the width alone with 2 px trimmed on every side; the height
    // argument is ignored.
    const float d = juce::jmax (w - 4.0f, 0.0f);
    const juce::Rectangle<float> box (x + 2.0f, y + 2.0f, d, d);
    const Colour top (ticked ? Palette::activeTop : Palette::buttonTop);
    const Colour body (ticked ? Palette::activeBody : Palette::buttonBody);
    const Colour highlight (ticked ? Palette::activeHighlight : Palette::buttonHighlight);

    juce::Path circle;
    circle.addEllipse (box);
    juce::DropShadow (juce::Colours::black.withAlpha (0.05255f), 2, {}).drawForPath (g, circle);
    // A gradient runs from highlight to body over the upper half. The top colour is then filled
    // inset by half a pixel, leaving a thin rim of gradient around the disc.
    g.setGradientFill (
        juce::ColourGradient (highlight, box.getX(), box.getY(), body, box.getX(), box.getY() + d * 0.5f, false));
    g.fillEllipse (box);
    g.setColour (top);
    g.fillEllipse (x + 2.5f, y + 2.5f, juce::jmax (0.0f, d - 1.0f), juce::jmax (0.0f, d - 1.0f));
    if (ticked)
    {
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        // The tick is a white dot inset 3 px.
        g.fillEllipse (box.reduced (3.0f));
    }
}

void NativeTheme::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // For a 20 px button: t is 15 and the box 16.5, centred at y 1.75, with the text starting at x
    // 30.
    const float t = juce::jmin (0.75f * (float) button.getHeight(), 15.0f);
    const float box = 1.1f * t;
    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - box) * 0.5f, box, box, button.getToggleState(),
                 button.isEnabled(), highlighted, down);
    g.setColour (juce::Colours::white);
    g.setFont (t);
    const int textX = (int) (4.0f + box) + 10;
    g.drawFittedText (button.getButtonText(), textX, 0, juce::jmax (0, button.getWidth() - textX - 2),
                      button.getHeight(), juce::Justification::centredLeft, 10);
}

void NativeTheme::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Editors inside an alert window get a flat fill in their own colours with a one-pixel
    // underline. Any other editor gets the rounded dark box below.
    if (dynamic_cast<juce::AlertWindow*> (editor.getParentComponent()) != nullptr)
    {
        g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
        g.fillRect (0, 0, width, height);
        g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
        g.drawHorizontalLine (height - 1, 0.0f, (float) width);
        return;
    }
    if (width <= 0 || height <= 0)
        return;
    g.setColour (Colour (73, 73, 73).darker (0.4f));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 2.0f);
    g.setColour (Colour (39, 39, 39));
    g.drawRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 2.0f, 1.0f);
}

void NativeTheme::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (Colour (Palette::menuBackground));
    g.setColour (Colour (Palette::menuBorder));
    g.drawRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f, 2.0f);
}

void NativeTheme::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                     bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                     const juce::String& text, const juce::String& shortcutKeyText,
                                     const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    if (isSeparator)
    {
        // A separator is a dark and a light one-pixel line at the item's centre, inset 5 px on
        // each side.
        auto r = area.reduced (5, 0);
        const int y = r.getCentreY();
        g.setColour (Colour (0x33000000));
        g.fillRect (r.getX(), y, r.getWidth(), 1);
        g.setColour (Colour (0x66ffffff));
        g.fillRect (r.getX(), y + 1, r.getWidth(), 1);
        return;
    }
    auto r = area.reduced (1);
    auto textColour = textColourToUse != nullptr ? *textColourToUse : findColour (juce::PopupMenu::textColourId);
    // Disabled items never take the highlight, and their text is drawn at 30% of its alpha.
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (textColour.withMultipliedAlpha (isActive ? 1.0f : 0.3f));
    }

    auto font = getPopupMenuFont();
    // Caps the font so one line fits: an item 20 px high after the 1 px inset allows at most about
    // 15.4 px.
    const float maxFontHeight = (float) r.getHeight() / 1.3f;
    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);
    g.setFont (font);

    // The left column, 1.25 times the row height and never wider than the row, holds the icon or
    // tick and is taken out of the text area.
    auto iconArea =
        r.removeFromLeft (juce::jmin (juce::roundToInt ((float) r.getHeight() * 1.25f), r.getWidth())).toFloat();
    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea.reduced (4.0f),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    }
    else if (isTicked)
    {
        auto tick = getTickShape (0.75f);
        // The saved state restores the text colour chosen above once the tick is drawn.
        juce::Graphics::ScopedSaveState saved (g);
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.reduced (4.0f, 2.0f), true));
    }

    if (hasSubMenu)
    {
        const float a = font.getAscent() * 0.6f;
        const float x = (float) r.getRight() - a, cy = (float) r.getCentreY();
        juce::Path arrow;
        arrow.addTriangle (x, cy - a * 0.5f, x, cy + a * 0.5f, x + a * 0.6f, cy);
        g.fillPath (arrow);
        // Room for the arrow is taken from the text area so the label never runs under it.
        r.removeFromRight ((int) (a * 2.0f));
    }
    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);
    if (shortcutKeyText.isNotEmpty())
    {
        auto small = font;
        small.setHeight (font.getHeight() * 0.75f);
        small.setHorizontalScale (0.95f);
        g.setFont (small);
        // The shortcut is drawn right-aligned in the same area as the label, using a smaller,
        // narrower copy of the font.
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

void NativeTheme::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                              const juce::String& sectionName)
{
    g.setFont (getPopupMenuFont().boldened());
    g.setColour (juce::Colours::white);
    // Indented 12 px and set in the top 80% of the area, so the bold title sits just above its
    // items.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

void NativeTheme::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    drawButtonFromRect (g, { 0.0f, 0.0f, (float) width, (float) height }, false);
    // The arrow button sits inside the right end: for a 120 x 24 box it spans x 100..118 and y
    // 2..22, drawn in the toggled colours.
    const juce::Rectangle<float> square ((float) (width - height + 4), 2.0f, (float) (height - 6),
                                         (float) (height - 4));
    drawButtonFromRect (g, square, true);
    const float bx = square.getX(), by = square.getY(), bw = square.getWidth(), bh = square.getHeight();
    juce::Path arrows;
    // Two triangles: one pointing up with its apex at a quarter of the height, and one pointing
    // down with its apex at three quarters.
    arrows.addTriangle (bx + 0.5f * bw, by + 0.25f * bh, bx + 0.7f * bw, by + 0.45f * bh, bx + 0.3f * bw,
                        by + 0.45f * bh);
    arrows.addTriangle (bx + 0.5f * bw, by + 0.75f * bh, bx + 0.7f * bw, by + 0.55f * bh, bx + 0.3f * bw,
                        by + 0.55f * bh);
    g.setColour (Colour (Palette::lightText));
    g.fillPath (arrows);
}

void NativeTheme::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Set on every paint so that an editor the label opens shows white text; while editing, the
    // editor alone draws.
    label.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    label.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    if (label.isBeingEdited())
        return;
    juce::Font font (14.0f);
    g.setFont (font);
    // The colour's own alpha is kept: an alert window's hidden message label is transparent.
    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (label.isEnabled() ? 1.0f : 0.5f));
    auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    // The allowed line count is the area height over the 14 px font, at least one, so a 30 px
    // label wraps to two lines.
    g.drawFittedText (label.getText(), area, label.getJustificationType(),
                      juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                      label.getMinimumHorizontalScale());
}

void NativeTheme::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                juce::TextLayout& layout)
{
    juce::ignoreUnused (textArea);

    // The window's own layout: the text starts 80 px in, leaving that column to the icon, and
    // the buttons sit along the bottom. The icon is drawn whole inside its column.
    const auto bounds = alert.getLocalBounds().toFloat();
    g.setGradientFill (
        juce::ColourGradient (Colour (0xff333336), 0.0f, 0.0f, Colour (0xff262628), 0.0f, bounds.getHeight(), false));
    g.fillRoundedRectangle (bounds, 5.0f);
    g.setColour (Colour (Palette::menuBorder).brighter (0.25f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 5.0f, 1.0f);

    constexpr int iconColumn = 80;
    const auto type = alert.getAlertType();
    int textLeft = 12;
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        // The icon is a 40 px square at x 20, y 26, inside the 80 px column.
        const juce::Rectangle<float> icon (20.0f, 26.0f, 40.0f, 40.0f);
        juce::String glyph ("?");
        Colour colour (Palette::activeTop);
        juce::Path shape;
        // Warnings get a rounded triangle in their own colour with "!", and the glyph area drops
        // 10 px so it sits in the wider lower part. Every other icon type gets a circle with "?",
        // or "i" for info.
        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            glyph = "!";
            colour = Colour (0xffe0902a);
            shape.addTriangle (icon.getCentreX(), icon.getY(), icon.getRight(), icon.getBottom(), icon.getX(),
                               icon.getBottom());
            shape = shape.createPathWithRoundedCorners (4.0f);
        }
        else
        {
            if (type == juce::MessageBoxIconType::InfoIcon)
                glyph = "i";
            shape.addEllipse (icon);
        }
        g.setColour (colour);
        g.fillPath (shape);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (24.0f, juce::Font::bold));
        const auto glyphArea = type == juce::MessageBoxIconType::WarningIcon ? icon.withTrimmedTop (10.0f) : icon;
        g.drawText (glyph, glyphArea, juce::Justification::centred, false);
        textLeft = iconColumn;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // Text runs from y 30 to 20 px above the button row, starting at x 12 when there is no icon.
    layout.draw (g,
                 juce::Rectangle<float> ((float) textLeft, 30.0f, bounds.getWidth() - (float) textLeft,
                                         bounds.getHeight() - (float) getAlertWindowButtonHeight() - 20.0f));
}

void NativeTheme::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                              int titleSpaceX, int titleSpaceW, const juce::Image* icon, bool)
{
    // A zero-area bar draws nothing.
    if (w * h == 0)
        return;
    g.setGradientFill (
        juce::ColourGradient (Colour (69, 69, 69), 0.0f, 0.0f, Colour (57, 57, 57), 0.0f, (float) h, false));
    g.fillAll();
    juce::Font font ((float) h * 0.65f, juce::Font::bold);
    g.setFont (font);
    int textW = font.getStringWidth (window.getName());
    int iconW = 0, iconH = 0;
    if (icon != nullptr)
    {
        iconH = (int) font.getHeight();
        // The icon is scaled to the font height, keeping its aspect ratio, plus a 4 px gap; jmax
        // guards against an icon with zero height.
        iconW = icon->getWidth() * iconH / juce::jmax (1, icon->getHeight()) + 4;
    }
    textW = juce::jmin (titleSpaceW, textW + iconW);
    // Centres icon and name together, then keeps them inside the title space. With w 400, space
    // 10..310 and 120 px of content, x is 140. With 300 px of content, centring gives 50, which
    // overruns and is pulled back to 10.
    int textX = juce::jmax (titleSpaceX, (w - textW) / 2);
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;
    if (icon != nullptr)
    {
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        textX += iconW;
        textW -= iconW;
    }
    juce::Path text;
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, window.getName(), (float) textX, 0.0f, (float) textW, (float) h,
                          juce::Justification::centredLeft, 1);
    // The name becomes a path so the drop shadow can follow the glyph outlines, 4 px below them.
    glyphs.createPath (text);
    juce::DropShadow (juce::Colours::black.withAlpha (0.14f), 2, { 0, 4 }).drawForPath (g, text);
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.fillPath (text);
    g.setColour (Colour (92, 92, 92));
    // A light 2 px line along the top and a dark one along the bottom frame the bar.
    g.fillRect (0, 0, w, 2);
    g.setColour (Colour (29, 29, 29));
    g.fillRect (0, h - 2, w, 2);
}

juce::Button* NativeTheme::createDocumentWindowButton (int buttonType)
{
    juce::Path shape;
    const float crossThickness = 0.15f;
    // Shapes are drawn in a unit square; only their proportions matter, because paintButton scales
    // them to fit.
    if (buttonType == juce::DocumentWindow::closeButton)
    {
        shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, crossThickness);
        shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, crossThickness);
        return new LookAndFeel_V4_DocumentWindowButton ("close", Colour (0xff9A131D), shape, shape);
    }
    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, crossThickness);
        return new LookAndFeel_V4_DocumentWindowButton ("minimise", Colour (0xffaa8811), shape, shape);
    }
    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        shape.addLineSegment ({ 0.5f, 0.0f, 0.5f, 1.0f }, crossThickness);
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, crossThickness);
        juce::Path fullscreenShape;
        // The maximise button's toggled shape is a corner outline with an offset square, stroked
        // 30 units wide in its own 0..145 space; scaling to fit makes that size irrelevant.
        fullscreenShape.startNewSubPath (45.0f, 100.0f);
        fullscreenShape.lineTo (0.0f, 100.0f);
        fullscreenShape.lineTo (0.0f, 0.0f);
        fullscreenShape.lineTo (100.0f, 0.0f);
        fullscreenShape.lineTo (100.0f, 45.0f);
        fullscreenShape.addRectangle (45.0f, 45.0f, 100.0f, 100.0f);
        juce::PathStrokeType (30.0f).createStrokedPath (fullscreenShape, fullscreenShape);
        return new LookAndFeel_V4_DocumentWindowButton ("maximise", Colour (0xff0A830A), shape, fullscreenShape);
    }
    // Other button types get no button.
    return nullptr;
}

NativeTheme::LookAndFeel_V4_DocumentWindowButton::LookAndFeel_V4_DocumentWindowButton (const juce::String& name,
                                                                                       juce::Colour c,
                                                                                       const juce::Path& normal,
                                                                                       const juce::Path& toggled)
    : juce::Button (name),
      colour (c),
      normalShape (normal),
      toggledShape (toggled)
{
}

void NativeTheme::LookAndFeel_V4_DocumentWindowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Alpha is 0.6 at rest and just under 1 when hovered. Disabled or pressed multiplies it by
    // 0.6, giving 0.36 or about 0.6.
    float alpha = highlighted ? 0.999f : 0.6f;
    if (! isEnabled() || down)
        alpha *= 0.6f;
    g.setColour (juce::Colours::white.withAlpha (alpha));
    auto& shape = getToggleState() ? toggledShape : normalShape;
    // The shape fits the bounds less 30% of the height on every side, so a 20 px button draws it
    // within an 8 px tall area.
    const float reduce = (float) getHeight() * 0.3f;
    g.fillPath (shape, shape.getTransformToScaleToFit (getLocalBounds().toFloat().reduced (reduce), true));
}
} // namespace NativeGUI
