/*
 * Shows a pop-up panel for picking an entry from a fixed catalogue, with toggleable category
 * selectors on the left, a scrolling list of rows with icons on the right, and a search field,
 * previous and next arrows and a close button above. reloadMenu builds the rows once in a pool job
 * and posts them to the message thread, where attachRows adds them and applies the current filter;
 * later reloads only re-mark the selection. Filtering by search words or by chosen categories only
 * toggles row visibility, after which updateAmps stacks the visible rows. The chosen entry is kept
 * as currentId plus currentIndex, and updSel re-derives the index and scrolls that row into view.
 */
#include "editor/Menus.h"

#include "gui/GraphicLoader.h"
#include "gui/Resources.h"

namespace ViduZuvodari2
{
namespace
{
    // Pixel sizes shared by the row list, the category list and the panel placement.
    constexpr int rowHeight = 40;
    constexpr int selectorStep = 26;
    constexpr int scrollBarThickness = 6;
    constexpr int slotPanelWidth = 465;
    constexpr int panelHeight = 387;
    constexpr int panelTop = 121;
    constexpr int margin = 8;
    constexpr int topBarHeight = 36;

    // Lets ids match whether or not they contain spaces.
    juce::String withoutSpaces (const juce::String& s)
    {
        return s.removeCharacters (" ");
    }
} // namespace

//==============================================================================
const std::vector<AmpMenuMaker>& AmpMenuMaker::catalogue()
{
    // Built once on first use and shared; each AmpMenu copies it into its own array.
    static const std::vector<AmpMenuMaker> entries = {
        { "Preamp", "info", "Preamp", "", "", {} },
        { "Norrick", "Norrick", "norrickconsolepreamp", "norrickicon", "", {} },
        { "Corvel", "Corvel", "preampcorveltube", "corvelicon", "", {} },
        { "Channel Quon", "Channel Quon", "quonchannelzentrivozvpreampprogrameq", "quonicon", "", {} },
        { "Trenna", "Trenna", "preamptrennaconsolerack", "trennaicon", "", {} },
        { "Tolvane", "Tolvane", "preamptolvaneconsoleclassa", "tolvaneicon", "", {} },
        { "Filters", "info", "Filters", "", "", {} },
        { "HPLP", "HPLP", "hplphighpasslowpassfilters", "hplpicon", "", {} },
        { "Equalizer", "info", "Equalizer", "", "", {} },
        { "G-EQ", "G-EQ", "eq10bandg-eqgedqualiserequalizersgraphicbase pack", "FX/Geq", "", {} },
        { "Vareth EQ", "VarethEQ", "varetheqqequalizermasteringpassive", "varethicon", "", {} },
        { "Tessel EQ", "TesselEQ", "tesseleqsteppedeqequalizer", "tesseleqicon", "", {} },
        { "VidedazirI", "VidedazirI", "eqparametricgainequaliserequalizerbase pack", "FX/VidedazirI", "", {} },
        { "Veldor", "Veldor", "veldorequalizerprogrameq", "veldoricon", "", {} },
        { "Compressor", "info", "Compressor", "", "", {} },
        { "ZOR Izar", "Compressor", "compressordynamicsgainblackbase pack", "FX/BLK", "", {} },
        { "Kessik", "Kessik", "compressorkessikvca", "kessikicon", "", {} },
        { "Densica", "Densica", "compressordensicamultimode", "densicaicon", "", {} },
        { "Optora", "Optora", "optoraopticalcompressoropto", "optoraicon", "", {} },
        { "Fetline", "Fetline", "fetlinefastcompressorfet", "fetlineicon", "", {} },
        { "RED Comp", "CompressorRed", "compressordynamicsgainredbase pack", "FX/RED", "", {} },
        { "Dynamics", "info", "Dynamics", "", "", {} },
        { "Skinward", "Skinward", "skinwarddynamicsdebleed", "skinwardicon", "", {} },
        { "Deessor", "Deessor", "deessordeessdynamicsbase pack", "deessicon", "", {} },
        { "Gate", "Gate", "gatedynamicsbase pack", "gateicon", "", {} },
        { "Snapline", "Snapline", "snaplinedesignerdynamics", "snaplineicon", "", {} },
        { "Saturation", "info", "Saturation", "", "", {} },
        { "Ferrow Tape", "Ferrow Tape", "ferrowtapereelsaturation", "ferrowicon", "", {} },
        { "Reverb", "info", "Reverb", "", "", {} },
        { "ZV-Verb", "ZVVerb", "reverbechobase pack", "FX/Verb", "", {} },
        { "Delay", "info", "Delay", "", "", {} },
        { "Delay", "Delay", "modulationdelayechobase pack", "FX/Delay", "", {} },
        { "Delay (TS)", "DelayTS", "modulationdelaytemposyncechobase pack", "FX/Delay", "", {} },
        { "Modulation", "info", "Modulation", "", "", {} },
        { "Chorus", "Chorus", "modulationchorusbase pack", "FX/Chorusfx", "", {} },
    };
    return entries;
}

const juce::StringArray& AmpMenuMaker::categoryNames()
{
    // This order is the order of the selector buttons; each name is matched, lowercased, against
    // the rows' search text.
    static const juce::StringArray names { "Base Pack", "Compressor", "Equalizer", "Preamp",  "Saturation", "Dynamics",
                                           "Reverb",    "Echo",       "Delay",     "Filters", "Modulation" };
    return names;
}

//==============================================================================
CategorySelector::CategorySelector (juce::String categoryName)
    : name (categoryName),
      label (categoryName.replace ("OVERSIZED", "OVRSZ").replace ("TRADITIONAL", "TRAD"))
{
}

void CategorySelector::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (selected ? 0.22f : 0.06f));
    g.fillRoundedRectangle (getLocalBounds().reduced (2).toFloat(), 4.0f);
    g.setColour (juce::Colours::white.withAlpha (selected ? 1.0f : 0.8f));
    g.setFont (juce::Font (14.0f));
    g.drawText (label, getLocalBounds().reduced (10, 0), juce::Justification::centredLeft, true);
}

