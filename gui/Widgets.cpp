/*
 * Implements the panel's controls: film-strip and vector knobs, a slider, a switch, toggles,
 * hotspot areas, meters, choice boxes, buttons and labels, plus the unit-based text and value
 * conversion installed on sliders. A control bound to a parameter first drops its old attachment,
 * then records its automation target with AutomationTarget::attach, then creates a JUCE parameter
 * attachment. A right click opens an asynchronous menu, and its result reaches the
 * AutomationTarget (and, for knobs, the default and value items) only while the control still
 * exists. Frame choice, strip orientation, hit rectangles and choice stepping all go through
 * WidgetMaths, so the components hold only state such as values, images, hover flags and the
 * shared value bubble.
 */
#include "gui/Widgets.h"

#include "gui/Resources.h"
#include "gui/WidgetMaths.h"

#include <cmath>

namespace ZentrivoGUI
{
// Gives an empty function when there is no unit or the unit is "specialConvert", so callers keep
// the slider's existing textFromValueFunction. Otherwise it returns a lambda that holds its own
// copy of the unit and formats through valueToText. The slider argument is not used.
std::function<juce::String (double)> getDisplayFunction (juce::String unit, juce::Slider*)
{
    if (unit.isEmpty() || unit == "specialConvert")
        return {};
    return [unit] (double value) { return WidgetMaths::valueToText (unit, value); };
}

// The installed parser reads the slider's current value and range when the text is typed, not when
// the parser is installed. Text that is not a number therefore leaves the value as it is, and the
// result always lands inside whatever range the slider has at that moment.
void setValueParser (juce::String unit, juce::Slider* slider)
{
    if (slider == nullptr)
        return;
    slider->valueFromTextFunction = [unit, slider] (const juce::String& text)
    { return WidgetMaths::textToValue (unit, text, slider->getValue(), slider->getMinimum(), slider->getMaximum()); };
}

void setDisplayFunction (juce::String unit, juce::Slider* slider)
{
    if (slider == nullptr)
        return;
    // The display function is replaced only when a unit gives one. The parser is still installed
    // for every unit, including an empty one.
    if (auto display = getDisplayFunction (unit, slider))
        slider->textFromValueFunction = std::move (display);
    setValueParser (unit, slider);
}
} // namespace ZentrivoGUI

namespace ZentrivoGUI::Widgets
{
namespace
{
    /** Opens a menu asynchronously over the editor's top-level component; the result reaches
        `onResult` only while the component lives. */
    void showMenuFor (juce::Component& component, juce::PopupMenu menu, bool targeted,
                      std::function<void (int)> onResult)
    {
        // Parenting the menu to the top-level component makes JUCE draw it inside the editor's
        // window rather than as a separate desktop window.
        auto options = juce::PopupMenu::Options().withParentComponent (component.getTopLevelComponent());
        // An untargeted menu opens at the mouse position, which is the JUCE default when no target
        // component is set.
        if (targeted)
            options = options.withTargetComponent (&component);

        // The SafePointer becomes null once the component is deleted, so a menu that closes after
        // its control has gone calls nothing.
        juce::Component::SafePointer<juce::Component> safe (&component);
        menu.showMenuAsync (options,
                            [safe, onResult = std::move (onResult)] (int result)
                            {
                                // A result of 0 means the menu was dismissed without a choice, so
                                // it never reaches the handler.
                                if (safe != nullptr && result != 0)
                                    onResult (result);
                            });
    }

    // Holds only the automation submenu. It stays empty when the target's submenu flag is off.
    juce::PopupMenu automationOnlyMenu (const AutomationTarget& automation)
    {
        juce::PopupMenu menu;
        automation.addItemsTo (menu);
        return menu;
    }

    /** The automation menu of a control whose target is one of its members (the result reaches it
    only while the control lives). */
    void showAutomationMenu (juce::Component& component, AutomationTarget& automation)
    {
        // The lambda captures automation by reference. It is only called while the component lives
        // because of the SafePointer check inside showMenuFor.
        showMenuFor (component, automationOnlyMenu (automation), true,
                     [&automation] (int result) { automation.choose (result); });
    }

