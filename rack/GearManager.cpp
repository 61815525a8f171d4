/*
 * One rack slot that swaps its module for another while audio keeps running. It holds two
 * processors: active is what the audio thread plays, and incoming holds the module built on the
 * message thread. setGear builds the new module into incoming, publishes it through current,
 * raises pendingSwap and fades the chain down; serviceSwap on the audio thread then exchanges the
 * two once the 60 ms wait has run, or at once when an immediate swap was asked for. Replaced
 * modules are parked in retired and freed during a later setGear, once no reader holds them. A 10
 * Hz timer rebuilds the panel when rebuildGui is set, and valueChanged mirrors the slot's power
 * Value to the module's power parameter.
 */
#include "rack/GearManager.h"

#include "rack/GearRegistry.h"
#include "storage/SafeXml.h"

#include <thread>

namespace ViduZuvodari2
{

GearManager::GearManager (juce::ThreadPool& pool, ChainFade& fade, bool isDraggable)
    : workerPool (pool),
      chainFade (fade),
      draggable (isDraggable)
{
    // Both processors start as blank modules, so active, incoming and current are non-null from
    // construction on.
    active = std::make_unique<BlankFXProcessor>();
    incoming = std::make_unique<BlankFXProcessor>();
    attachSlotParameters (*active);
    attachSlotParameters (*incoming);
    current.store (active.get());
    layout = active->getGUI();

    inputMeter.configureForRack();
    outputMeter.configureForRack();
    // Meters run at 44100 Hz until prepare supplies the real rate.
    inputMeter.reset (44100.0f);
    outputMeter.reset (44100.0f);

    // modulePower shares slotPower's source until a module with a "power" parameter is installed
    // (see setGear).
    modulePower.referTo (slotPower);
    slotPower.addListener (this);
    modulePower.addListener (this);
    startTimerHz (10);
}

// The timer stops first so panelTick cannot run during teardown, and the panel is cleared while
// the module is still current.
GearManager::~GearManager()
{
    stopTimer();
    if (panel != nullptr)
        panel->clear (*this, current.load());
    panel.reset();
    slotPower.removeListener (this);
    modulePower.removeListener (this);
    modulePower.referTo (juce::Value());
    current.store (nullptr);
    retired.clear();
    incoming.reset();
    active.reset();
}

std::unique_ptr<GearProcessor> GearManager::getGearProcessor (juce::String id)
{
    return GearRegistry::create (std::move (id));
}

void GearManager::attachSlotParameters (GearProcessor& m)
{
    SlotParameterValues values;
    // solo, routing and power are looked up only when "qxvolume" exists; a module without it
    // leaves all four pointers null.
    values.emptyModule = dynamic_cast<BlankFXProcessor*> (&m) != nullptr;
    if (auto* pm = m.getParameterManager())
    {
        values.volume = pm->state.getRawParameterValue ("qxvolume");
        if (values.volume != nullptr)
        {
            values.solo = pm->state.getRawParameterValue ("qxsolo");
            values.routing = pm->state.getRawParameterValue ("qxrouting");
            values.power = pm->state.getRawParameterValue ("power");
        }
    }
    m.slotParameters = values;
}

void GearManager::restoreInto (GearProcessor& m, const juce::ValueTree& state)
{
    auto* pm = m.getParameterManager();
    if (pm == nullptr)
        return;

    pm->replaceStoredState (state);
    const auto automation = state.getProperty ("automationData", juce::String()).toString();
    if (automation.isNotEmpty())
        pm->loadAutomationFromString (automation);
    // The "os" value goes into the slot-wide oversampling, 0 when absent; process applies it to
    // the playing module on every block.
    oversampling.exchange ((int) state.getProperty ("os", 0));
    m.setStateCalled();
}

void GearManager::deleteRetiredModules()
{
    // A reader on another thread may still hold a module that was current a moment ago.
    while (currentReaders.load (std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    retired.clear();
}

void GearManager::setGear (juce::String id, juce::ValueTree* state, bool rememberState, bool immediate)
{
    // 1. No swap may start while the slot is rebuilt; wait for one the audio thread already claimed.
    pendingSwap.exchange (false);
    while (swapInProgress.load (std::memory_order_seq_cst))
        std::this_thread::yield();

    if (onSetGear)
        onSetGear (id, state, rememberState);

    auto* outgoing = current.load();
    // The outgoing module's document is cached by its tree type, so choosing that type again with
    // rememberState restores it.
    if (rememberState && outgoing != nullptr && outgoing->getParameterManager() != nullptr)
        stateCache.set (outgoing->getParameterManager()->state.state.getType(), getState());

    {
        juce::Component::SafePointer<GearManager> safeThis (this);
        // Normal cursor for "none" in any case, for an empty id, or for a non-draggable slot. It
        // is applied later on the message thread, and a deleted slot is skipped.
        const bool normalCursor = id.toUpperCase() == "NONE" || id.isEmpty();
        const bool canDrag = draggable;
        juce::MessageManager::callAsync (
            [safeThis, normalCursor, canDrag]
            {
                if (auto* slot = safeThis.getComponent())
                {
                    slot->setMouseCursor (normalCursor || ! canDrag
                                              ? juce::MouseCursor (juce::MouseCursor::NormalCursor)
                                              : slot->dragCursor->get());
                    if (auto* editor = slot->findParentComponentOfClass<juce::AudioProcessorEditor>())
                        editor->postCommandMessage (90210);
                }
            });
    }

    // The power link returns to the slot before the new module exists; it is bound to the module's
    // "power" parameter further down if that parameter exists.
    modulePower.referTo (slotPower);

    // incoming holds either the module the last swap moved out of active or one that never got
    // swapped in. Readers of current may still hold it, so it is parked rather than freed.
    deleteRetiredModules();
    if (incoming != nullptr)
        retired.push_back (std::move (incoming));

    clearGUI();

    // m is used without a null check, so every id passed in, "none" included, must yield a
    // processor.
    auto m = getGearProcessor (id);
    m->setRateAndBufferSizeDetails (sampleRate, (int) spec.maximumBlockSize);
    m->prepareToPlay (juce::dsp::ProcessSpec { sampleRate, spec.maximumBlockSize, spec.numChannels });

    if (auto* pm = m->getParameterManager())
    {
        bool restored = false;
        // An explicit state wins over the cache. rememberState with no cache entry, or with
        // unparsable cached text, leaves the defaults.
        if (state != nullptr)
        {
            restoreInto (*m, *state);
            restored = true;
        }
        else if (rememberState)
        {
            const auto type = pm->state.state.getType();
            if (const auto* cached = stateCache.getVarPointer (type))
                if (auto xml = calderwyn::parseXmlSafely (cached->toString()))
                {
                    restoreInto (*m, juce::ValueTree::fromXml (*xml));
                    restored = true;
                }
        }

        // Prepared again with its restored settings, a module starts at them (an oversampling
        // choice included) instead of fading over to them, and reports the latency it will
        // have from its first block.
        if (restored)
            m->prepareToPlay (juce::dsp::ProcessSpec { sampleRate, spec.maximumBlockSize, spec.numChannels });

        if (pm->ids.contains ("power"))
            modulePower.referTo (pm->state.getParameterAsValue ("power"));
    }

    // Slot parameters are attached only after the restore, so the pointers refer to the final
    // parameter set.
    attachSlotParameters (*m);
    hasSettings = ! m->getModuleSettings().isEmpty();
    const auto name = m->getName();

    incoming = std::move (m);
    // Published only once the module is fully built and restored.
    current.store (incoming.get(), std::memory_order_seq_cst);

    if (onModuleChanged)
        onModuleChanged (this, name);

    // Order matters: the audio thread restarts its 60 ms wait before it can see the
    // pending flag, and the pending flag is up before the fade target goes to 0, so the
    // processor never raises the fade again while this change waits.
    changeCount.fetch_add (1, std::memory_order_seq_cst);
    swapAtOnce.store (immediate, std::memory_order_seq_cst);
    pendingSwap.exchange (true);
    if (! immediate)
        chainFade.target.store (0.0f, std::memory_order_seq_cst);
    // panelTick picks this flag up on its next timer tick and rebuilds the widgets.
    rebuildGui = true;
}

void GearManager::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    inputMeter.configureForRack();
    outputMeter.configureForRack();
    inputMeter.reset ((float) newSpec.sampleRate);
    outputMeter.reset ((float) newSpec.sampleRate);

    active->setRateAndBufferSizeDetails (newSpec.sampleRate, (int) newSpec.maximumBlockSize);
    active->prepareToPlay (newSpec);
    auto* cur = current.load();
    // current differs from active while a swap is pending; that waiting module is prepared too, so
    // it plays at the new rate.
    if (cur != nullptr && cur != active.get())
    {
        cur->setRateAndBufferSizeDetails (newSpec.sampleRate, (int) newSpec.maximumBlockSize);
        cur->prepareToPlay (newSpec);
    }

    // 60 ms in samples: 2880 at 48000 Hz, 2646 at 44100 Hz.
    swapDelay = (int) ((float) newSpec.sampleRate * 60.0f / 1000.0f);
    sampleRate = newSpec.sampleRate;
    spec = newSpec;
}

void GearManager::serviceSwap() noexcept
{
    const bool pending = pendingSwap.load (std::memory_order_seq_cst);
    const auto changes = changeCount.load (std::memory_order_seq_cst);
    // Each setGear bumps changeCount, which restarts the wait at zero, so a change that arrives
    // mid-wait still gets its full 60 ms.
    if (changes != changesSeen)
    {
        changesSeen = changes;
        elapsedSamples = 0;
    }

    // A GUI teardown in progress holds back a waited swap, but an immediate one still goes
    // through.
    const bool waited = ! guiTeardown.load (std::memory_order_acquire) && elapsedSamples >= swapDelay;
    if (pending && (waited || swapAtOnce.load (std::memory_order_seq_cst)))
    {
        // Raised before the compare-exchange so that setGear's wait sees it. The exchange runs
        // only if the swap is still pending; if setGear cleared the flag in between, nothing is
        // swapped.
        swapInProgress.store (true, std::memory_order_seq_cst);
        bool expected = true;
        if (pendingSwap.compare_exchange_strong (expected, false, std::memory_order_seq_cst))
        {
            active->fakeDelete();
            // The outgoing active ends up in incoming, where the next setGear retires it.
            if (incoming != nullptr)
                std::swap (active, incoming);
            audioCurrent.store (active.get());
            // The next change waits the full delay again unless it asks otherwise.
            swapAtOnce.store (false, std::memory_order_seq_cst);
        }
        swapInProgress.store (false, std::memory_order_seq_cst);
    }
}

void GearManager::skip (int numSamples) noexcept
{
    // A slot that solo leaves out still completes a module change, so the rack's fade
    // is not held down by a swap that would otherwise never happen.
    serviceSwap();
    // Clamped at swapDelay, so the counter cannot overflow however long the slot is skipped;
    // process does the same.
    elapsedSamples = std::min (elapsedSamples + numSamples, swapDelay);
}

void GearManager::process (GearProcessor::Context context) noexcept
{
    // audioCurrent follows the last completed swap, so it can lag current while a change is
    // pending.
    if (auto* m = audioCurrent.load (std::memory_order_relaxed))
        m->setOversampling (oversampling.load (std::memory_order_relaxed));

    serviceSwap();

    active->setTempo (tempo);
    if (keyContext != nullptr)
        active->setKeyContext (keyContext);
    active->process (context);

    const auto n = (int) context.getOutputBlock().getNumSamples();
    elapsedSamples = std::min (elapsedSamples + n, swapDelay);
}

juce::String GearManager::getState()
{
    // The host may ask from its own thread: the module is kept alive meanwhile, and the
    // document is built from a copy (copyState takes the tree's own lock), so the live
    // tree is written only on the message thread.
    CurrentModule module (*this);
    auto* pm = module ? module->getParameterManager() : nullptr;
    // Empty text means "no module" to callers such as the preset manager and swapSlots.
    if (pm == nullptr)
        return {};

    auto tree = pm->state.copyState();
    const auto automation = pm->saveAutomationToString();
    const auto os = oversampling.load();
    tree.setProperty ("automationData", automation, nullptr);
    tree.setProperty ("os", os, nullptr);
    if (onMessageThreadOrNone())
    {
        pm->state.state.setProperty ("automationData", automation, nullptr);
        pm->state.state.setProperty ("os", os, nullptr);
    }
    module->getStateCalled();
    // The root type of the document is the module id that setState uses to choose the module.
    return tree.toXmlString();
}

void GearManager::setState (const juce::String& document, bool immediate)
{
    // Unparsable text, or a tree that is not valid, changes nothing.
    auto xml = calderwyn::parseXmlSafely (document);
    if (xml == nullptr)
        return;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (tree.isValid())
        setGear (tree.getType().toString(), &tree, false, immediate);
}

juce::String GearManager::getStateName()
{
    auto* cur = current.load();
    auto* pm = cur != nullptr ? cur->getParameterManager() : nullptr;
    return pm != nullptr ? pm->state.state.getType().toString() : juce::String();
}

ZentrivoGUI::ParameterManager* GearManager::getParameterManager()
{
    auto* cur = current.load();
    return cur != nullptr ? cur->getParameterManager() : nullptr;
}

void GearManager::clearGUI()
{
    // While the flag is up, serviceSwap holds back waited swaps.
    guiTeardown.store (true);
    // On the message thread the widgets go at once and the flag comes straight down.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (panel != nullptr)
            panel->clear (*this, current.load());
        removeAllChildren();
        guiTeardown.store (false);
        repaintGui = true;
        return;
    }

    // Components are deleted on the message thread only; the rebuild that follows a module
    // change takes the widgets of the outgoing module away there at the latest.
    juce::Component::SafePointer<GearManager> safeThis (this);
    juce::MessageManager::callAsync (
        [safeThis]
        {
            if (auto* slot = safeThis.getComponent())
            {
                if (slot->panel != nullptr)
                    slot->panel->clear (*slot, nullptr);
                slot->removeAllChildren();
                slot->guiTeardown.store (false);
                slot->repaintGui = true;
            }
        });
}

void GearManager::setPanel (std::unique_ptr<GearPanel> newPanel)
{
    if (panel != nullptr)
        panel->clear (*this, current.load());
    panel = std::move (newPanel);
}

void GearManager::releaseGUI()
{
    if (panel != nullptr)
        panel->clear (*this, nullptr);
    removeAllChildren();
}

GearManagerCommunicator& GearManager::findCommunicator()
{
    // Used by every slot that has no communicator among its parents.
    static GearManagerCommunicator fallback;
    if (auto* strip = findParentComponentOfClass<GearManagerCommunicator>())
        return *strip;
    return fallback;
}

void GearManager::createGUI()
{
    auto* module = current.load();
    if (module == nullptr)
        return;
    const auto name = module->getDisplayName();
    findCommunicator().sendStringFromGearManager (name);
    // The panel is built only when it is not yet built; panelTick clears it before each rebuild.
    if (panel != nullptr && ! panel->isBuilt())
    {
        layout = module->getGUI();
        panel->build (*this, *module);
        panel->place (*this);
    }
    findCommunicator().sendStringFromGearManager (name);
}

void GearManager::resized()
{
    if (panel != nullptr && panel->isBuilt())
        panel->place (*this);
}

void GearManager::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        modulePresetMenu (juce::PopupMenu::Options().withTargetComponent (this));
}