void CategorySelector::mouseUp (const juce::MouseEvent&)
{
    // Each click toggles, so several categories can be active at once; onChange lets the owner
    // refilter.
    selected = ! selected;
    repaint();
    if (onChange)
        onChange();
}

//==============================================================================
CustomAmpMenuItem::CustomAmpMenuItem (const AmpMenuMaker& entry, const GraphicLoader* loader)
    : juce::PopupMenu::CustomComponent (false),
      displayName (entry.displayName),
      iconName (entry.iconName),
      searchText ((entry.keywords + entry.displayName).toLowerCase()),
      id (entry.id)
{
    // The "#ICN" icon name means the entry already carries its picture; otherwise the picture is
    // loaded by name when a loader exists, and stays invalid when none does.
    if (entry.iconName == "#ICN")
        picture = entry.picture;
    else if (loader != nullptr && entry.iconName.isNotEmpty())
        picture = loader->getImage (pictureName (entry.iconName));
}

juce::String CustomAmpMenuItem::pictureName (const juce::String& icon)
{
    // Icon names become lowercase PNG names, so "FX/Geq" asks the loader for "fx/geq.png".
    return icon.toLowerCase() + ".png";
}

void CustomAmpMenuItem::getIdealSize (int& w, int& h)
{
    w = idealWidth;
    h = idealHeight;
}

void CustomAmpMenuItem::paint (juce::Graphics& g)
{
    auto area = getLocalBounds();
    // Headings draw as a rounded banner with larger text and skip hover, selection and icon.
    if (isHeading())
    {
        g.setColour (juce::Colours::white.withAlpha (0.14f));
        g.fillRoundedRectangle (area.reduced (margin).toFloat(), 4.0f);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (16.0f));
        g.drawText (displayName, area.reduced (margin * 2, 0), juce::Justification::centredLeft, true);
        return;
    }
    if (hovered)
    {
        g.setColour (juce::Colours::white.withAlpha (0.08f));
        g.fillRect (area);
    }
    // The "None" row never shows the selection highlight.
    if (selected && id != "None")
    {
        g.setColour (juce::Colours::white.withAlpha (0.119f));
        g.fillRoundedRectangle (area.reduced (2).toFloat(), 4.0f);
    }
    // The icon takes a square as wide as the row is high on the left, inset 4 pixels; the name is
    // drawn in what remains.
    auto square = area.removeFromLeft (area.getHeight()).reduced (4);
    if (picture.isValid())
    {
        g.setOpacity (0.55f);
        g.drawImageWithin (picture, square.getX(), square.getY(), square.getWidth(), square.getHeight(),
                           juce::RectanglePlacement::centred);
        g.setOpacity (1.0f);
    }
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f));
    g.drawText (displayName, area.withTrimmedLeft (6), juce::Justification::centredLeft, true);
}