    juce::Image loadResource (const juce::String& name, const juce::String& folder)
    {
        return Resources::fetchImage (name, folder);
    }
} // namespace

//==============================================================================
void AutomationTarget::attach (ParameterManager* m, const juce::String& id)
{
    manager = m;
    parameterId = id;
    // A null manager means no automation (slot 0). Any slot the manager reports is clamped to
    // 0..numAutomationSlots, so later comparisons against menu ids stay in range.
    slot = m != nullptr ? juce::jlimit (0, ParameterManager::numAutomationSlots, m->getAutomation (id)) : 0;
}

void AutomationTarget::addItemsTo (juce::PopupMenu& menu) const
{
    // With the submenu flag off nothing is added, but choose still accepts the same ids if they
    // arrive.
    if (! submenu)
        return;

    juce::PopupMenu items;
    // The remove entry appears only when a slot is already assigned.
    if (slot > 0)
    {
        items.addItem (removeItem, "Remove Automation");
        items.addSeparator();
    }
    // Item id n stands for slot n, and choose relies on that mapping. The current slot is shown
    // ticked.
    for (int n = 1; n <= ParameterManager::numAutomationSlots; ++n)
        items.addItem (n, ParameterManager::automationName (n), true, n == slot);
    menu.addSubMenu ("Automation", items);
}

// Maps removeItem to slot 0 and ids 1..numAutomationSlots to themselves. Any other id returns
// false, so callers such as Knob::handleMenuResult can then try their own items. The slot changes
// locally even without a manager; the manager is told only when there is both a manager and a
// parameter id.
bool AutomationTarget::choose (int itemId)
{
    int newSlot = -1;
    if (itemId == removeItem)
        newSlot = 0;
    else if (itemId >= 1 && itemId <= ParameterManager::numAutomationSlots)
        newSlot = itemId;
    if (newSlot < 0)
        return false;

    slot = newSlot;
    if (manager != nullptr && parameterId.isNotEmpty())
        manager->setAutomationParameter ({ parameterId, newSlot });
    return true;
}

//==============================================================================
void LabelHolder::resized()
{
    // The label is inset from the left by half the holder's height. For example, the 60x25 holder
    // puts the label at x 12 with width 48.
    if (auto* label = getChildComponent (0))
        label->setBounds (getLocalBounds().withTrimmedLeft (getHeight() / 2));
}

PopupManager::PopupManager()
{
    // The bubble never takes clicks, so it cannot block the knobs it floats over.
    setInterceptsMouseClicks (false, false);
}

// The width is the knob's width times widthFactor, centred on the knob's centre plus xOffset, and
// placed at the knob's bottom minus yOffset. For example, a knob at x 100 with width 40 and bottom
// 200, with widthFactor 1.5, gives width 60 and x = 120 + xOffset - 30. A bubble that would run
// past the parent's bottom is moved up to parentHeight - 39. The float-to-int casts truncate
// toward zero.
juce::Rectangle<int> PopupManager::placeFor (juce::Rectangle<int> knob, int parentHeight) const
{
    const int width = juce::jmax (0, (int) ((float) knob.getWidth() * widthFactor));
    const int x = (int) ((float) (knob.getX() + knob.getWidth() / 2) + xOffset - (float) (width / 2));
    int y = (int) ((float) knob.getBottom() - yOffset);
    if (y + bubbleHeight > parentHeight)
        y = parentHeight - 39;
    return { x, y, width, bubbleHeight };
}

void PopupManager::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // Eight pixels at the arrow's end are kept for the arrow, and the text body uses the rest.
    const auto body = arrowAtBottom ? bounds.withTrimmedBottom (8.0f) : bounds.withTrimmedTop (8.0f);
    if (body.isEmpty())
        return;

    const juce::Point<float> tip (bounds.getCentreX(), arrowAtBottom ? bounds.getBottom() : bounds.getY());
    // The arrow base is 20% of the body's smaller side, capped at 15. For example, a 60x30 body
    // gives an arrow base of 6.
    const auto arrowBase = juce::jmin (0.2f * juce::jmin (body.getWidth(), body.getHeight()), 15.0f);
    juce::Path bubble;
    bubble.addBubble (body, bounds, tip, 5.0f, arrowBase);

    // A fillAlpha of 0 or less falls back to an alpha of 190/255.
    g.setColour (fillColour.withAlpha (fillAlpha > 0.0f ? fillAlpha : 190.0f / 255.0f));
    g.fillPath (bubble);
    g.setColour (juce::Colours::white.withAlpha (0.4f));
    g.strokePath (bubble, juce::PathStrokeType (0.5f));
    g.setColour (juce::Colours::white);
    g.setFont (14.0f);
    // The text is drawn on a single line and shrunk to fit the body if needed.
    g.drawFittedText (text, body.toNearestInt(), juce::Justification::centred, 1);
}

//==============================================================================
Knob::Knob()
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    // There is no text box; the value is shown in the hover bubble and in the menu's editable
    // field.
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setNumDecimalPlacesToDisplay (2);

    // The field edits on a single click, and losing focus keeps the typed text instead of
    // discarding it.
    valueLabel.setEditable (true, false, false);
    valueLabel.onTextChange = [this]
    {
        // Typed text goes through getValueFromText, and so through the unit or tempo parser
        // installed in attachToParameter.
        setValue (getValueFromText (valueLabel.getText()), juce::sendNotificationAsync);
        // Closes the menu that holds this field once an edit is committed.
        juce::PopupMenu::dismissAllActiveMenus();
    };
    labelHolder.addAndMakeVisible (valueLabel);
    // The size matches the 60x25 custom item that createMenu adds.
    labelHolder.setSize (60, 25);
}

Knob::~Knob()
{
    // The attachment is released first, so the parameter stops driving this slider while it is
    // being torn down. The bubble is hidden only when this knob owns it, so a bubble that is now
    // showing for another knob stays visible.
    attachment.reset();
    if (auto* bubble = popupManager.get(); bubble != nullptr && bubble->owner == this)
        bubble->setVisible (false);
}

void Knob::attachToParameter (juce::RangedAudioParameter& parameter, juce::String parameterID,
                              ParameterManager* manager)
{
    attachment.reset();
    automation.attach (manager, parameterID);
    // The slider attachment takes its range and text functions from the parameter. The explicit
    // setValue that follows syncs the knob with the parameter's current denormalised value.
    attachment = std::make_unique<juce::SliderParameterAttachment> (parameter, *this, nullptr);
    setValue (parameter.convertFrom0to1 (parameter.getValue()), juce::sendNotificationAsync);

    // The attachment's parser reads only a leading number ("1.5 Khz" is 1.5, "abc" is 0).
    setValueParser (displayUnit, this);
    // The unit parser above is installed after the attachment, so it replaces the attachment's
    // parser. For tempo knobs the numeric parser is kept as a fallback, and tempo names are tried
    // first, compared case-insensitively after trimming. A match gives the name's index clamped to
    // the range; for example, text equal to tempoNames[3] gives 3.
    if (tempo)
    {
        auto numeric = valueFromTextFunction;
        valueFromTextFunction = [this, numeric] (const juce::String& text)
        {
            for (int i = 0; i < tempoNames.size(); ++i)
                if (tempoNames[i].trim().equalsIgnoreCase (text.trim()))
                    return juce::jlimit (getMinimum(), getMaximum(), (double) i);
            return numeric (text);
        };
    }
}

