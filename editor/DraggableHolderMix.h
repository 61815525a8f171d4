#pragma once

#include "gui/FunMeter.h"
#include "gui/Widgets.h"
#include "rack/GearManager.h"

namespace ViduZuvodari2
{
class ViewAndMenuController;

/** One slot strip of the rack: name plate buttons, the module's panel and the slot's mix controls. */
class DraggableHolderMix : public ZentrivoGUI::Widgets::Background,
                           public juce::DragAndDropTarget,
                           public GearManagerCommunicator,
                           private juce::Timer
{
public:
    explicit DraggableHolderMix (int browserType);
    ~DraggableHolderMix() override;

    /** Puts the slot into the panel area and builds its panel. */
    void holdSlot (GearManager* slot);
    GearManager* getSlot() const noexcept { return slot.getComponent(); }

    void sendStringFromGearManager (juce::String name) override;
    int sendIntToGearManager() override { return slotIndex; }

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override {}
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;

    /** One tick of the 30 Hz timer (public for tests and snapshots). */
    void tick() { timerCallback(); }

    std::function<void()> stripCallback;
    ZentrivoGUI::Widgets::Button moduleButton { "None", "DownIcon.png", 6, 1.0f, 2, {}, juce::Justification::centred };
    ZentrivoGUI::Widgets::Button powerButton { "PowerIconOff.png", 4, 1.0f, false, {}, 1 };
    ZentrivoGUI::Widgets::Button removeButton;
    ZentrivoGUI::Widgets::Button menuButton { "CogIcon.png", 6, 1.0f, false, {}, 1 };
    juce::OwnedArray<ZentrivoGUI::Widgets::ComboBox> routing;
    juce::OwnedArray<ZentrivoGUI::Widgets::Button> solo;
    juce::OwnedArray<ZentrivoGUI::Widgets::VectorSlider> volume;
    ZentrivoGUI::Widgets::Button presetButton;
    juce::Component panelArea;
    int slotIndex = -1;
    int browserType = 1;
    ViewAndMenuController* controller = nullptr;
    bool dropHighlight = false;
    FunMeter meter { "" };
    bool moduleLoaded = false;

    /** Follows the mouse over the strip and its children, so the timer knows without asking
        the window system whether the mouse is over the level meter (which takes no clicks). */
    struct MeterHover : juce::MouseListener
    {
        explicit MeterHover (DraggableHolderMix& s)
            : strip (s)
        {
        }
        void mouseEnter (const juce::MouseEvent& e) override { follow (e); }
        void mouseMove (const juce::MouseEvent& e) override { follow (e); }
        void mouseDrag (const juce::MouseEvent& e) override { follow (e); }
        void mouseExit (const juce::MouseEvent&) override { overMeter = false; }
        void follow (const juce::MouseEvent& e);

        DraggableHolderMix& strip;
        bool overMeter = false;
    };
    MeterHover meterHover { *this };
    float getMeterAlpha() const noexcept { return meterAlpha; }

    static constexpr int width = 160, height = 577;

private:
    void timerCallback() override;
    void showModuleMenu();
    void placeMixControls();

    juce::Component::SafePointer<GearManager> slot;
    float meterAlpha = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DraggableHolderMix)
};
} // namespace ViduZuvodari2