void CustomAmpMenuItem::mouseEnter (const juce::MouseEvent&)
{
    if (isHeading())
        return;
    hovered = true;
    repaint();
}

void CustomAmpMenuItem::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void CustomAmpMenuItem::mouseUp (const juce::MouseEvent& e)
{
    // A release after dragging off the row is ignored, as are headings.
    if (isHeading() || ! getLocalBounds().contains (e.getPosition()))
        return;
    // A right click goes to onSecondaryClick instead of onClick.
    if (e.mods.isPopupMenu())
    {
        if (onSecondaryClick)
            onSecondaryClick();
    }
    else if (onClick)
        onClick();
}

void CustomAmpMenuItem::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! isHeading() && onDoubleClick)
        onDoubleClick();
}

//==============================================================================
AmpMenu::AmpMenu()
{
    for (const auto& entry : AmpMenuMaker::catalogue())
        amps.add (entry);
    categoryNames = AmpMenuMaker::categoryNames();

    searchIcon = ZentrivoGUI::Resources::fetchImage ("SearchIcon.png", {});
    closeIcon = ZentrivoGUI::Resources::fetchImage ("HideIcon.png", {});

    searchField.setTextToShowWhenEmpty ("Search", juce::Colours::white.withAlpha (0.4f));
    searchField.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black.withAlpha (0.25f));
    searchField.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::white.withAlpha (0.3f));
    searchField.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    // The left indent leaves room for the search icon drawn over the field.
    searchField.setIndents (26, 5);
    // Every edit refilters, so the rows follow the text as it is typed.
    searchField.onTextChange = [this] { doSearch (searchField.getText()); };
    addAndMakeVisible (searchField);

    closeButton.onClick = [this] { setVisible (false); };
    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::white.withAlpha (0.08f));
    addAndMakeVisible (closeButton);
    prevButton.onClick = [this] { prev(); };
    nextButton.onClick = [this] { next(); };
    addAndMakeVisible (prevButton);
    addAndMakeVisible (nextButton);

    for (auto* view : { &categoryView, &rowView })
    {
        view->setScrollBarsShown (true, false);
        view->setScrollBarThickness (scrollBarThickness);
        addAndMakeVisible (view);
    }
    // false: the content components are members, so the viewports must not delete them.
    categoryView.setViewedComponent (&categoryContent, false);
    rowView.setViewedComponent (&rowContent, false);
    panel = defaultPanelBounds();
}

AmpMenu::~AmpMenu()
{
    // A build still running finishes here; its hand-over then finds no browser.
    pool.removeAllJobs (true, -1);
    rowView.setViewedComponent (nullptr, false);
    categoryView.setViewedComponent (nullptr, false);
}

juce::Rectangle<int> AmpMenu::slotPanelBounds (int mouseX, int areaWidth)
{
    // Centres the panel near the mouse, then clamps it to margin from both edges. In a 974-wide
    // area, mouseX 100 gives 90 − 232 = −142, raised to 8; mouseX 900 gives 658, capped at 974 − 8
    // − 465 = 501.
    int x = juce::jmax (mouseX - 10, 35) - slotPanelWidth / 2;
    x = juce::jmin (x, areaWidth - margin - slotPanelWidth);
    x = juce::jmax (x, margin);
    return { x, panelTop, slotPanelWidth, panelHeight };
}

juce::StringArray AmpMenu::searchWords (const juce::String& text)
{
    juce::StringArray words;
    // Commas count as spaces, so "Tape, Comp" gives the words "tape" and "comp".
    words.addTokens (text.trim().replaceCharacter (',', ' '), " ", "");
    words.removeEmptyStrings (true);
    for (auto& w : words)
        w = w.toLowerCase();
    return words;
}

