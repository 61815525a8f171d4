#pragma once

#include "rack/ParameterManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace ZentrivoGUI
{
/** The display function of a unit ("db", "%", "hz", "ratio", or any other unit written after
    the number); none for an empty unit or "specialConvert". */
std::function<juce::String (double)> getDisplayFunction (juce::String unit, juce::Slider* slider);

/** Installs the unit's display function as the slider's text-from-value function and the
    matching parser as its value-from-text function (text that is not a number leaves the value
    as it was; results are clamped to the slider's range). */
void setDisplayFunction (juce::String unit, juce::Slider* slider);

/** Installs only the unit's parser (see setDisplayFunction). */
void setValueParser (juce::String unit, juce::Slider* slider);
} // namespace ZentrivoGUI

namespace ZentrivoGUI::Widgets
{
class PopupManager;

/** The automation assignment of one control and the menu that changes it. */
struct AutomationTarget
{
    static constexpr int removeItem = 100;
    static constexpr int setToDefaultItem = 101;
    static constexpr int valueFieldItem = 102;

    ParameterManager* manager = nullptr; // not owned; may be null
    juce::String parameterId;
    int slot = 0; // 0 = none, 1..18
    bool submenu = true;

    /** Stores the manager and the id and reads the slot. */
    void attach (ParameterManager* m, const juce::String& id);

    /** "Remove Automation" (when assigned) and the 18 slot items, as the sub-menu "Automation"
        of `menu`; nothing when the sub-menu flag is off. */
    void addItemsTo (juce::PopupMenu& menu) const;

    /** Applies a chosen item; false when the item is not an automation item. */
    bool choose (int itemId);
};

/** Interface the editor implements for components that reach it. */
class MainEditor
{
public:
    virtual ~MainEditor() = default;
    virtual void doWithFile (juce::File) {}
    virtual void doSomethingWithInt (int) {}
};

/** Positioning anchor of a panel; draws nothing. */
class Background : public juce::Component
{
public:
    Background() { setInterceptsMouseClicks (false, true); }
};

/** Carries a knob's value-entry label into a popup menu. */
class LabelHolder : public juce::Component
{
public:
    void resized() override;
};

/** The value bubble shown over the hovered knob. */
class PopupManager : public juce::Component
{
public:
    PopupManager();
    void paint (juce::Graphics& g) override;

    /** The bubble's bounds for a knob at `knob` (in the bubble parent's space). */
    juce::Rectangle<int> placeFor (juce::Rectangle<int> knob, int parentHeight) const;

    bool arrowAtBottom = false;
    float widthFactor = 1.35f;
    float yOffset = 0.0f;
    float xOffset = 0.0f;
    juce::String text;
    float fillAlpha = 0.0f;
    juce::Colour fillColour { juce::Colour::fromRGBA (44, 44, 44, 190) };
    juce::Component::SafePointer<juce::Component> owner; // the knob it shows

    static constexpr int bubbleHeight = 35;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (PopupManager)
};

//==============================================================================
/** Film-strip rotary knob or fader. */
class Knob : public juce::Slider
{
public:
    Knob();
    ~Knob() override;

    void attachToParameter (juce::RangedAudioParameter& parameter, juce::String parameterID, ParameterManager* manager);
    void setImage (juce::String name, juce::String folder);
    void setFilmStrip (const juce::Image& image)
    {
        filmStrip = image;
        repaint();
    }
    void setPopupManager (PopupManager* bubble) { popupManager = bubble; }
    PopupManager* getPopupManager() const { return popupManager.get(); }

    /** The right-button menu as data: automation items, then (knobs) "Set To Default" and the
        value field. */
    virtual juce::PopupMenu createMenu();
    /** Applies a menu result. */
    void handleMenuResult (int result);
    void doAutomationMenu();
    void paintOverlay();
    /** The frame the knob shows now. */
    int currentFrame();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}
    void valueChanged() override;
    double proportionOfLengthToValue (double proportion) override;
    double valueToProportionOfLength (double value) override;

    juce::String imageName;
    bool stepped = false;
    bool wantsOffset = true;
    bool fat = false;
    juce::StringArray tempoNames { " 1/1 ",  " 1/1 * ",  " 1/1 T ",  " 1/2 ", " 1/2 * ", " 1/2 T ",
                                   " 1/4 ",  " 1/4 * ",  " 1/4 T ",  " 1/8 ", " 1/8 * ", " 1/8 T ",
                                   " 1/16 ", " 1/16 * ", " 1/16 T ", " 1/32 " };
    float bubbleTextScale = 1.0f;
    bool tempo = false;
    juce::Label valueLabel;
    LabelHolder labelHolder;
    bool menuNotTargeted = false;
    AutomationTarget automation;
    juce::Image filmStrip;
    int frames = 60;
    bool reverse = false;
    juce::String displayUnit;

protected:
    void showMenu (juce::PopupMenu menu);
    bool bubbleShowing() const;

    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    juce::WeakReference<PopupManager> popupManager;
};

