#pragma once

#include "gui/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class GraphicLoader;

namespace ViduZuvodari2
{
/** One entry of the gear browser's catalogue. An entry whose id is "info" is a category heading. */
struct AmpMenuMaker
{
    juce::String displayName, id, keywords, iconName, productName;
    juce::Image picture; // used when the icon name is "#ICN"

    bool isHeading() const { return id == "info"; }

    /** The whole catalogue, in display order. */
    static const std::vector<AmpMenuMaker>& catalogue();
    /** The category filter names, in order. */
    static const juce::StringArray& categoryNames();
};

/** A category filter button: toggles on mouse up and tells the browser. */
class CategorySelector : public juce::Component
{
public:
    explicit CategorySelector (juce::String categoryName);

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

    juce::String name, label;
    bool selected = false;
    std::function<void()> onChange;
};

/** One row of the gear browser: a module with its picture, or a category heading. */
class CustomAmpMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    /** Made on the browser's pool thread: takes nothing from the message thread. */
    CustomAmpMenuItem (const AmpMenuMaker& entry, const GraphicLoader* loader);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    bool isHeading() const { return id == "info"; }

    /** The picture's name in the graphics cache: the icon name in lower case + ".png". */
    static juce::String pictureName (const juce::String& iconName);

    juce::String displayName, iconName;
    juce::Image picture;
    juce::String searchText; // keywords and display name, lower case
    juce::String id;
    int idealWidth = 240, idealHeight = 50;
    int index = -1;
    bool hovered = false, selected = false;
    std::function<void()> onClick, onSecondaryClick, onDoubleClick;
};

/**
    The gear browser: a hidden overlay over the editor's whole logical area holding a panel with
    category filters, the catalogue's rows, a search field, previous/next arrows and "Close".
    Rows are built once, on the browser's own pool thread, and attached on the message thread.
*/
class AmpMenu : public juce::Component
{
public:
    AmpMenu();
    ~AmpMenu() override;

    /** Where the row pictures come from (may stay null: rows then have no picture). */
    void setGraphicLoader (const GraphicLoader* l) { loader = l; }

    /** Builds the rows on first use; later calls only move the selection to `currentId`. */
    void reloadMenu (juce::String listName, juce::String currentId);
    /** Chooses a module row; headings and bad indices are ignored. */
    void ampClicked (int rowIndex, bool keepOpen);
    void next();
    void prev();
    void doSearch (juce::String text);
    void categoryChanged();
    void updateAmps();
    void checkSelected (juce::String id);
    void updSel();

    /** Places the panel for a click at logical x (from a slot), or in its default place. */
    void placeFromSlot (int mouseX);
    void placeDefault();

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;

    bool isBuilt() const noexcept { return built.load(); }
    bool isBusy() const noexcept { return busy.load(); }

    /** The controller's makeChange. */
    std::function<void (juce::String)> onSelect;

    // Pure parts, for tests.
    /** The panel for a click at mouse x (logical) in an area of the given width. */
    static juce::Rectangle<int> slotPanelBounds (int mouseX, int areaWidth);
    static juce::Rectangle<int> defaultPanelBounds() { return { 8, 121, 947, 387 }; }
    /** The search words of a text: commas and spaces separate, empty words are dropped. */
    static juce::StringArray searchWords (const juce::String& text);
    /** The next (direction 1) or previous (-1) choosable row from `current`, wrapping; -1 when
        there is no current row or no choosable row. */
    static int stepRow (const std::vector<bool>& choosable, int current, int direction);

    juce::Array<AmpMenuMaker> amps;
    juce::StringArray categoryNames;
    juce::OwnedArray<CustomAmpMenuItem> items;
    juce::OwnedArray<CategorySelector> selectors;
    juce::String currentId;
    int currentIndex = -1;
    juce::Rectangle<int> panel;
    juce::TextEditor searchField;
    juce::TextButton closeButton { "Close" };
    ZentrivoGUI::Widgets::Button prevButton { "ArrowB.png", 4, 0.8f, true, {}, 1 };
    ZentrivoGUI::Widgets::Button nextButton { "ArrowF.png", 4, 0.8f, true, {}, 1 };
    juce::Viewport categoryView, rowView;
    juce::Component categoryContent, rowContent;
    std::atomic<bool> ready { false }, built { false }, busy { false };

private:
    void move (int direction);
    void showRows (const std::function<bool (const CustomAmpMenuItem&)>& shown);
    void attachRows (std::vector<std::unique_ptr<CustomAmpMenuItem>> rows);
    void updateMenuGUI();

    const GraphicLoader* loader = nullptr;
    bool fromSlot = false;
    int slotMouseX = 0;
    juce::Image searchIcon, closeIcon;
    juce::ThreadPool pool { 1 }; // last: stopped first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmpMenu)
};
} // namespace ViduZuvodari2