int AmpMenu::stepRow (const std::vector<bool>& choosable, int current, int direction)
{
    const int n = (int) choosable.size();
    // Returns -1 when there are no rows or current is not a valid row.
    if (current < 0 || current >= n || n == 0)
        return -1;
    for (int step = 1; step <= n; ++step)
    {
        // Wraps both ways; adding n keeps the remainder non-negative. With 5 rows, going back from
        // row 0 gives ((−1 % 5) + 5) % 5 = 4. Step n lands on current itself, so a lone choosable
        // row returns itself.
        const int i = ((current + direction * step) % n + n) % n;
        if (choosable[(size_t) i])
            return i;
    }
    return -1;
}

void AmpMenu::placeFromSlot (int mouseX)
{
    fromSlot = true;
    slotMouseX = mouseX;
    // resized re-derives panel from fromSlot and slotMouseX, so the new placement applies at once.
    resized();
}

void AmpMenu::placeDefault()
{
    fromSlot = false;
    resized();
}

//==============================================================================
void AmpMenu::reloadMenu (juce::String listName, juce::String id)
{
    // The index is re-derived by updSel from currentId; an empty id keeps the previous currentId.
    currentIndex = -1;
    if (id.isNotEmpty())
        currentId = id;
    // Rows are built only once; later calls just reapply the selection.
    if (built.load())
    {
        updSel();
        return;
    }
    // A build already in flight is not started twice.
    if (busy.load())
        return;

    busy = true;
    ready = false;
    resized();
    items.clear();
    selectors.clear();
    categoryContent.removeAllChildren();
    rowContent.removeAllChildren();
    // Selectors are made on the message thread before the job starts, so the categories show while
    // rows load.
    for (auto& name : categoryNames)
    {
        auto* selector = selectors.add (new CategorySelector (name));
        selector->onChange = [this] { categoryChanged(); };
        categoryContent.addAndMakeVisible (selector);
    }
    repaint();

    std::vector<AmpMenuMaker> entries;
    // Only the "fxArray" list fills entries; any other name runs the job with nothing to build.
    if (listName == "fxArray")
        entries.assign (amps.begin(), amps.end());
    // The job gets the loader pointer and its own copy of the entries, so it reads no members of
    // this object.
    const GraphicLoader* imageSource = loader;
    juce::Component::SafePointer<AmpMenu> safeThis (this);

    // The job owns copies of what it reads; the rows it makes go to the message thread, where
    // they are dropped if the browser has gone in the meantime.
    pool.addJob (
        [entries = std::move (entries), imageSource, safeThis]
        {
            // A shared_ptr lets the posted callback be copied while owning the rows; if the menu
            // is gone they are freed with it.
            auto rows = std::make_shared<std::vector<std::unique_ptr<CustomAmpMenuItem>>>();
            for (const auto& entry : entries)
                rows->push_back (std::make_unique<CustomAmpMenuItem> (entry, imageSource));
            juce::MessageManager::callAsync (
                [safeThis, rows]
                {
                    if (auto* menu = safeThis.getComponent())
                        menu->attachRows (std::move (*rows));
                });
        });
}

void AmpMenu::attachRows (std::vector<std::unique_ptr<CustomAmpMenuItem>> rows)
{
    for (auto& row : rows)
    {
        // items takes ownership; index records the row's position so clicks and stepping can refer
        // back to it.
        auto* item = items.add (row.release());
        item->index = items.size() - 1;
        const int index = item->index;
        item->onClick = [this, index] { ampClicked (index, false); };
        rowContent.addAndMakeVisible (item);
    }
    // Applies whatever filter is active now, since the text or categories may have changed during
    // the build.
    updateMenuGUI();
    ready = true;
    // built stops later reloads from rebuilding; clearing busy makes paint drop the "Loading..."
    // text.
    built = true;
    busy = false;
    updSel();
    repaint();
    resized();
}

void AmpMenu::updateMenuGUI()
{
    if (searchField.getText().trim().isNotEmpty())
        doSearch (searchField.getText());
    else
        categoryChanged();
}