void Knob::setImage (juce::String name, juce::String folder)
{
    imageName = name;
    setFilmStrip (loadResource (name, folder));
}

// The menu holds the automation submenu, then Set To Default, then the value field. The label is
// refreshed from the current value just before the menu is built, so the field opens showing the
// knob's present text.
juce::PopupMenu Knob::createMenu()
{
    juce::PopupMenu menu;
    automation.addItemsTo (menu);
    menu.addSeparator();
    menu.addItem (AutomationTarget::setToDefaultItem, "Set To Default");
    menu.addSeparator();
    valueLabel.setText (getTextFromValue (getValue()), juce::dontSendNotification);
    menu.addCustomItem (AutomationTarget::valueFieldItem, labelHolder, 60, 25, false);
    return menu;
}

void Knob::handleMenuResult (int result)
{
    // Automation ids are checked first. Assigning a slot hides this knob's bubble, since
    // mouseEnter never shows a bubble for an automated knob. Any other result is checked against
    // Set To Default, which applies the double-click return value.
    if (automation.choose (result))
    {
        if (automation.slot > 0 && bubbleShowing())
            popupManager->setVisible (false);
        return;
    }
    if (result == AutomationTarget::setToDefaultItem)
        setValue (getDoubleClickReturnValue(), juce::sendNotificationAsync);
}

void Knob::showMenu (juce::PopupMenu menu)
{
    // The menu is targeted at the knob unless menuNotTargeted is set. The result is dropped if the
    // knob has been deleted by then.
    juce::Component::SafePointer<Knob> safe (this);
    showMenuFor (*this, std::move (menu), ! menuNotTargeted,
                 [safe] (int result)
                 {
                     if (auto* knob = safe.getComponent())
                         knob->handleMenuResult (result);
                 });
}

void Knob::doAutomationMenu()
{
    showMenu (createMenu());
}

bool Knob::bubbleShowing() const
{
    auto* bubble = popupManager.get();
    // Checking the owner keeps one knob from reacting to a bubble that is currently showing
    // another knob.
    return bubble != nullptr && bubble->isVisible() && bubble->owner == this;
}

void Knob::paintOverlay()
{
    auto* bubble = popupManager.get();
    if (bubble == nullptr)
        return;

    // A tempo knob shows the tempo name whose index is the value's position frame; other knobs
    // show their display text. The width is the text width times bubbleTextScale plus 30, so a
    // 40-pixel text at scale 1 gives 70. Resizing keeps the centre, so the bubble grows evenly on
    // both sides of the knob.
    const auto text = tempo ? tempoNames[WidgetMaths::positionFrameIndex (getValue(), tempoNames.size())]
                            : getTextFromValue (getValue());
    const auto width = juce::jmax (0, (int) (juce::Font (14.0f).getStringWidthFloat (text) * bubbleTextScale + 30.0f));
    bubble->text = text;
    bubble->setBounds (bubble->getBounds().withSizeKeepingCentre (width, bubble->getHeight()));
    bubble->repaint();
}

void Knob::mouseEnter (const juce::MouseEvent&)
{
    auto* bubble = popupManager.get();
    // Automated knobs never show the bubble.
    if (automation.slot > 0 || bubble == nullptr)
        return;

    // Placed in the bubble's parent from wherever the knob is; a knob without a Background
    // ancestor uses its own position.
    juce::Rectangle<int> area = getBounds();
    int parentHeight = getParentHeight();
    if (auto* space = bubble->getParentComponent())
    {
        area = space->getLocalArea (this, getLocalBounds());
        parentHeight = space->getHeight();
    }
    else if (auto* background = findParentComponentOfClass<Background>())
    {
        if (auto* space = background->getParentComponent())
        {
            area = space->getLocalArea (this, getLocalBounds());
            parentHeight = space->getHeight();
        }
    }

    // The owner is set before the bubble is shown, so bubbleShowing is already true when drags and
    // value changes arrive.
    bubble->owner = this;
    bubble->setBounds (bubble->placeFor (area, parentHeight));
    bubble->setVisible (true);
    // The bubble is brought to the front without taking keyboard focus.
    bubble->toFront (false);
    // placeFor sets a width from the knob's size; paintOverlay then sets the final width from the
    // text around the same centre.
    paintOverlay();
}

void Knob::mouseExit (const juce::MouseEvent&)
{
    // The bubble is hidden whenever the mouse leaves the knob.
    if (auto* bubble = popupManager.get())
        bubble->setVisible (false);
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    // A right click opens the menu and never reaches Slider::mouseDown, so no drag starts from it.
    if (e.mods.isRightButtonDown())
        doAutomationMenu();
    else
        juce::Slider::mouseDown (e);
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    juce::Slider::mouseDrag (e);
    // The bubble text follows the drag only while the knob is unautomated and owns the bubble.
    if (automation.slot == 0 && bubbleShowing())
        paintOverlay();
}

void Knob::valueChanged()
{
    // Value changes from the parameter or the host update the bubble too, not only those from
    // mouse drags.
    if (automation.slot == 0 && bubbleShowing())
        paintOverlay();
}

