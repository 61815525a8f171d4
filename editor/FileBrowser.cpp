/*
 * Lists one folder as clickable rows and lets the user move through them with the arrows, the keys
 * or the mouse. readFolder rebuilds every row and wires its callbacks back to the browser through
 * SafePointers, so a callback that outlives the browser does nothing. A row's select runs the
 * browser's selected, which clears the other rows. A row's open goes through openFromRow, which
 * defers folder reads to the message loop because reading deletes the row whose event is running.
 * Files go to onFileChosen.
 */
#include "editor/FileBrowser.h"

#include "gui/Resources.h"

#include <algorithm>

namespace ViduZuvodari2
{
FileBrowserItem::FileBrowserItem (juce::File f, bool isStriped, bool parent)
    : file (parent ? f.getParentDirectory() : f),
      striped (isStriped && ! parent),
      isParent (parent)
{
    const char* iconName = parent ? "FolderBackIcon.png" : (file.isDirectory() ? "FolderIcon.png" : "FadersIcon.png");
    icon = ZentrivoGUI::Resources::fetchImage (iconName, {});
    setName (parent ? juce::String ("..") : file.getFileName());
    setRepaintsOnMouseActivity (false);
}

juce::Colour FileBrowserItem::fillColour (bool isStriped, bool isHovered, bool isSelected)
{
    if (isSelected)
        return juce::Colour (0xff1674da);
    // Striped rows are made partly transparent, more so when not hovered, so every other row lets
    // the background through; hover also brightens.
    return juce::Colour (0xff282628)
        .withMultipliedBrightness (1.12f)
        .withAlpha (isStriped ? (isHovered ? 0.9f : 0.7f) : 1.0f)
        .withMultipliedBrightness (isHovered ? 1.42f : 1.2f);
}

juce::String FileBrowserItem::label() const
{
    return isParent ? juce::String() : file.getFileNameWithoutExtension();
}

void FileBrowserItem::paint (juce::Graphics& g)
{
    ++paints;
    const float h = (float) getHeight();
    g.setColour (fillColour (striped, hovered, selected));
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (2.0f), 4.0f);

    // The icon column is 1.5 row heights wide (36 pixels for a 24 pixel row) and the text starts
    // just after it.
    const int textX = juce::roundToInt (1.5f * h);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f));
    g.drawText (label(), textX, 0, juce::jmax (0, getWidth() - textX - 4), getHeight(),
                juce::Justification::centredLeft, true);

    if (icon.isValid())
        g.drawImageWithin (icon, 4, 4, juce::roundToInt (1.5f * h) - 8, getHeight() - 8,
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}

void FileBrowserItem::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void FileBrowserItem::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void FileBrowserItem::select()
{
    // onSelect runs first, while this row is still unselected, so clearing the other rows cannot
    // touch it.
    if (onSelect)
        onSelect();
    selected = true;
    repaint();
}

void FileBrowserItem::mouseUp (const juce::MouseEvent& e)
{
    // A release dragged off the row, or a right click, does not select it.
    if (e.mods.isPopupMenu() || ! getLocalBounds().contains (e.getPosition()))
        return;
    select();
}

void FileBrowserItem::mouseDoubleClick (const juce::MouseEvent&)
{
    select();
    // The row may be gone once this returns (a folder is read): nothing touches it after.
    if (onOpen)
    {
        // The copy keeps the callable alive while it runs even if the row and its onOpen are
        // deleted during the call.
        auto open = onOpen;
        open();
    }
}