void AmpMenu::ampClicked (int rowIndex, bool keepOpen)
{
    auto* item = items[rowIndex];
    // A null item or a heading is not choosable and does nothing.
    if (item == nullptr || item->isHeading())
        return;
    // onSelect sees the new id before currentId and the highlight change.
    if (onSelect)
        onSelect (item->id);
    currentId = item->id;
    currentIndex = rowIndex;
    checkSelected (item->id);
    // keepOpen lets the arrow buttons step through entries while the panel stays up.
    if (! keepOpen)
        setVisible (false);
}

void AmpMenu::move (int direction)
{
    std::vector<bool> choosable;
    for (auto* item : items)
        choosable.push_back (item->isVisible() && ! item->isHeading());
    const int target = stepRow (choosable, currentIndex, direction);
    if (target >= 0)
    {
        ampClicked (target, true);
        // updSel scrolls the newly chosen row into view.
        updSel();
    }
}

void AmpMenu::next()
{
    move (1);
}

void AmpMenu::prev()
{
    move (-1);
}

void AmpMenu::showRows (const std::function<bool (const CustomAmpMenuItem&)>& shown)
{
    for (auto* item : items)
        item->setVisible (item->id == "None" || shown (*item));
    updateAmps();
}

void AmpMenu::doSearch (juce::String text)
{
    const auto words = searchWords (text);
    // Text with no words, such as only spaces or commas, falls back to the category filter.
    if (words.isEmpty())
    {
        categoryChanged();
        return;
    }
    showRows (
        [&words] (const CustomAmpMenuItem& item)
        {
            // A row shows if any one word occurs in its search text.
            for (auto& w : words)
                if (item.searchText.contains (w))
                    return true;
            return false;
        });
}

void AmpMenu::categoryChanged()
{
    juce::StringArray chosen;
    for (auto* s : selectors)
        if (s->selected)
            chosen.add (s->name.toLowerCase());
    // With no category chosen, every row is shown.
    if (chosen.isEmpty())
    {
        showRows ([] (const CustomAmpMenuItem&) { return true; });
        return;
    }
    showRows (
        [&chosen] (const CustomAmpMenuItem& item)
        {
            // A row shows if its search text contains any chosen category name.
            for (auto& c : chosen)
                if (item.searchText.contains (c))
                    return true;
            return false;
        });
}

void AmpMenu::updateAmps()
{
    // Rows leave room for the scroll bar and stack 40 pixels apart, so three visible rows make the
    // content 120 high; hidden rows take no space.
    const int rowWidth = juce::jmax (0, rowView.getWidth() - scrollBarThickness);
    int y = 0;
    for (auto* item : items)
        if (item->isVisible())
        {
            item->setBounds (0, y, rowWidth, rowHeight);
            y += rowHeight;
        }
    rowContent.setSize (rowWidth, y);

    // Selectors are inset 8 pixels and 26 apart, so eleven categories make the list 286 high.
    const int selectorWidth = juce::jmax (0, categoryView.getWidth() - 16);
    int sy = 0;
    for (auto* s : selectors)
    {
        s->setBounds (8, sy, selectorWidth, selectorStep);
        sy += selectorStep;
    }
    categoryContent.setSize (juce::jmax (0, categoryView.getWidth() - scrollBarThickness), sy);
}

void AmpMenu::checkSelected (juce::String id)
{
    // Compares ids with spaces removed but case kept, and marks every matching row.
    const auto key = withoutSpaces (id);
    for (auto* item : items)
    {
        item->selected = withoutSpaces (item->id) == key;
        item->repaint();
    }
}

void AmpMenu::updSel()
{
    // This match also ignores case and skips headings; only the first match sets currentIndex and
    // scrolls.
    const auto key = withoutSpaces (currentId).toLowerCase();
    currentIndex = -1;
    for (auto* item : items)
    {
        const bool match = ! item->isHeading() && withoutSpaces (item->id).toLowerCase() == key;
        item->selected = match;
        if (match && currentIndex < 0)
        {
            currentIndex = item->index;
            // Scrolls only as far as needed: up to the row's top if it is above the view, or until
            // its bottom meets the view's bottom.
            if (item->isVisible())
            {
                const auto top = rowView.getViewPositionY();
                const auto bottom = top + rowView.getMaximumVisibleHeight();
                if (item->getY() < top)
                    rowView.setViewPosition (0, item->getY());
                else if (item->getBottom() > bottom)
                    rowView.setViewPosition (0, item->getBottom() - rowView.getMaximumVisibleHeight());
            }
        }
        item->repaint();
    }
}

