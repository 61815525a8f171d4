#pragma once

#include "editor/DraggableHolderMix.h"
#include "editor/EditorGeometry.h"
#include "editor/GearController.h"
#include "editor/MainMenu.h"
#include "editor/Menus.h"
#include "gui/FunMeter.h"
#include "gui/NativeTheme.h"
#include "gui/Widgets.h"

#include <juce_audio_processors/juce_audio_processors.h>

class ViduZuvodari2AudioProcessor;

namespace ViduZuvodari2
{
/** Connects the slot strips with the rack: swaps from drag and drop, module changes, views. */
class ViewAndMenuController
{
public:
    /** Only drags from one of this rack's own slots, described by an int slot index 0-7, count. */
    bool acceptsSlotDrag (const juce::var& description, juce::Component* source) const;

    /** Slot drag and drop: the two slots exchange modules and settings; bad input does nothing. */
    void doSwap (int a, int b, int type);

    /** The gear browser's choice for the remembered slot. */
    void makeChange (juce::String moduleId);

    /** Opens the gear browser (type 1: the rack) for a slot, placed for a click at logical x. */
    void showMenu (int type, int slotIndex, int x, int y);

    void setViewGUISingle (juce::Component* component, int view);
    void setView (int view);

    AmpMenu* gearBrowser = nullptr;
    GearManagerContainer* rack = nullptr;
    int currentType = 1, currentSlot = -1;
    int currentView = 0;
    int* storedView = nullptr;
    juce::Array<std::pair<juce::Component::SafePointer<juce::Component>, int>> viewComponents;
    std::function<void (float)> beforeViewChange;
    std::function<void (int)> afterViewChange;
};

/** The fixed-size logical canvas that holds everything and paints the background bands. */
class GradientComponent : public juce::Component
{
public:
    void paint (juce::Graphics&) override;
};

/** The horizontally scrolling rack view. */
class GearView : public juce::Viewport
{
public:
    GearView();
    void visibleAreaChanged (const juce::Rectangle<int>&) override;
    std::function<void (int)> onScroll;
};

/** Makes and holds the slot strips. */
class HolderCreator : public juce::Component
{
public:
    void createHolders (int type, GearManagerContainer& rack, ViewAndMenuController& controller);
    void addManagersToHolders();
    void setView (int view) { setVisible (view == 0); }

    juce::OwnedArray<DraggableHolderMix> holders;
    GearManagerContainer* rack = nullptr;
};
} // namespace ViduZuvodari2

/** The editor window. Holds only references into the processor and may come and go while it lives. */
class PluginEditorCalderwyn : public juce::AudioProcessorEditor,
                              public juce::DragAndDropContainer,
                              public juce::FileDragAndDropTarget,
                              public ZentrivoGUI::Widgets::MainEditor,
                              private juce::Timer
{
public:
    explicit PluginEditorCalderwyn (ViduZuvodari2AudioProcessor& processor);
    ~PluginEditorCalderwyn() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void setOpenGL (bool) {}

    void doWithFile (juce::File file) override;
    void doSomethingWithInt (int) override {}
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    /** Flips the wide layout and keeps the scale. */
    void toggleWide();
    /** Scale 1 in the current layout. */
    void resetSize();
    /** Asks, then empties every slot. */
    void clearChain();
    void startFadeOut (float milliseconds);

    /** One tick of the 30 Hz timer (public for tests). */
    void tick() { timerCallback(); }

    float getScale() const noexcept { return scale; }
    ViduZuvodari2::GearView& getRackView() noexcept { return rackView; }
    ViduZuvodari2::HolderCreator& getHolders() noexcept { return holders; }
    juce::Component& getInnerContent() noexcept { return inner; }
    ViduZuvodari2::AmpMenu& getGearBrowser() noexcept { return gearBrowser; }
    ViduZuvodari2::HeaderComponent& getHeader() noexcept { return header; }
    ViduZuvodari2::MainMenu& getMainMenu() noexcept { return mainMenu; }
    /** The header's notes button: the notes window with the processor's notes. */
    void showNotes();
    ViduZuvodari2::ViewAndMenuController& getController() noexcept { return controller; }
    /** Opens the gear browser from slot i's module button, as its click does. */
    void openBrowserForSlot (int slotIndex);

    /** Seams for the two questions the editor asks (replaced in tests). */
    std::function<void (std::function<void (bool)>)> confirmClearChain;
    std::function<void (juce::String title, juce::String message)> showProblem;
    /** Called after a cab pack was installed (the gear browser reloads). */
    std::function<void()> onCabsChanged;

private:
    void timerCallback() override;
    void applyLimits();
    bool refreshRestoredNotes();

    ViduZuvodari2AudioProcessor& owner;
    juce::SharedResourcePointer<NativeGUI::NativeTheme> theme;
    ViduZuvodari2::HeaderComponent header;
    ViduZuvodari2::ViewAndMenuController controller;
    ZentrivoGUI::Widgets::PopupManager headerBubble, faderBubble, moduleBubble;
    ViduZuvodari2::GradientComponent inner;
    ViduZuvodari2::HolderCreator holders;
    ZentrivoGUI::Widgets::VectorSlider extraFader;
    juce::Image fadeImage;
    juce::ImageComponent fadeView;
    ViduZuvodari2::GearView rackView;
    ViduZuvodari2::AmpMenu gearBrowser;
    ViduZuvodari2::MainMenu mainMenu { header, inner };
    int notesRestoreSeen = 0;
    bool rackDimmed = false;
    float scale = 1.0f;
    bool listsInstalled = false;
    std::atomic<float>* powerValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditorCalderwyn)
};