//==============================================================================
FileBrowser::FileBrowser (juce::String startFolder, juce::String fileExtension)
    : folder (startFolder),
      currentFolder (startFolder),
      extension (fileExtension)
{
    previous.onClick = [this] { doPrev(); };
    next.onClick = [this] { doNext(); };
    for (auto* arrow : { &previous, &next })
    {
        arrow->setClickingTogglesState (false);
        arrow->setWantsKeyboardFocus (false);
        addAndMakeVisible (arrow);
    }
    previous.setTooltip ("Previous");
    next.setTooltip ("Next");
    viewport.setScrollBarsShown (true, false);
    // The browser owns content as a member, so the viewport must not delete it; the destructor
    // detaches it before the member goes away.
    viewport.setViewedComponent (&content, false);
    viewport.setSingleStepSizes (FileBrowserItem::rowHeight, FileBrowserItem::rowHeight);
    addAndMakeVisible (viewport);
    setWantsKeyboardFocus (true);
    readFolder (startFolder);
}

FileBrowser::~FileBrowser()
{
    viewport.setViewedComponent (nullptr, false);
}

bool FileBrowser::isListed (const juce::File& file, const juce::String& ext)
{
    // A "*" anywhere in the extension lists every file; otherwise the comparison includes the dot,
    // so the extension is expected as e.g. ".ext", and an empty one lists nothing.
    if (ext.contains ("*"))
        return true;
    return ext.isNotEmpty() && file.getFileExtension().equalsIgnoreCase (ext);
}

void FileBrowser::readFolder (juce::String newFolder)
{
    // The callback runs before folder and currentFolder change, so it can still read the old
    // folder from the members.
    if (onFolderChanged)
        onFolderChanged (newFolder);
    folder = currentFolder = newFolder;

    content.removeAllChildren();
    // Clearing the owned array deletes the old rows, which is why content's children are removed
    // first.
    rows.clear();
    folders.clear();
    files.clear();

    const juce::File shown (newFolder);
    rows.add (new FileBrowserItem (shown, false, true));

    if (shown.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (shown, false, "*", juce::File::findFilesAndDirectories,
                                                                juce::File::FollowSymlinks::yes))
        {
            const auto& f = entry.getFile();
            // Both hidden entries and dot-names are skipped so the list looks the same on every
            // platform.
            if (entry.isHidden() || f.getFileName().startsWithChar ('.'))
                continue;
            if (entry.isDirectory())
                folders.add (f);
            else if (isListed (f, extension))
                files.add (f);
        }

    const auto byPath = [] (const juce::File& a, const juce::File& b)
    { return a.getFullPathName() < b.getFullPathName(); };
    std::sort (folders.begin(), folders.end(), byPath);
    std::sort (files.begin(), files.end(), byPath);

    // One stripe sequence runs across folders and then files, so the stripes alternate without a
    // break between the two groups.
    bool stripe = true;
    for (const auto* list : { &folders, &files })
        for (const auto& f : *list)
        {
            rows.add (new FileBrowserItem (f, stripe, false));
            stripe = ! stripe;
        }

    juce::Component::SafePointer<FileBrowser> safeThis (this);
    for (auto* row : rows)
    {
        // The file is captured by value and the browser through a SafePointer, so the callbacks
        // never reach into a deleted row or browser.
        const auto file = row->file;
        row->onOpen = [safeThis, file]
        {
            if (safeThis != nullptr)
                safeThis->openFromRow (file);
        };
        row->onSelect = [safeThis, row]
        {
            if (safeThis != nullptr)
                safeThis->selected (row);
        };
        content.addAndMakeVisible (row);
    }
    update();
    viewport.setViewPosition (0, 0);
    folderRead();
}

void FileBrowser::update()
{
    const int scrollBar = viewport.getScrollBarThickness();
    // The rows keep clear of the scroll bar so their right ends stay in view.
    const int width = juce::jmax (0, viewport.getWidth() - scrollBar - 4);
    for (int j = 0; j < rows.size(); ++j)
        rows[j]->setBounds (0, FileBrowserItem::rowHeight * j, width, FileBrowserItem::rowHeight);
    // The content is one row taller than the rows, leaving a free row below the last one.
    content.setSize (juce::jmax (0, viewport.getWidth() - scrollBar),
                     FileBrowserItem::rowHeight * rows.size() + FileBrowserItem::rowHeight);
}