juce::Image dragHandImage()
{
    juce::Image image (juce::Image::ARGB, 32, 32, true);
    {
        juce::Graphics g (image);
        // Drawn in a 16-unit space scaled by two into the 32 by 32 image; the cursor's hotspot at
        // 16,16 is its centre.
        g.addTransform (juce::AffineTransform::scale (2.0f));
        juce::Path hand;
        hand.addRoundedRectangle (3.5f, 7.0f, 10.0f, 8.0f, 3.0f); // palm
        for (int finger = 0; finger < 4; ++finger)
            hand.addRoundedRectangle (4.0f + (float) finger * 2.4f, finger == 0 || finger == 3 ? 3.0f : 1.5f, 2.2f,
                                      8.0f, 1.1f);
        hand.addRoundedRectangle (1.0f, 8.0f, 3.5f, 2.2f, 1.1f); // thumb
        // The outline of the whole hand: every part stroked wide in black, then filled white.
        g.setColour (juce::Colours::black);
        g.strokePath (hand, juce::PathStrokeType (1.6f));
        g.setColour (juce::Colours::white);
        g.fillPath (hand);
    }
    return image;
}

juce::MouseCursor DragHandCursor::get()
{
    // Drawn here: the framework's own hand cursor is a GIF that its GIF reader decodes by
    // reading outside its tables (undefined behaviour, seen by the sanitizer build).
    if (! cursor)
        cursor.emplace (dragHandImage(), 16, 16, 2.0f);
    return *cursor;
}