double Knob::proportionOfLengthToValue (double proportion)
{
    // With reverse set, both directions are mirrored, so the two functions stay inverse. For
    // example, a value at 80% of the range maps to proportion 0.2, and proportion 0.2 maps back to
    // it.
    return juce::Slider::proportionOfLengthToValue (reverse ? 1.0 - proportion : proportion);
}

double Knob::valueToProportionOfLength (double value)
{
    const auto p = juce::Slider::valueToProportionOfLength (value);
    return reverse ? 1.0 - p : p;
}

int Knob::currentFrame()
{
    const auto value = getValue();
    // The frame comes from the already mirrored proportion. The raw value is also passed for the
    // three-frame unstepped case, which shows the value truncated.
    return WidgetMaths::knobFrameIndex (valueToProportionOfLength (value), value, frames, stepped, wantsOffset);
}

void Knob::paint (juce::Graphics& g)
{
    // A knob without a film strip draws nothing.
    if (filmStrip.isNull())
        return;
    const bool vertical =
        WidgetMaths::knobStripIsVertical (filmStrip.getWidth(), filmStrip.getHeight(), frames, stepped, fat);
    WidgetMaths::drawStripFrame (g, filmStrip, frames, currentFrame(), vertical, getLocalBounds());
}

//==============================================================================
void VectorKnob::mouseEnter (const juce::MouseEvent& e)
{
    hovered = true;
    Knob::mouseEnter (e);
    repaint();
}

void VectorKnob::mouseExit (const juce::MouseEvent& e)
{
    hovered = false;
    Knob::mouseExit (e);
    repaint();
}

void VectorKnob::paint (juce::Graphics& g)
{
    // Sizes are drawn for a 100-pixel design with 2 pixels on each side, so a knob 104 wide gives
    // s = 1. Widths of 4 or less draw nothing.
    const float s = (float) (getWidth() - 4) / 100.0f;
    if (s <= 0.0f)
        return;
    const int m = (int) (8.0f * s);
    const auto area =
        juce::Rectangle<int> (m, m, getWidth() - 2 * m, juce::jmax (getHeight(), 4) - 2 * m - 4).toFloat();
    if (area.isEmpty())
        return;

    const auto centre = area.getCentre();
    const float radius = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;
    const auto rad = [] (float degrees) { return juce::degreesToRadians (degrees); };
    auto arc = [&] (float r, float from, float to, juce::Colour colour)
    {
        juce::Path p;
        p.addCentredArc (centre.x, centre.y, r, r, 0.0f, rad (from), rad (to), true);
        g.setColour (colour);
        g.strokePath (p, juce::PathStrokeType (3.0f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };
    auto dot = [&] (float r, float degrees, float size, juce::Colour colour)
    {
        const auto at = centre.getPointOnCircumference (r, rad (degrees));
        g.setColour (colour);
        g.fillEllipse (juce::Rectangle<float> (size, size).withCentre (at));
    };

    auto track = juce::Colour (0xff585858);
    if (hovered)
        track = track.withMultipliedBrightness (1.4f);
    // The track is two arcs from -127 to -10 and from 10 to 127 degrees, with 0 at the top. Dots
    // mark the top gap at 0 and the two ends at -137 and 137.
    arc (radius, -127.0f, -10.0f, track);
    arc (radius, 10.0f, 127.0f, track);
    dot (radius, 0.0f, 3.0f * s, track);
    dot (radius, -137.0f, 3.0f * s, track);
    dot (radius, 137.0f, 3.0f * s, track);

    auto proportion = (float) valueToProportionOfLength (getValue());
    if (! std::isfinite (proportion))
        proportion = 0.0f;
    // Proportion 0..1 maps linearly to -127..127 degrees: 0.5 gives 0 and 0.25 gives -63.5. A
    // non-finite proportion becomes 0, which gives -127.
    const float angle = juce::jlimit (0.0f, 1.0f, proportion) * 254.0f - 127.0f;
    // The value arc sits one margin inside the track; a radius of 42 with m = 8 gives 34. It is
    // skipped when that radius is not positive.
    const float inner = radius - (float) m;
    if (inner > 0.0f)
    {
        // arcMode 0 fills from the start to the angle, arcMode 1 fills from the top to the angle
        // on either side, and any other mode fills from the angle to the end.
        if (arcMode == 0)
            arc (inner, -127.0f, angle, valueColour);
        else if (arcMode == 1)
            arc (inner, juce::jmin (0.0f, angle), juce::jmax (0.0f, angle), valueColour);
        else
            arc (inner, angle, 127.0f, valueColour);
    }

    // The body is the full circle shrunk by 14s on each side, and the pointer dot moves on a
    // circle of radius 28s.
    const auto body = juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre).reduced (14.0f * s);
    g.setColour (juce::Colour (0xff585858).withAlpha (0.94f));
    g.fillEllipse (body);
    dot (28.0f * s, angle, 4.0f * s, juce::Colour (0xffa5a3a5).withMultipliedBrightness (0.7f).brighter (0.4f));
}

void VectorSlider::mouseEnter (const juce::MouseEvent& e)
{
    hovered = true;
    Knob::mouseEnter (e);
    repaint();
}

void VectorSlider::mouseExit (const juce::MouseEvent& e)
{
    hovered = false;
    Knob::mouseExit (e);
    repaint();
}

void VectorSlider::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // Bounds narrower than 16 or shorter than 4 draw nothing.
    if (bounds.getWidth() < 16.0f || bounds.getHeight() < 4.0f)
        return;

    auto proportion = (float) valueToProportionOfLength (getValue());
    // A non-finite proportion draws the thumb at the centre.
    if (! std::isfinite (proportion))
        proportion = 0.5f;
    proportion = juce::jlimit (0.0f, 1.0f, proportion);

    // The 7.5-pixel margins are half the 15-pixel thumb, so the thumb stays inside the bounds. For
    // example, width 115 gives a travel of 100, and proportion 0.3 puts the thumb at 37.5.
    const float travel = bounds.getWidth() - 15.0f;
    const float thumbX = 7.5f + proportion * travel;
    const float middle = bounds.getCentreX();
    const auto track = juce::Rectangle<float> (7.5f, bounds.getCentreY() - 2.0f, travel, 4.0f);

    auto base = juce::Colour (0xff403f3f);
    g.setColour (hovered ? base.withMultipliedBrightness (1.3f) : base);
    g.fillRoundedRectangle (track, 2.0f);

    g.setColour (base.withMultipliedBrightness (1.6f));
    // The fill runs from the centre toward the thumb on either side. In the width-115 example, it
    // runs from 37.5 to the middle at 57.5.
    const auto fill = proportion > 0.5f ? juce::Rectangle<float> (middle, track.getY(), thumbX - middle, 4.0f)
                                        : juce::Rectangle<float> (thumbX, track.getY(), middle - thumbX, 4.0f);
    g.fillRoundedRectangle (fill, 2.0f);

    const auto thumb = juce::Rectangle<float> (15.0f, 15.0f).withCentre ({ thumbX, bounds.getCentreY() });
    auto face = juce::Colour (0xff585858);
    g.setColour (hovered ? face.withMultipliedBrightness (1.4f) : face);
    g.fillEllipse (thumb);
    g.setColour (juce::Colour (0xff797779));
    g.drawEllipse (thumb.reduced (0.5f), 1.0f);
}