//==============================================================================
void AmpMenu::resized()
{
    // The last placeFromSlot or placeDefault call decides between placement near the mouse and the
    // default position.
    panel = fromSlot ? slotPanelBounds (slotMouseX, getWidth()) : defaultPanelBounds();
    auto area = panel.reduced (6);
    // The 36-pixel bar less 4 pixels top and bottom leaves a 28-pixel strip: close 86 wide, next
    // and prev 30 each, the search field in the rest.
    auto top = area.removeFromTop (topBarHeight).reduced (0, 4);
    closeButton.setBounds (top.removeFromRight (86));
    top.removeFromRight (6);
    nextButton.setBounds (top.removeFromRight (30));
    prevButton.setBounds (top.removeFromRight (30));
    top.removeFromRight (6);
    searchField.setBounds (top);

    // The category list takes about 1/2.6 of the panel width: 179 pixels of 465, less a 6-pixel
    // gap.
    const int categoryWidth = juce::roundToInt ((float) panel.getWidth() / 2.6f);
    area.removeFromTop (2);
    categoryView.setBounds (area.removeFromLeft (categoryWidth - 6));
    area.removeFromLeft (6);
    rowView.setBounds (area);
    updateAmps();
}

void AmpMenu::paint (juce::Graphics& g)
{
    juce::DropShadow (juce::Colours::black.withAlpha (0.4f), 16, { 0, 4 }).drawForRectangle (g, panel);
    g.setColour (juce::Colour (0xff1b1d1e));
    g.fillRect (panel);
    g.setColour (juce::Colours::black.withAlpha (0.2f));
    g.fillRoundedRectangle (categoryView.getBounds().toFloat(), 4.0f);
    g.fillRoundedRectangle (rowView.getBounds().toFloat(), 4.0f);
    g.setColour (juce::Colours::black);
    g.drawRect (panel, 1);

    if (searchIcon.isValid())
    {
        const auto field = searchField.getBounds();
        g.setOpacity (0.7f);
        g.drawImageWithin (searchIcon, field.getX() + 5, field.getY() + 5, 16, field.getHeight() - 10,
                           juce::RectanglePlacement::centred);
        g.setOpacity (1.0f);
    }
    // busy stays set for the whole background build, so this shows until attachRows runs.
    if (busy.load())
    {
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.setFont (juce::Font (14.0f));
        g.drawText ("Loading...", rowView.getBounds(), juce::Justification::centred);
    }
}

// Drawn after the children so the icons sit on top of the search field and the close button.
void AmpMenu::paintOverChildren (juce::Graphics& g)
{
    const auto drawIcon = [&g] (const juce::Image& icon, juce::Rectangle<int> box)
    {
        if (! icon.isValid())
            return;
        g.setOpacity (0.7f);
        g.drawImageWithin (icon, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                           juce::RectanglePlacement::centred);
        g.setOpacity (1.0f);
    };
    const auto field = searchField.getBounds();
    drawIcon (searchIcon, { field.getX() + 5, field.getY() + 5, 16, field.getHeight() - 10 });
    const auto close = closeButton.getBounds();
    drawIcon (closeIcon, { close.getX() + 5, close.getY() + 5, 16, close.getHeight() - 10 });
}

void AmpMenu::mouseDown (const juce::MouseEvent& e)
{
    // With hitTest claiming every point, any click outside the panel's rectangle hides the menu.
    if (! panel.contains (e.getPosition()))
        setVisible (false);
}

bool AmpMenu::hitTest (int, int)
{
    // Claims its whole bounds, the area around the panel included, so outside clicks reach
    // mouseDown instead of the components behind.
    return true;
}
} // namespace ViduZuvodari2
