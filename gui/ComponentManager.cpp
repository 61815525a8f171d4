/*
 * Turns a layout XML document into widgets and then wires them up. createComponents parses the
 * document and builds one widget per known element through makeWidget, appending its layout
 * rectangle at the same index so components and rectangles stay parallel. A background element
 * only fills the manager's background fields. Images are fetched there or later by loadImages,
 * placeComponents maps the rectangles onto the panel at each layout, and bindComponents attaches
 * widgets to parameters by component id. metersInOrder and feedMeters pair the n-th meter of the
 * document with the module's meter n.
 */
#include "gui/ComponentManager.h"

#include "gui/Resources.h"
#include "storage/SafeXml.h"

namespace ZentrivoGUI
{
namespace
{
    using namespace Widgets;

    /** The attributes of one layout element, read with their defaults. */
    struct Element
    {
        // Borrowed, so the element must outlive this view.
        const juce::XmlElement& xml;

        juce::String text (const char* name, const char* fallback = "") const
        {
            return xml.getStringAttribute (name, fallback);
        }
        int number (const char* name, int fallback) const
        {
            // Only a present attribute is parsed by layoutNumber; an absent one yields the
            // fallback directly.
            return xml.hasAttribute (name) ? WidgetMaths::layoutNumber (xml.getStringAttribute (name), fallback)
                                           : fallback;
        }
        // Any result below 0 becomes 0.
        int size (const char* name, int fallback) const { return juce::jmax (0, number (name, fallback)); }
        // Exact, case-sensitive matches, so "True" counts as neither value.
        bool isTrue (const char* name) const { return text (name) == "true"; }
        bool isFalse (const char* name) const { return text (name) == "false"; }

        juce::Rectangle<int> rectangle() const
        {
            // Every missing coordinate or size is 10 layout units.
            return { number ("x", 10), number ("y", 10), size ("w", 10), size ("h", 10) };
        }
        /** x2, y2, w2, h2: the click rectangle, whole by default. */
        juce::Rectangle<int> clickRectangle() const
        {
            const auto r = rectangle();
            // A widget with w=40 h=20 and no x2..h2 gets 0,0,40,20, while a w2 alone narrows only
            // the width.
            return { number ("x2", 0), number ("y2", 0), size ("w2", r.getWidth()), size ("h2", r.getHeight()) };
        }
    };

    std::unique_ptr<juce::Component> makeWidget (const Element& e, PopupManager* bubble)
    {
        // Tags are compared case-sensitively; an unknown tag returns an empty pointer, which the
        // caller skips.
        const auto tag = e.xml.getTagName();

        if (tag == "knob")
        {
            auto knob = std::make_unique<Knob>();
            knob->frames = e.number ("frames", 60);
            knob->imageName = e.text ("image");
            if (e.text ("orientation") == "horizontal")
                knob->setSliderStyle (juce::Slider::LinearHorizontal);
            // wantsOffset stays on unless the attribute is exactly "false", whereas the other
            // flags need exactly "true".
            knob->wantsOffset = ! e.isFalse ("wantsOffset");
            knob->tempo = e.isTrue ("tempo");
            knob->displayUnit = e.text ("text");
            knob->fat = e.isTrue ("fat");
            knob->stepped = e.isTrue ("stepped");
            knob->reverse = e.isTrue ("reverse");
            if (bubble != nullptr)
                knob->setPopupManager (bubble);
            return knob;
        }
        if (tag == "vu")
        {
            auto vu = std::make_unique<VUMeter>();
            vu->frames = e.number ("frames", 60);
            vu->imageName = e.text ("image");
            vu->wantsOffset = ! e.isFalse ("wantsOffset");
            vu->fat = e.isTrue ("fat");
            return vu;
        }
        if (tag == "toggle")
        {
            auto toggle = std::make_unique<Toggle>();
            toggle->layoutHitRect = e.clickRectangle();
            // The layout click rectangle is kept apart from hitRect because placeComponents
            // rebuilds hitRect from it at every layout.
            toggle->hitRect = toggle->layoutHitRect;
            toggle->hasHitRect = true;
            toggle->imageName = e.text ("image");
            // Only a positive radio value joins a group.
            if (const int radio = e.number ("radio", 0); radio > 0)
                toggle->setRadioGroupId (radio, juce::sendNotification);
            return toggle;
        }
        if (tag == "combo")
        {
            auto combo = std::make_unique<ComboBoxButtons>();
            combo->addItems (e.text ("items"));
            return combo;
        }
        if (tag == "hotspot")
        {
            auto spot = std::make_unique<HotSpot>();
            const auto r = e.rectangle();
            spot->referenceWidth = (float) r.getWidth();
            spot->referenceHeight = (float) r.getHeight();
            if (const auto spots = e.text ("hotspots"); spots.isNotEmpty())
                spot->addHotspots (spots);
            spot->imageName = e.text ("image");
            return spot;
        }
        if (tag == "switch3")
        {
            auto switch3 = std::make_unique<Switch3>();
            switch3->layoutHitRect = e.clickRectangle();
            switch3->hitRect = switch3->layoutHitRect;
            switch3->hasHitRect = true;
            // The frames attribute sets the number of positions, 3 by default and at least 1, so
            // frames="0" gives a one-position switch; the film strip uses the same count.
            switch3->positions = juce::jmax (1, e.number ("frames", 3));
            switch3->frames = switch3->positions;
            switch3->imageName = e.text ("image");
            switch3->displayUnit = e.text ("text");
            return switch3;
        }
        return {};
    }