bool slotDragMayStart (bool isDraggable, const juce::String& moduleName, int distance, bool containerFound,
                       bool dragRunning) noexcept
{
    // For example, a draggable "Fuzz" slot starts a drag at 10 pixels but not at 9, and never
    // while another drag is active.
    return isDraggable && moduleName.trim().toUpperCase() != "NONE" && moduleName.isNotEmpty() && distance >= 10
        && containerFound && ! dragRunning;
}

void GearManager::mouseDrag (const juce::MouseEvent& e)
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    auto* module = current.load();
    const auto name = module != nullptr ? module->getName() : juce::String ("None");
    if (! slotDragMayStart (draggable, name, e.getDistanceFromDragStart(), container != nullptr,
                            container != nullptr && container->isDragAndDropActive()))
        return;
    const int index = findCommunicator().sendIntToGearManager();
    // A negative index from the communicator cancels the drag.
    if (index < 0)
        return;
    container->startDragging (juce::var (index), this, juce::ScaledImage(), false);
}

void GearManager::valueChanged (juce::Value& v)
{
    // With a separate module power source, each side copies to the other. When both share one
    // source, only the second branch runs, and it updates powered.
    if (v.refersToSameSourceAs (slotPower) && ! v.refersToSameSourceAs (modulePower))
    {
        modulePower = slotPower.getValue();
    }
    else if (v.refersToSameSourceAs (modulePower))
    {
        if (! slotPower.refersToSameSourceAs (modulePower))
            slotPower = modulePower.getValue();
        powered.store ((bool) modulePower.getValue());
    }
}