juce::Rectangle<int> FileBrowser::listBounds() const
{
    return { 4, 4, getWidth() - 8, getHeight() - 40 };
}

void FileBrowser::resized()
{
    viewport.setBounds (listBounds());
    previous.setBounds (6, getHeight() - 28, 28, 28);
    next.setBounds (previous.getRight() + 4, getHeight() - 28, 28, 28);
    update();
}

void FileBrowser::doWithFile (juce::File file)
{
    if (file.isDirectory())
        readFolder (file.getFullPathName());
    else if (onFileChosen)
        onFileChosen (file);
}

void FileBrowser::openFromRow (juce::File file)
{
    if (! file.isDirectory())
    {
        doWithFile (file);
        return;
    }
    // Reading the folder deletes every row, the one whose event is running included: it
    // happens once that event has returned.
    juce::Component::SafePointer<FileBrowser> safeThis (this);
    juce::MessageManager::callAsync (
        [safeThis, file]
        {
            if (safeThis != nullptr)
                safeThis->doWithFile (file);
        });
}

void FileBrowser::selected (FileBrowserItem* item)
{
    for (auto* row : rows)
        if (row != item && row->selected)
        {
            row->selected = false;
            row->repaint();
        }
}

int FileBrowser::selectedIndex() const
{
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i]->selected)
            return i;
    return -1;
}

void FileBrowser::step (int direction)
{
    if (rows.isEmpty())
        return;
    // With nothing selected the step starts from the parent row, so the first next lands on the
    // first folder or file.
    const int i = juce::jmax (0, selectedIndex());
    int target = i + direction;
    // Stepping wraps around: with 5 rows, next from index 4 goes to 0 and previous from 0 goes to
    // 4.
    if (target >= rows.size())
        target = 0;
    if (target < 0)
        target = rows.size() - 1;

    auto* row = rows[target];
    row->select();
    scrollToShow (target, direction);
    // Stepping onto a file opens it (for presets: loads it); a folder is only selected.
    if (! row->isParent && ! row->file.isDirectory() && row->onOpen)
    {
        auto open = row->onOpen;
        open();
    }
}

void FileBrowser::scrollToShow (int index, int direction)
{
    if (! juce::isPositiveAndBelow (index, rows.size()))
        return;
    const auto r = rows[index]->getBounds();
    const int top = viewport.getViewPositionY();
    const int visible = viewport.getMaximumVisibleHeight();
    // The parent row always scrolls to the very top; otherwise the view moves only as far as
    // needed to show the row, towards the side it was reached from.
    if (index == 0)
        viewport.setViewPosition (0, 0);
    else if (r.getBottom() > top + visible && direction >= 0)
        viewport.setViewPosition (0, r.getBottom() - visible);
    else if (r.getY() < top && direction <= 0)
        viewport.setViewPosition (0, r.getY());
    else if (r.getBottom() > top + visible) // wrapped from the top to the last row
        viewport.setViewPosition (0, r.getBottom() - visible);
}

void FileBrowser::doNext()
{
    step (1);
}

void FileBrowser::doPrev()
{
    step (-1);
}

bool FileBrowser::selectFile (juce::File file)
{
    for (int i = 0; i < rows.size(); ++i)
        if (! rows[i]->isParent && rows[i]->file == file)
        {
            rows[i]->select();
            scrollToShow (i, 0);
            return true;
        }
    return false;
}

bool FileBrowser::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::downKey)
        doNext();
    else if (key == juce::KeyPress::upKey)
        doPrev();
    else if (key == juce::KeyPress::returnKey)
    {
        // With no selection the index is -1, for which the owned array gives nullptr, so return
        // then does nothing.
        if (auto* row = rows[selectedIndex()])
            if (row->onOpen)
            {
                auto open = row->onOpen;
                open();
            }
    }
    else
        return false;
    return true;
}
} // namespace ViduZuvodari2