    /** A module's specialConvertSlider may ask a switch for click areas: the properties
        "hotspots" ("x,y,w,h;..." in the switch's artwork pixels, "hotspotScale" of them to a
        layout unit, 1 when not given) and "hotspotClicked" (a function taking the clicked
        area's index). */
    void installHotSpots (Switch3& sw)
    {
        const auto& properties = sw.getProperties();
        const auto spots = properties["hotspots"].toString();
        const auto clicked = properties["hotspotClicked"];
        // Both a non-empty spot list and a callable function are needed; otherwise the switch
        // keeps its existing position rectangles.
        if (spots.isEmpty() || ! clicked.isMethod())
            return;

        const double scaleValue = properties.getWithDefault ("hotspotScale", 1.0);
        // A zero, negative or missing scale falls back to 1.
        const float scale = scaleValue > 0.0 ? (float) scaleValue : 1.0f;
        sw.positionRects.clear();
        for (const auto& group : juce::StringArray::fromTokens (spots, ";", ""))
        {
            const auto v = juce::StringArray::fromTokens (group, ",", "");
            // Groups without exactly four numbers are skipped. Each rectangle is divided by the
            // scale and rounded outwards, so "5,5,5,5" at scale 2 becomes 2.5,2.5,2.5,2.5 and then
            // 2,2,3,3.
            if (v.size() == 4)
                sw.positionRects.add (juce::Rectangle<float> (v[0].getFloatValue(), v[1].getFloatValue(),
                                                              v[2].getFloatValue(), v[3].getFloatValue())
                                          .transformedBy (juce::AffineTransform::scale (1.0f / scale))
                                          .getSmallestIntegerContainer());
        }
        sw.positionCallbackEnabled = true;
        // The native function is copied into the callback, which passes the clicked index as its
        // single argument with an empty this.
        sw.positionCallback = [function = clicked.getNativeFunction()] (int index)
        {
            juce::var argument (index);
            function (juce::var::NativeFunctionArgs ({}, &argument, 1));
        };
    }

