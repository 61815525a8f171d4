/*
 * Restyles the framework's standard controls by overriding LookAndFeel_V4 drawing hooks: button
 * faces and text, toggles and tick boxes, text editors, popup menus and their section headers,
 * combo boxes, labels, alert boxes and document-window title bars. Palette groups the colours as
 * packed juce::uint32 constants. drawButtonFromRect is static, so a button face can be drawn from
 * a bare rectangle without a theme instance. Title-bar buttons come from
 * createDocumentWindowButton, and the nested button class draws a path shape in a single colour.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace NativeGUI
{
/** The plug-in's look-and-feel for the framework's own controls (module panels are images). */
class NativeTheme : public juce::LookAndFeel_V4
{
public:
    // Compile-time constants kept in one place; a juce::Colour can be made from any of them where
    // it is drawn.
    struct Palette
    {
        static constexpr juce::uint32 buttonTop = 0xff585858, buttonBody = 0xff494949, buttonHighlight = 0xff7d7d7d;
        static constexpr juce::uint32 activeTop = 0xff1674da, activeBody = 0xff1b528d, activeHighlight = 0xff5ba1ed;
        static constexpr juce::uint32 menuBackground = 0xff393939, menuBorder = 0xff474747;
        static constexpr juce::uint32 lightText = 0xffe6e6e6, windowBackground = 0xff29292b;
    };

    NativeTheme();
    void setColours();

    /** Every button face: shadow, then highlight, body and top fills offset by half a pixel. */
    static void drawButtonFromRect (juce::Graphics& g, juce::Rectangle<float> r, bool toggled);

    // Scrollbars made under this theme default to 8 pixels thick.
    int getDefaultScrollbarWidth() override { return 8; }
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool, bool) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool enabled,
                      bool highlighted, bool down) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    // The body is empty, so no outline is drawn and a text editor shows only the fill from
    // fillTextEditorBackground.
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    // buttonType is one of the DocumentWindow title-bar button kinds, such as close, minimise or
    // maximise.
    juce::Button* createDocumentWindowButton (int buttonType) override;

    /** Title-bar button: a shape (and a toggled shape) in white, no background. */
    class LookAndFeel_V4_DocumentWindowButton : public juce::Button
    {
    public:
        LookAndFeel_V4_DocumentWindowButton (const juce::String& name, juce::Colour c, const juce::Path& normal,
                                             const juce::Path& toggled);
        // highlighted and down are the framework's hover and pressed states for this repaint.
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    private:
        juce::Colour colour;
        juce::Path normalShape, toggledShape;
    };
};
} // namespace NativeGUI