//==============================================================================
Switch3::Switch3()
{
    setSliderStyle (juce::Slider::LinearVertical);
    // A switch starts with three frames.
    frames = 3;
}

juce::Rectangle<int> Switch3::scaledPositionRect (int index) const
{
    // Gives the position's rectangle in component coordinates, scaled outward by hitScale so
    // partial pixels still count as hits.
    return WidgetMaths::scaleOutwards (positionRects[index], hitScale);
}

void Switch3::click (juce::Point<int> point)
{
    // Without an enabled callback, each click advances the value and wraps: with 3 positions, 0
    // goes to 1, 2 and back to 0.
    if (! positionCallbackEnabled || positionCallback == nullptr)
    {
        const auto value = getValue();
        setValue (value < (double) (positions - 1) ? value + 1.0 : 0.0, juce::sendNotificationAsync);
        return;
    }
    // Every rectangle that contains the point fires the callback, so overlapping rectangles give
    // several calls in index order.
    for (int i = 0; i < positionRects.size(); ++i)
        if (scaledPositionRect (i).contains (point))
            positionCallback (i);
}

void Switch3::mouseDown (const juce::MouseEvent& e)
{
    // Only the right button is handled here. Slider::mouseDown is never called, so left presses
    // start no drag and act on release in mouseUp.
    if (e.mods.isRightButtonDown())
        doAutomationMenu();
}

void Switch3::mouseUp (const juce::MouseEvent& e)
{
    // A release that reports the right or middle button does not click, so a right click that
    // opened the menu does not also change the position.
    if (e.mods.isLeftButtonDown() || ! e.mods.isAnyMouseButtonDown())
        if (! e.mods.isRightButtonDown() && ! e.mods.isMiddleButtonDown())
            click (e.getPosition());
}

bool Switch3::hitTest (int x, int y)
{
    // Outside the optional hit rectangle, hitTest returns false and clicks pass to whatever lies
    // beneath.
    return hasHitRect ? hitRect.contains (x, y) : getLocalBounds().contains (x, y);
}

juce::PopupMenu Switch3::createMenu()
{
    // The switch offers the same menu as a knob, with Set To Default and the value field.
    return Knob::createMenu();
}

void Switch3::paint (juce::Graphics& g)
{
    // The frame count follows positions, and the strip is always read as vertical.
    WidgetMaths::drawStripFrame (g, filmStrip, positions, WidgetMaths::positionFrameIndex (getValue(), positions), true,
                                 getLocalBounds());
}

//==============================================================================
Toggle::Toggle() = default;

Toggle::~Toggle()
{
    attachment.reset();
}

void Toggle::attachToParameter (juce::RangedAudioParameter& parameter, juce::String parameterID,
                                ParameterManager* manager)
{
    attachment.reset();
    automation.attach (manager, parameterID);
    attachment = std::make_unique<juce::ButtonParameterAttachment> (parameter, *this, nullptr);
    // sendInitialUpdate sets the toggle state from the parameter at once, instead of waiting for
    // its next change.
    attachment->sendInitialUpdate();
}

void Toggle::setImage (juce::String name, juce::String folder)
{
    imageName = name;
    setFilmStrip (loadResource (name, folder));
}

juce::PopupMenu Toggle::createMenu() const
{
    return automationOnlyMenu (automation);
}

void Toggle::doAutomationMenu()
{
    showAutomationMenu (*this, automation);
}

void Toggle::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        doAutomationMenu();
    else
        juce::ToggleButton::mouseDown (e);
}

bool Toggle::hitTest (int x, int y)
{
    return hasHitRect ? hitRect.contains (x, y) : getLocalBounds().contains (x, y);
}