    template <typename Visitor> void forEachImageWidget (juce::OwnedArray<juce::Component>& components, Visitor&& visit)
    {
        for (auto* c : components)
        {
            // The first matching cast wins; components matching none of these casts get no image.
            if (auto* knob = dynamic_cast<Knob*> (c))
                visit (*knob, knob->imageName);
            else if (auto* toggle = dynamic_cast<Toggle*> (c))
                visit (*toggle, toggle->imageName);
            else if (auto* spot = dynamic_cast<HotSpot*> (c))
                visit (*spot, spot->imageName);
            else if (auto* vu = dynamic_cast<VUMeter*> (c))
                visit (*vu, vu->imageName);
        }
    }
} // namespace

ComponentManager::ComponentManager (juce::String f)
    : folder (std::move (f))
{
}

void ComponentManager::createComponents (const juce::String& layout, juce::OwnedArray<juce::Component>& components,
                                         juce::Array<juce::Rectangle<int>>& rectangles,
                                         juce::Rectangle<int>& background, PopupManager* bubble, bool skipImages)
{
    // Everything is reset first, so a parse failure or an empty layout leaves no widgets, no
    // rectangles and no background.
    backgroundImage = {};
    backgroundImageName = {};
    backgroundWidth = backgroundHeight = 0;
    background = {};
    rectangles.clearQuick();
    for (int i = components.size(); --i >= 0;)
        components.remove (i);

    // The framework's own parser loops forever on some processing instructions.
    const auto root = calderwyn::parseXmlSafely (layout);
    if (root == nullptr)
        return;

    for (auto* child : root->getChildIterator())
    {
        const Element e { *child };
        // The background is not a widget and adds no rectangle, so it cannot shift the pairing of
        // widgets and rectangles; unlike a widget, its x and y default to 0.
        if (child->hasTagName ("background"))
        {
            backgroundImageName = e.text ("image");
            backgroundWidth = e.size ("w", 10);
            backgroundHeight = e.size ("h", 10);
            background = { e.number ("x", 0), e.number ("y", 0), backgroundWidth, backgroundHeight };
            continue;
        }

        auto widget = makeWidget (e, bubble);
        if (widget == nullptr)
            continue;
        // This id is what bindComponents later matches against the parameter ids.
        widget->setComponentID (e.text ("id"));
        // Rectangle and widget are appended together, so index i in both arrays describes the same
        // widget.
        rectangles.add (e.rectangle());
        components.add (widget.release());
    }

    if (! skipImages)
    {
        // Images are fetched by name relative to the folder given at construction.
        backgroundImage = Resources::fetchImage (backgroundImageName, folder);
        forEachImageWidget (components,
                            [this] (auto& widget, const juce::String& name)
                            { widget.setFilmStrip (Resources::fetchImage (name, folder)); });
    }
}

WidgetMaths::PanelPlacement placeComponents (juce::OwnedArray<juce::Component>& components,
                                             const juce::Array<juce::Rectangle<int>>& rectangles,
                                             juce::Rectangle<int> background, juce::Rectangle<int> local)
{
    const auto placement = WidgetMaths::placePanel (local, background);
    // Stops at the shorter array, so a surplus component keeps its old bounds.
    for (int i = 0; i < components.size() && i < rectangles.size(); ++i)
    {
        auto* c = components[i];
        c->setBounds (WidgetMaths::placeWidget (rectangles[i], placement));

        if (auto* toggle = dynamic_cast<Toggle*> (c))
            toggle->hitRect = WidgetMaths::scaleOutwards (toggle->layoutHitRect, placement.scale);
        else if (auto* switch3 = dynamic_cast<Switch3*> (c))
        {
            switch3->hitRect = WidgetMaths::scaleOutwards (switch3->layoutHitRect, placement.scale);
            switch3->hitScale = placement.scale;
        }
    }
    return placement;
}

void loadImages (juce::OwnedArray<juce::Component>& components, ComponentManager& manager, const GraphicLoader& loader)
{
    // Replaces the background and every film strip by looking up in the cache the names
    // createComponents stored.
    manager.backgroundImage = loader.getImage (manager.backgroundImageName);
    forEachImageWidget (components,
                        [&loader] (auto& widget, const juce::String& name)
                        { widget.setFilmStrip (loader.getImage (name)); });
}

void bindComponents (juce::OwnedArray<juce::Component>& components, ParameterManager& parameters,
                     ViduZuvodari2::GearProcessor* module)
{
    for (auto* c : components)
    {
        const auto id = c->getComponentID();
        // Widgets whose id is not a parameter id, or whose parameter the state cannot find, stay
        // unbound.
        if (! parameters.ids.contains (id))
            continue;
        auto* parameter = parameters.state.getParameter (id);
        if (parameter == nullptr)
            continue;

        if (auto* knob = dynamic_cast<Knob*> (c))
        {
            knob->attachToParameter (*parameter, id, &parameters);
            // The module, if any, gets the knob first, and only then does installHotSpots read the
            // properties that call may have set.
            if (knob->displayUnit == "specialConvert")
            {
                if (module != nullptr)
                    module->specialConvertSlider (knob);
                if (auto* sw = dynamic_cast<Switch3*> (knob))
                    installHotSpots (*sw);
            }
            else if (knob->displayUnit.isNotEmpty())
                setDisplayFunction (knob->displayUnit, knob);
        }
        else if (auto* toggle = dynamic_cast<Toggle*> (c))
            toggle->attachToParameter (*parameter, id, &parameters);
        else if (auto* spot = dynamic_cast<HotSpot*> (c))
            spot->attachToParameter (*parameter, id, &parameters);
        else if (auto* combo = dynamic_cast<ComboBoxButtons*> (c))
            combo->attachToParameter (*parameter, id, &parameters);
    }
}

juce::Array<Widgets::VUMeter*> metersInOrder (const juce::OwnedArray<juce::Component>& components)
{
    // Document order is kept, which ties the n-th meter to the module's meter n.
    juce::Array<Widgets::VUMeter*> meters;
    for (auto* c : components)
        if (auto* vu = dynamic_cast<Widgets::VUMeter*> (c))
            meters.add (vu);
    return meters;
}

void feedMeters (const juce::Array<Widgets::VUMeter*>& meters, ViduZuvodari2::GearProcessor& module)
{
    for (int n = 0; n < meters.size(); ++n)
        meters[n]->setLevel (module.getVU (n));
}
} // namespace ZentrivoGUI