void GearManager::timerCallback()
{
    panelTick();
}

void GearManager::panelTick()
{
    // Rebuilds only while the slot has a parent and a current module.
    if (rebuildGui.load() && current.load() != nullptr && getParentComponent() != nullptr)
    {
        if (panel != nullptr)
        {
            panel->clear (*this, nullptr);
            panel->hideBubble();
        }
        removeAllChildren();
        layout = current.load()->getGUI();
        createGUI();
        repaint();
        rebuildGui = false;
    }

    // exchange consumes the request, so each request gives one repaint.
    if (repaintGui.exchange (false))
        repaint();

    // Meters are fed only to a built panel whose module reports a VU meter.
    if (auto* module = current.load(); module != nullptr && panel != nullptr && panel->isBuilt() && module->hasVU())
        panel->feedMeters (*module);
}

void GearManager::buildModulePresetMenu (juce::PopupMenu& menu)
{
    // The menu's content comes entirely from this callback; without it the menu stays empty and is
    // not shown.
    if (onModulePresetMenu)
        onModulePresetMenu (*this, menu);
}

void GearManager::modulePresetMenu (juce::PopupMenu::Options options)
{
    juce::PopupMenu menu;
    buildModulePresetMenu (menu);
    if (menu.getNumItems() > 0)
        menu.showMenuAsync (options);
}