void Toggle::paint (juce::Graphics& g)
{
    // Frame 0 is drawn when the toggle is off and frame 1 when it is on.
    WidgetMaths::drawStripFrame (g, filmStrip, frames, getToggleState() ? 1 : 0, true, getLocalBounds());
}

//==============================================================================
HotSpot::HotSpot() = default;

HotSpot::~HotSpot()
{
    attachment.reset();
}

void HotSpot::attachToParameter (juce::RangedAudioParameter& parameter, juce::String parameterID,
                                 ParameterManager* manager)
{
    attachment.reset();
    automation.attach (manager, parameterID);
    juce::Component::SafePointer<HotSpot> safe (this);
    attachment = std::make_unique<juce::ParameterAttachment> (
        parameter,
        [safe] (float value)
        {
            if (auto* spot = safe.getComponent())
            {
                // The callback gets the denormalised value. A non-finite value gives 0; otherwise
                // the value is clamped to plus or minus one million and truncated, so 2.7 gives 2.
                spot->currentIndex = std::isfinite (value) ? (int) juce::jlimit (-1.0e6f, 1.0e6f, value) : 0;
                spot->repaint();
            }
        },
        nullptr);
    attachment->sendInitialUpdate();
}

void HotSpot::setImage (juce::String name, juce::String folder)
{
    imageName = name;
    setFilmStrip (loadResource (name, folder));
}

void HotSpot::addHotspots (juce::String text)
{
    hotspotString = text;
    // Each call appends to the rectangles already held, and the total is capped at maxHotspots. A
    // non-empty list sets one frame per hotspot. For example, "0,0,20,20;20,0,20,20" gives two
    // 10x10 rectangles at (0,0) and (10,0), and 2 frames.
    rectangles.addArray (WidgetMaths::parseHotspots (text));
    if (rectangles.size() > WidgetMaths::maxHotspots)
        rectangles.removeRange (WidgetMaths::maxHotspots, rectangles.size());
    if (! rectangles.isEmpty())
        frames = rectangles.size();
}

juce::Rectangle<int> HotSpot::scaledRect (int index) const
{
    // A referenceWidth that is zero, negative or NaN fails the check, and so does an out-of-range
    // index; both give an empty rectangle. A width of 200 against a reference of 100 doubles each
    // rectangle.
    if (! (referenceWidth > 0.0f) || ! juce::isPositiveAndBelow (index, rectangles.size()))
        return {};
    return WidgetMaths::scaleOutwards (rectangles.getReference (index), (float) getWidth() / referenceWidth);
}

void HotSpot::click (juce::Point<int> point)
{
    // When rectangles overlap, the last one containing the point wins.
    int chosen = -1;
    for (int i = 0; i < rectangles.size(); ++i)
        if (scaledRect (i).contains (point))
            chosen = i;
    if (chosen < 0)
        return;

    // With an attachment, each containing index is sent within a single gesture, so the host sees
    // one gesture and the parameter ends on the same last index. The local index then follows
    // through the attachment callback.
    if (attachment != nullptr)
    {
        attachment->beginGesture();
        for (int i = 0; i < rectangles.size(); ++i)
            if (scaledRect (i).contains (point))
                attachment->setValueAsPartOfGesture ((float) i);
        attachment->endGesture();
    }
    else
    {
        currentIndex = chosen;
        repaint();
    }
}

juce::PopupMenu HotSpot::createMenu() const
{
    return automationOnlyMenu (automation);
}

void HotSpot::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        // The right button opens the automation menu; any other press counts as a click.
        showAutomationMenu (*this, automation);
    }
    else
        click (e.getPosition());
}

bool HotSpot::hitTest (int x, int y)
{
    // Only points inside a scaled hotspot count as hits, so clicks elsewhere pass through to
    // whatever lies beneath.
    for (int i = 0; i < rectangles.size(); ++i)
        if (scaledRect (i).contains (x, y))
            return true;
    return false;
}

void HotSpot::paint (juce::Graphics& g)
{
    // The index is used as the frame directly; stripFrame clamps it.
    WidgetMaths::drawStripFrame (g, filmStrip, frames, currentIndex, true, getLocalBounds());
}

//==============================================================================
void VUMeter::setImage (juce::String name, juce::String folder)
{
    imageName = name;
    setFilmStrip (loadResource (name, folder));
}

void VUMeter::setLevel (float newLevel)
{
    // Only a level that shows another frame of the film strip is drawn again.
    const int before = currentFrame();
    // The level is swapped in atomically, and the frame is computed again from the new value.
    level.exchange (newLevel);
    if (currentFrame() != before)
    {
        // repaintRequests counts only the repaints that changed the frame.
        ++repaintRequests;
        repaint();
    }
}

int VUMeter::currentFrame() const
{
    // vuFrameIndex sanitises the level, so NaN or out-of-range levels still give a valid frame.
    return WidgetMaths::vuFrameIndex (level.load(), frames, wantsOffset);
}

void VUMeter::paint (juce::Graphics& g)
{
    if (filmStrip.isNull())
        return;
    const bool vertical = WidgetMaths::vuStripIsVertical (filmStrip.getWidth(), filmStrip.getHeight(), frames, fat);
    WidgetMaths::drawStripFrame (g, filmStrip, frames, currentFrame(), vertical, getLocalBounds());
}

//==============================================================================
ChoiceBox::~ChoiceBox()
{
    attachment.reset();
}

