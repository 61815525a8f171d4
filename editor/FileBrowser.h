#pragma once

#include "gui/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ViduZuvodari2
{
/** One row of a FileBrowser: the parent folder, a folder or a file. */
class FileBrowserItem : public juce::Component
{
public:
    /** For the parent row, `file` is the folder shown: the row leads to its parent. */
    FileBrowserItem (juce::File file, bool striped, bool isParent);

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    /** Runs onSelect, then marks the row selected and repaints it (a click). */
    void select();

    /** The row's fill: the base colour with the striped and hover rules, or the selection blue. */
    static juce::Colour fillColour (bool striped, bool hovered, bool selected);
    /** The text shown: the name without extension, nothing on the parent row. */
    juce::String label() const;

    juce::File file;
    bool striped = false;
    bool selected = false;
    bool isParent = false;
    bool hovered = false;
    juce::Image icon;
    std::function<void()> onOpen;
    std::function<void()> onSelect;
    /** Times the row was painted (the benchmark checks only visible rows paint). */
    int paints = 0;

    static constexpr int rowHeight = 24;
};

/**
    A folder browser: one scrolling column of rows (the parent folder, the subfolders, then the
    files of one extension), arrows that step through them, and callbacks for a folder shown
    and a file opened. Opening a folder row reads that folder once the row's own event is over.
*/
class FileBrowser : public juce::Component
{
public:
    FileBrowser (juce::String folder, juce::String extension);
    ~FileBrowser() override;

    /** Shows `folder`: the parent row, its visible subfolders and matching files, sorted. */
    void readFolder (juce::String folder);
    /** A folder is read; a file goes to onFileChosen. */
    void doWithFile (juce::File file);
    void doNext();
    void doPrev();
    /** Selects the row of `file` (without opening it) and scrolls it into view; false when no row shows it. */
    bool selectFile (juce::File file);
    /** A row was selected: every other row is cleared. */
    void selected (FileBrowserItem* item);
    /** Lays the rows out in the column. */
    void update();

    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    /** True when `file` would be listed for `extension`: its extension matches (in any case,
        as the preset lists and the save accept it), or the extension holds "*". */
    static bool isListed (const juce::File& file, const juce::String& extension);
    /** Index of the first selected row, or -1. */
    int selectedIndex() const;

    juce::String folder, currentFolder;
    juce::String extension;
    std::function<void (juce::File)> onFileChosen;
    std::function<void (juce::String)> onFolderChanged;
    juce::Viewport viewport;
    juce::Component content;
    ZentrivoGUI::Widgets::Button previous { "ArrowB.png", 4, 0.8f, true, {}, 1 };
    ZentrivoGUI::Widgets::Button next { "ArrowF.png", 4, 0.8f, true, {}, 1 };
    juce::OwnedArray<FileBrowserItem> rows;
    juce::Array<juce::File> folders, files;

protected:
    /** Where the row list sits; the arrows sit below it. */
    virtual juce::Rectangle<int> listBounds() const;
    /** Called once a folder has been read and its rows laid out. */
    virtual void folderRead() {}

private:
    /** A row asked to open its file: folders are read after the row's event has returned. */
    void openFromRow (juce::File file);
    void step (int direction);
    void scrollToShow (int index, int direction);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileBrowser)
};
} // namespace ViduZuvodari2
