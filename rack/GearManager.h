#pragma once

#include "dsp/InputOutput.h"
#include "rack/GearProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class GraphicLoader; // the processor's graphics cache (gui/), only pointed to here

namespace ViduZuvodari2
{
class GearManager;

/** What a slot tells the strip that holds it; a slot without a strip talks to a silent one. */
class GearManagerCommunicator
{
public:
    virtual ~GearManagerCommunicator() = default;
    /** The module's display name, after the panel was built. */
    virtual void sendStringFromGearManager (juce::String) {}
    /** The strip's slot index, -1 when unknown. */
    virtual int sendIntToGearManager() { return -1; }
};

/**
    The widgets of a module's panel. The drawing side (layout documents, film strips) lives
    above the rack, so the slot only holds this interface; the processor installs the real one.
    Every call comes from the message thread.
*/
class GearPanel
{
public:
    virtual ~GearPanel() = default;
    /** Builds the widgets from the slot's layout document for its current module. */
    virtual void build (GearManager& slot, GearProcessor& module) = 0;
    /** Places the built widgets in the slot's bounds. */
    virtual void place (GearManager& slot) = 0;
    /** Deletes the widgets; `module` is the outgoing module whose internal component goes too. */
    virtual void clear (GearManager& slot, GearProcessor* module) = 0;
    /** Hands the module's meter levels to the panel's meters. */
    virtual void feedMeters (GearProcessor& module) = 0;
    /** Hides the value bubble of the module knobs. */
    virtual void hideBubble() {}
    virtual bool isBuilt() const = 0;
};

/** The cursor over a panel that can be dragged: an open hand, drawn at twice its size. Every
    slot of the process shares one (a cursor is a window-system object: one per module change
    would pile them up); it is made on the message thread the first time a slot shows it, and
    goes with the last slot. */
class DragHandCursor
{
public:
    /** Message thread only. */
    juce::MouseCursor get();

private:
    std::optional<juce::MouseCursor> cursor;
};
juce::Image dragHandImage();

/** Whether a drag of a slot panel may start (plain rules, so they can be tested without a mouse). */
bool slotDragMayStart (bool draggable, const juce::String& moduleName, int distance, bool containerFound,
                       bool dragRunning) noexcept;

/**
    The fade that hides module changes. Slots lower the target from the message thread;
    the audio thread owns the ramp and raises the target again once no slot is pending.
*/
struct ChainFade
{
    std::atomic<float> target { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> ramp { 1.0f }; // audio thread only
};

/**
    One rack slot. It builds modules on the message thread and hands them to the
    audio thread through two fixed entries (active, incoming) and an atomic flag.

    Hand-off rules:
    - the audio thread claims a pending swap with a compare-exchange on pendingSwap,
      and marks the swap as in progress while it exchanges the entries;
    - setGear lowers pendingSwap first and then waits for a claimed swap to finish
      before it moves incoming;
    - `current` is read from other threads (automation, the processor's per-block
      snapshot) inside a CurrentModule scope; setGear deletes a retired module only
      when no such scope is open.
*/
class GearManager : public juce::Component,
                    private juce::Value::Listener,
                    private juce::Timer
{
public:
    GearManager (juce::ThreadPool& pool, ChainFade& chainFade, bool draggable);
    ~GearManager() override;

    /**
        A new module for this slot; message thread. Normally the change waits for the
        rack's fade to silence; with `immediate` (a state restored while no audio runs) the
        new module is swapped in at the start of the next block and the fade is left alone.
    */
    void setGear (juce::String id, juce::ValueTree* state, bool rememberState, bool immediate = false);

    void prepare (const juce::dsp::ProcessSpec& spec);
    void process (GearProcessor::Context context) noexcept;

    /** For a slot that solo leaves out: no audio, but a pending module change still completes. */
    void skip (int numSamples) noexcept;

    juce::String getState();
    void setState (const juce::String& document, bool immediate = false);
    juce::String getStateName();
    ZentrivoGUI::ParameterManager* getParameterManager();

    /** True on the message thread, or when there is no message manager at all. */
    static bool onMessageThreadOrNone() noexcept
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm == nullptr || mm->isThisTheMessageThread();
    }

    /** The processor's graphics cache, which the panel draws its images from (not owned). */
    void setGraphicLoader (GraphicLoader* loader) noexcept { graphicLoader = loader; }
    GraphicLoader* getGraphicLoader() const noexcept { return graphicLoader; }

    /** Builds a new module for an id (spaces removed; unknown ids give the empty module). */
    static std::unique_ptr<GearProcessor> getGearProcessor (juce::String id);

    /** Keeps `current` alive while another thread uses it. */
    class CurrentModule
    {
    public:
        explicit CurrentModule (const GearManager& slot) noexcept
            : owner (slot)
        {
            owner.currentReaders.fetch_add (1, std::memory_order_seq_cst);
            module = owner.current.load (std::memory_order_seq_cst);
        }
        ~CurrentModule() { owner.currentReaders.fetch_sub (1, std::memory_order_seq_cst); }
        GearProcessor* get() const noexcept { return module; }
        GearProcessor* operator->() const noexcept { return module; }
        explicit operator bool() const noexcept { return module != nullptr; }