/** Vector-drawn rotary knob (header controls). */
class VectorKnob : public Knob
{
public:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    int arcMode = 0; // 0 from the left end, 1 bipolar from the top, 2 to the right end
    bool hovered = false;
    juce::Colour valueColour { 0xff1674da };
};

/** Vector-drawn horizontal bipolar fader. */
class VectorSlider : public Knob
{
public:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    bool hovered = false;
};

/** Multi-position film-strip switch: a click steps through the positions. */
class Switch3 : public Knob
{
public:
    Switch3();

    /** The left-button release at `point`: cycles, or calls the position callback. */
    void click (juce::Point<int> point);
    juce::Rectangle<int> scaledPositionRect (int index) const;

    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    juce::PopupMenu createMenu() override;

    juce::Rectangle<int> layoutHitRect; // x2, y2, w2, h2 in layout units
    juce::Rectangle<int> hitRect;       // in pixels, set by the placement
    bool hasHitRect = false;            // without one the whole switch reacts
    float hitScale = 1.0f;
    bool positionCallbackEnabled = false;
    std::function<void (int)> positionCallback;
    juce::Array<juce::Rectangle<int>> positionRects;
    int positions = 3;
};

/** Two-frame film-strip switch with its own hit rectangle. */
class Toggle : public juce::ToggleButton
{
public:
    Toggle();
    ~Toggle() override;

    void attachToParameter (juce::RangedAudioParameter& parameter, juce::String parameterID, ParameterManager* manager);
    void setImage (juce::String name, juce::String folder);
    void setFilmStrip (const juce::Image& image)
    {
        filmStrip = image;
        repaint();
    }
    juce::PopupMenu createMenu() const;
    void doAutomationMenu();

    void mouseDown (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void paintButton (juce::Graphics&, bool, bool) override {}

    juce::String imageName;
    AutomationTarget automation;
    juce::Rectangle<int> layoutHitRect;
    juce::Rectangle<int> hitRect;
    bool hasHitRect = false;
    juce::Image filmStrip;
    static constexpr int frames = 2;

private:
    std::unique_ptr<juce::ButtonParameterAttachment> attachment;
};

/** Film-strip selector with several clickable rectangles. */
class HotSpot : public juce::Component
{
public:
    HotSpot();
    ~HotSpot() override;

    void attachToParameter (juce::RangedAudioParameter& parameter, juce::String parameterID, ParameterManager* manager);
    void setImage (juce::String name, juce::String folder);
    void setFilmStrip (const juce::Image& image)
    {
        filmStrip = image;
        repaint();
    }
    void addHotspots (juce::String text);
    /** The rectangle `index` at the current size (none when the reference width is 0). */
    juce::Rectangle<int> scaledRect (int index) const;
    /** A left click at `point`. */
    void click (juce::Point<int> point);
    juce::PopupMenu createMenu() const;

    void mouseDown (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;

    juce::String imageName;
    AutomationTarget automation;
    int currentIndex = 0;
    float referenceWidth = 0.0f, referenceHeight = 0.0f;
    juce::String hotspotString;
    juce::Array<juce::Rectangle<int>> rectangles;
    juce::Image filmStrip;
    int frames = 2;

private:
    std::unique_ptr<juce::ParameterAttachment> attachment;
};

/** Film-strip meter fed by the module; never takes clicks. */
class VUMeter : public juce::Component
{
public:
    VUMeter() { setInterceptsMouseClicks (false, false); }
    void setImage (juce::String name, juce::String folder);
    void setFilmStrip (const juce::Image& image)
    {
        filmStrip = image;
        repaint();
    }
    void setLevel (float newLevel);
    float getLevel() const noexcept { return level.load(); }
    int currentFrame() const;
    /** How many times setLevel asked for a repaint: only when the frame shown changed. */
    int getRepaintRequests() const noexcept { return repaintRequests; }

    void paint (juce::Graphics&) override;
    void resized() override {}

    juce::String imageName;
    bool wantsOffset = true;
    bool fat = false;
    std::atomic<float> level { 0.0f };
    juce::Image filmStrip;
    int frames = 60;

private:
    int repaintRequests = 0;
};

/** What both choice widgets share: items from ";"-separated text, the parameter attachment,
    the automation menu on the right button (with a manager) and the double-click callback. */
class ChoiceBox : public juce::ComboBox
{
public:
    ~ChoiceBox() override;