//==============================================================================
GearManagerContainer::GearManagerContainer (juce::ThreadPool& pool, ChainFade& chainFade, int count, bool draggable)
{
    // All count slots share one thread pool and one chain fade.
    for (int i = 0; i < count; ++i)
        slots.add (new GearManager (pool, chainFade, draggable));
}

void GearManagerContainer::swapSlots (int a, int b)
{
    // The same index or an index out of range does nothing.
    if (a == b || ! juce::isPositiveAndBelow (a, slots.size()) || ! juce::isPositiveAndBelow (b, slots.size()))
        return;

    auto* slotA = slots[a];
    auto* slotB = slots[b];
    // Both states are read before either setGear runs, because setGear replaces the module and its
    // state.
    const auto sa = slotA->getState();
    const auto sb = slotB->getState();
    const auto na = slotA->getStateName();
    const auto nb = slotB->getStateName();

    auto toTree = [] (const juce::String& text)
    {
        if (auto xml = calderwyn::parseXmlSafely (text))
            return juce::ValueTree::fromXml (*xml);
        return juce::ValueTree();
    };

    auto ta = toTree (sa);
    auto tb = toTree (sb);
    // A document that fails to parse passes no state, so the other slot's module type starts with
    // its defaults.
    slotA->setGear (nb, tb.isValid() ? &tb : nullptr, false);
    slotB->setGear (na, ta.isValid() ? &ta : nullptr, false);
}

} // namespace ViduZuvodari2