void ChoiceBox::attachToParameter (juce::RangedAudioParameter& parameter, juce::String parameterID,
                                   ParameterManager* manager)
{
    attachment.reset();
    automation.attach (manager, parameterID);
    attachment = std::make_unique<juce::ComboBoxParameterAttachment> (parameter, *this, nullptr);
    attachment->sendInitialUpdate();
}

// The text is split on ";". Each piece gets an id equal to its 1-based place in items, continuing
// from earlier calls.
void ChoiceBox::addItems (juce::String text)
{
    juce::StringArray pieces;
    pieces.addTokens (text, ";", "");
    for (auto& piece : pieces)
    {
        items.add (piece);
        addItem (piece, items.size());
    }
}

void ChoiceBox::mouseDown (const juce::MouseEvent& e)
{
    // Without a manager, a right click goes to the normal ComboBox handling.
    if (e.mods.isRightButtonDown() && automation.manager != nullptr)
        showAutomationMenu (*this, automation);
    else
        juce::ComboBox::mouseDown (e);
}

void ChoiceBox::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

//==============================================================================
ComboBoxButtons::ComboBoxButtons()
{
    // The buttons are transparent and lie over the two ends of the box.
    for (auto* b : { &previousButton, &nextButton })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        b->setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (b);
    }
    juce::Component::SafePointer<ComboBoxButtons> safe (this);
    // The SafePointer drops clicks that arrive after this component has gone.
    nextButton.onClick = [safe]
    {
        if (safe != nullptr)
            safe->step (1);
    };
    previousButton.onClick = [safe]
    {
        if (safe != nullptr)
            safe->step (-1);
    };
    onChange = [this]
    {
        // The selected id is 1-based, so id n shows items[n - 1].
        currentText = items[getSelectedId() - 1];
        repaint();
    };
}

// When the parameter exists, the step writes the wrapped value into the state's parameter value
// and leaves the selection itself alone. For example, with range 0..3 and current value 3, +1
// gives 0. Otherwise it steps through ids 1..getNumItems, and an empty box does nothing.
void ComboBoxButtons::step (int direction)
{
    auto* manager = automation.manager;
    if (manager != nullptr && manager->state.getParameter (automation.parameterId) != nullptr)
    {
        auto value = manager->state.getParameterAsValue (automation.parameterId);
        const auto range = manager->state.getParameterRange (automation.parameterId);
        // The stored value is rounded to the nearest whole choice before stepping.
        const int current = juce::roundToInt ((double) value.getValue());
        value = WidgetMaths::stepChoice (current, (int) range.start, (int) range.end, direction);
        return;
    }
    if (getNumItems() > 0)
        setSelectedId (WidgetMaths::stepChoice (getSelectedId(), 1, getNumItems(), direction));
}

void ComboBoxButtons::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void ComboBoxButtons::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void ComboBoxButtons::paint (juce::Graphics& g)
{
    g.setColour (isEnabled() ? textColour : textColour.withAlpha (0.13f));
    g.setFont (font);
    // The text comes from the 1-based selected id, the same way onChange reads it.
    g.drawText (items[getSelectedId() - 1], getLocalBounds(), justification, true);
}

void ComboBoxButtons::resized()
{
    const int side = getHeight();
    // Both buttons are squares as tall as the component, one at each end.
    previousButton.setBounds (0, 0, side, side);
    nextButton.setBounds (getWidth() - side, 0, side, side);
}

//==============================================================================
void ComboBox::addItemsAlt (juce::String text)
{
    shortLabels.clear();
    shortLabels.addTokens (text, ";", "");
    // Once short labels are set, they replace the item texts, indexed by the same 1-based id.
    useShortLabels = true;
    repaint();
}

juce::String ComboBox::shownText() const
{
    const int index = getSelectedId() - 1;
    return useShortLabels ? shortLabels[index] : items[index];
}

void ComboBox::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (isEnabled() ? 0.16f : 0.04f));
    // The background is dimmer when the box is disabled.
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    if (image.isValid())
        g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
    g.setColour (isEnabled() ? textColour : textColour.withAlpha (0.13f));
    g.setFont (font);
    // The text is inset 6 pixels from the left edge.
    g.drawText (shownText(), getLocalBounds().withTrimmedLeft (6), justification, true);
}

//==============================================================================
Button::Button()
{
    // Clicking does not toggle by default; attaching to a parameter turns toggling on.
    setClickingTogglesState (false);
}

Button::Button (juce::String imageName, int inset, float opacity, bool background, juce::String folder, int layout)
    : Button()
{
    drawBackground = background;
    setImage (imageName, folder, inset, 0, 0, opacity, layout);
}

Button::Button (juce::String buttonText, juce::String imageName, int inset, float opacity, int layout,
                juce::String folder, juce::Justification j)
    : Button()
{
    setText (buttonText, j);
    setImage (imageName, folder, inset, 0, 0, opacity, layout);
}

Button::~Button()
{
    attachment.reset();
}

void Button::attachToParameter (juce::RangedAudioParameter& parameter, juce::String parameterID,
                                ParameterManager* manager)
{
    attachment.reset();
    automation.attach (manager, parameterID);
    setClickingTogglesState (true);
    attachment = std::make_unique<juce::ButtonParameterAttachment> (parameter, *this, nullptr);
    attachment->sendInitialUpdate();
}

void Button::setImage (juce::String imageName, juce::String folder, int inset, int xOffset, int yOffset, float opacity,
                       int layout)
{
    // hasImage is set even when the image fails to load; paint checks validity before drawing.
    image = loadResource (imageName, folder);
    imageInset = inset;
    imageXOffset = xOffset;
    imageYOffset = yOffset;
    imageOpacity = opacity;
    imageLayout = layout;
    hasImage = true;
    repaint();
}