    private:
        const GearManager& owner;
        GearProcessor* module = nullptr;
        JUCE_DECLARE_NON_COPYABLE (CurrentModule)
    };

    /** The newest module as the message thread sees it. Message thread only; use CurrentModule elsewhere. */
    GearProcessor* getCurrent() const noexcept { return current.load(); }

    bool isSwapPending() const noexcept { return pendingSwap.load (std::memory_order_seq_cst); }
    bool isSwapImmediate() const noexcept { return swapAtOnce.load (std::memory_order_seq_cst); }

    /** Name of the module the audio thread swapped in last ("None" before the first swap). Message thread. */
    juce::String getModuleName() const
    {
        auto* m = audioCurrent.load();
        return m != nullptr ? m->getName() : juce::String ("None");
    }

    /** Fills the slot's module preset menu through onModulePresetMenu (empty for the "None" module). */
    void buildModulePresetMenu (juce::PopupMenu& menu);

    /** Builds the module preset menu; set by the processor, which owns the presets. */
    std::function<void (GearManager&, juce::PopupMenu&)> onModulePresetMenu;

    /** Shows the module preset menu asynchronously. */
    void modulePresetMenu (juce::PopupMenu::Options options);

    /** Panel side: removes the module's widgets (at once on the message thread, else posted there). */
    void clearGUI();

    /** Panel side: tells the strip the module's name and builds the widgets once. */
    void createGUI();

    /** The panel implementation (owned); none in programs without a GUI. */
    void setPanel (std::unique_ptr<GearPanel> newPanel);
    /** The editor showing this slot closed: the panel's widgets go, and with them every decoded
        image they held, so the image cache can let those go; the next editor builds them again.
        Message thread only. */
    void releaseGUI();
    GearPanel* getPanel() const noexcept { return panel.get(); }

    /** One step of the 10 Hz panel timer (rebuild, repaint, meters); public for tests. */
    void panelTick();

    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    /** The strip holding this slot, or a silent stand-in. */
    GearManagerCommunicator& findCommunicator();

    // Read or written by the processor.
    int tempo = 120;
    GearProcessor::Context* keyContext = nullptr;
    ModellingDSP::ZentrivoDSP::LEDMeter inputMeter, outputMeter;

    std::function<void (juce::String, juce::ValueTree*, bool)> onSetGear;
    std::function<void (GearManager*, juce::String)> onModuleChanged;

    juce::Value slotPower { juce::var (true) };
    juce::Value modulePower;
    std::atomic<bool> powered { true };
    std::atomic<int> oversampling { 0 };
    std::atomic<bool> rebuildGui { false }, repaintGui { false };
    bool hasSettings = false;
    juce::String layout;

    int getSwapDelay() const noexcept { return swapDelay; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    void valueChanged (juce::Value& v) override;
    void timerCallback() override;
    void restoreInto (GearProcessor& m, const juce::ValueTree& state);
    void deleteRetiredModules();
    void serviceSwap() noexcept;

    static void attachSlotParameters (GearProcessor& m);

    juce::ThreadPool& workerPool;
    ChainFade& chainFade;
    const bool draggable;
    juce::SharedResourcePointer<DragHandCursor> dragCursor;
    GraphicLoader* graphicLoader = nullptr;
    std::unique_ptr<GearPanel> panel;

    // The two entries the audio thread swaps; they never move.
    std::unique_ptr<GearProcessor> active, incoming;
    std::vector<std::unique_ptr<GearProcessor>> retired;
    std::atomic<GearProcessor*> current { nullptr };
    std::atomic<GearProcessor*> audioCurrent { nullptr };
    mutable std::atomic<int> currentReaders { 0 };

    std::atomic<bool> pendingSwap { false };
    std::atomic<bool> swapInProgress { false };
    std::atomic<bool> swapAtOnce { false }; // the pending swap needs no wait (see setGear)
    std::atomic<bool> guiTeardown { false };
    std::atomic<unsigned> changeCount { 0 }; // bumped by setGear; the audio thread restarts its wait
    unsigned changesSeen = 0;                // audio thread
    int elapsedSamples = 0;                  // audio thread
    int swapDelay = 0;

    juce::NamedValueSet stateCache;
    double sampleRate = 44100.0;
    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GearManager)
};

/** The slots of the rack, in index order. */
class GearManagerContainer
{
public:
    GearManagerContainer (juce::ThreadPool& pool, ChainFade& chainFade, int count, bool draggable);

    int size() const noexcept { return slots.size(); }
    GearManager* operator[] (int index) const noexcept { return slots[index]; }
    GearManager* getSlot (int index) const noexcept { return slots[index]; }

    /** Exchanges the modules of two slots with all their settings; message thread. */
    void swapSlots (int a, int b);

    juce::OwnedArray<GearManager> slots;
};

} // namespace ViduZuvodari2