    void attachToParameter (juce::RangedAudioParameter& parameter, juce::String parameterID, ParameterManager* manager);
    void addItems (juce::String text);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    juce::StringArray items;
    std::function<void()> onDoubleClick;
    AutomationTarget automation;

private:
    std::unique_ptr<juce::ComboBoxParameterAttachment> attachment;
};

/** Choice shown as centred text with step buttons. */
class ComboBoxButtons : public ChoiceBox
{
public:
    ComboBoxButtons();

    /** One step forwards (+1) or backwards (-1), wrapping at both ends. */
    void step (int direction);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    bool hovered = false;
    juce::TextButton nextButton { juce::String::fromUTF8 ("\xe2\x96\xb6") };
    juce::TextButton previousButton { juce::String::fromUTF8 ("\xe2\x97\x80") };
    juce::String currentText;
    juce::Colour textColour { juce::Colours::white };
    juce::Font font { 14.0f };
    juce::Justification justification { juce::Justification::centred };
    juce::DropShadow shadow { juce::Colours::black.withAlpha (0.3f), 2, { 0, 1 } };
    juce::Image image;
};

/** Drop-down choice with optional short labels. */
class ComboBox : public ChoiceBox
{
public:
    void addItemsAlt (juce::String text);
    juce::String shownText() const;

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void paint (juce::Graphics&) override;
    void resized() override {}

    juce::StringArray shortLabels;
    bool useShortLabels = false;
    juce::String currentText;
    juce::Colour textColour { juce::Colours::white };
    juce::Font font { 14.0f };
    juce::Justification justification { juce::Justification::centredLeft };
    juce::DropShadow shadow { juce::Colours::black.withAlpha (0.3f), 2, { 0, 1 } };
    juce::Image image;
};

/** Icon and/or text button for strips, header and browser. */
class Button : public juce::ToggleButton
{
public:
    Button();
    Button (juce::String imageName, int inset, float opacity, bool drawBackground, juce::String folder, int layout);
    Button (juce::String text, juce::String imageName, int inset, float opacity, int layout, juce::String folder,
            juce::Justification justification);
    ~Button() override;

    void attachToParameter (juce::RangedAudioParameter& parameter, juce::String parameterID, ParameterManager* manager);
    void setImage (juce::String imageName, juce::String folder, int inset, int xOffset, int yOffset, float opacity,
                   int layout);
    void setAltImage (juce::String imageName, juce::String folder);
    void setText (juce::String text, juce::Justification justification);
    /** The opacity the image is drawn with now. */
    float currentImageOpacity() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintButton (juce::Graphics&, bool, bool) override {}
    void resized() override {}

    bool tintImage = false;
    juce::Colour tintColour { juce::Colours::white };
    juce::Colour hoverFillColour { juce::Colours::white.withAlpha (0.16f) };
    bool drawBackground = true;
    bool actAsToggle = false;
    float cornerSize = 4.0f;
    bool hasAltImage = false;
    std::function<void()> onDoubleClick, callback2, callback3;
    AutomationTarget automation;
    int imageLayout = 1;
    int imageInset = 0, imageXOffset = 0, imageYOffset = 0;
    float imageOpacity = 1.0f;
    juce::String text;
    juce::Font font { 14.0f };
    juce::Colour textColour { juce::Colours::white };
    juce::Justification justification { juce::Justification::centred };
    juce::DropShadow shadow { juce::Colours::black.withAlpha (0.3f), 2, { 0, 1 } };
    juce::Image image, altImage;
    bool hasImage = false;

private:
    std::unique_ptr<juce::ButtonParameterAttachment> attachment;
};

/** Vector bar meter in dB. */
class VectorMeter : public juce::Component
{
public:
    VectorMeter() { setInterceptsMouseClicks (false, false); }
    void setLevel (float linear);
    void paint (juce::Graphics&) override;

    float level = 0.0f;
};

/** Static text. */
class TextLabel : public juce::Component
{
public:
    TextLabel (juce::String text = {}, juce::Justification justification = juce::Justification::centred,
               float fontHeight = 14.0f);
    void setText (juce::String text, juce::Justification justification, float fontHeight);
    void paint (juce::Graphics&) override;

    juce::String text;
    juce::Colour colour { 0xffd1d1d1 };
    juce::Font font;
    juce::Justification justification { juce::Justification::centred };
};
} // namespace ZentrivoGUI::Widgets
