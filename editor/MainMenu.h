#pragma once

#include "editor/GearController.h"
#include "editor/PresetBrowser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ViduZuvodari2
{
class GearManagerContainer;

/** Where the help menu and the update check lead. */
namespace links
{
    inline constexpr const char* manual = "https://zentrivo.example/calderwyn/manual";
    inline constexpr const char* updateCheck = "https://zentrivo.example/updatechecker.php";
    inline constexpr const char* productName = "Calderwyn";
    inline constexpr const char* version = "1.0.1";
    inline constexpr const char* fullTitle = "Zentrivo Calderwyn";
} // namespace links

/**
    Opens a folder or an address with the desktop's handler: runs "xdg-open" with the target as
    its one argument (no shell), without waiting for it, and reaps it. Tests replace `run`.
*/
struct Opener
{
    /** Starts the program given as an argument list; false when it could not be started. */
    static std::function<bool (const juce::StringArray&)>& run();
    /** Opens a folder (created first when missing) or a web address; false on failure. */
    static bool open (const juce::String& target);
    static bool openFolder (const juce::File& folder);
};

/** The about window's content. */
class AboutBox : public juce::Component
{
public:
    AboutBox();
    /** Fills the box once, in a step posted to the message loop. */
    void setup();
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::String text;
    juce::String agreement;
    bool isSetUp = false;
    juce::TextEditor textField;
    juce::TextButton okButton { "OK" };
    std::function<void()> onOk;
};

/** The one tool window: close only hides it. */
class ToolWindow : public juce::DocumentWindow
{
public:
    ToolWindow()
        : juce::DocumentWindow ("Window", juce::Colours::blue.withBrightness (0.1f).withSaturation (0.1f),
                                juce::DocumentWindow::closeButton, false)
    {
    }
    void closeButtonPressed() override { setVisible (false); }
};

/** The header's help and main menus and the one tool window (about, notes, preset browser). */
class MainMenu
{
public:
    MainMenu (HeaderComponent& header, juce::Component& host);
    ~MainMenu();

    void callMenu (int type);
    /** The help (2) and main (3) menus as shown. */
    juce::PopupMenu makeMenu (int type);
    void showWindow (int type);
    /** Makes the preset browser on the factory preset folder, replacing (and deleting) any earlier one. */
    void setupPresetMenu (PresetManager& presets);

    juce::TextEditor notesEditor;
    HeaderComponent& header;
    juce::Component& host;
    int resetWidth = 974, resetHeight = 614;
    std::function<void (juce::PopupMenu*)> extraItems;
    GearManagerContainer* rack = nullptr;
    std::unique_ptr<PresetBrowser> presetBrowser;
    ToolWindow window;
    AboutBox aboutBox;

private:
    void resetSize();
};
} // namespace ViduZuvodari2