void Button::setAltImage (juce::String imageName, juce::String folder)
{
    altImage = loadResource (imageName, folder);
    // The alternate image is used only when it actually loaded.
    hasAltImage = altImage.isValid();
    repaint();
}

void Button::setText (juce::String newText, juce::Justification j)
{
    text = newText;
    justification = j;
    textColour = juce::Colours::white;
    font = juce::Font (14.0f);
    repaint();
}

float Button::currentImageOpacity() const
{
    // Attached buttons and toggle-style buttons show full opacity when on and 0.35 when off. All
    // other buttons use the configured opacity.
    if (attachment != nullptr || actAsToggle)
        return getToggleState() ? 1.0f : 0.35f;
    return imageOpacity;
}

void Button::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && automation.manager != nullptr)
    {
        showAutomationMenu (*this, automation);
    }
    else
        juce::ToggleButton::mouseDown (e);
}

void Button::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

void Button::paint (juce::Graphics& g)
{
    // The drawing area leaves 1 pixel at each side and 6 below. For example, 100x30 gives (1, 0,
    // 98, 24), and too small a button draws nothing.
    const auto inner = juce::Rectangle<int> (1, 0, getWidth() - 2, getHeight() - 6);
    if (inner.getWidth() <= 0 || inner.getHeight() <= 0)
        return;

    if (drawBackground || isMouseOver())
    {
        auto fill = hoverFillColour;
        // An attached button that is off gets a faint white fill instead of the hover colour.
        if (attachment != nullptr && ! getToggleState())
            fill = juce::Colours::white.withAlpha (0.085f);
        g.setColour (fill);
        g.fillRoundedRectangle (inner.toFloat(), cornerSize);
    }

    // The alternate image replaces the main one while the toggle is on.
    const auto& shown = getToggleState() && hasAltImage ? altImage : image;
    const int square = inner.getHeight();
    if (hasImage && shown.isValid())
    {
        juce::Rectangle<int> place;
        // Layout 0 puts a square image 4 pixels from the left, layout 2 puts a square at the right
        // edge, and any other layout insets the area and shifts it by the offsets. With a 98x24
        // area, layout 2 gives (75, 0, 24, 24).
        if (imageLayout == 0)
            place = { 4, inner.getY(), square, square };
        else if (imageLayout == 2)
            place = { inner.getRight() - square, inner.getY(), square, square };
        else
            place = inner.reduced (imageInset).translated (imageXOffset, imageYOffset);

        if (! place.isEmpty())
        {
            g.setOpacity (currentImageOpacity());
            // With tinting, the image's alpha channel is filled with the tint colour at the
            // current opacity, instead of drawing the image's own colours.
            if (tintImage)
            {
                g.setColour (tintColour.withMultipliedAlpha (currentImageOpacity()));
                g.drawImage (shown, place.toFloat(), juce::RectanglePlacement::centred, true);
            }
            else
                g.drawImage (shown, place.toFloat(), juce::RectanglePlacement::centred, false);
            // The opacity is reset so the text that follows draws fully opaque.
            g.setOpacity (1.0f);
        }
    }

    if (text.isNotEmpty())
    {
        auto textArea = inner;
        // With layout 2 and centred-left text, the text area loses half the square on the left; a
        // 24-pixel square trims 12.
        if (imageLayout == 2 && justification == juce::Justification::centredLeft)
            textArea.removeFromLeft (square / 2);
        g.setColour (isEnabled() ? textColour : textColour.withAlpha (0.13f));
        g.setFont (font);
        g.drawText (text, textArea, justification, true);
    }
}

//==============================================================================
void VectorMeter::setLevel (float linear)
{
    level = linear;
    repaint();
}

void VectorMeter::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    float db = -100.0f;
    // Zero, negative or non-finite levels show as -100 dB, and the decibel value never drops below
    // -100.
    if (level > 0.0f && std::isfinite (level))
        db = juce::jmax (-100.0f, 20.0f * std::log10 (level));

    g.setColour (juce::Colours::white.withAlpha (0.23f));
    g.fillRoundedRectangle (bounds, 1.0f);

    // The decibel value is clamped to -60..0 and truncated to whole decibels. Level 0.5 is about
    // -6.02 dB, which becomes -6, so the top 10% of the bar stays unfilled.
    const float d = (float) (int) juce::jlimit (-60.0f, 0.0f, db);
    const float top = bounds.getHeight() * std::abs (d) / 60.0f;
    g.setColour (juce::Colours::white.withAlpha (0.53f));
    g.fillRoundedRectangle (bounds.withTrimmedTop (top), 1.0f);

    // The red band appears above -1 dB, which is a linear level above about 0.891.
    if (db > -1.0f)
    {
        g.setColour (juce::Colours::red.withAlpha (0.53f));
        g.fillRect (bounds.withHeight (juce::jmin (4.0f, bounds.getHeight())));
    }
}

//==============================================================================
TextLabel::TextLabel (juce::String t, juce::Justification j, float fontHeight)
{
    // The label never takes clicks, so it cannot block the controls beneath it.
    setInterceptsMouseClicks (false, false);
    setText (t, j, fontHeight);
}

void TextLabel::setText (juce::String t, juce::Justification j, float fontHeight)
{
    text = t;
    justification = j;
    font = juce::Font (fontHeight);
    repaint();
}

void TextLabel::paint (juce::Graphics& g)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, getLocalBounds(), justification, true);
}
} // namespace ZentrivoGUI::Widgets
