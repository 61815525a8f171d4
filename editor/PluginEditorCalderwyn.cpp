/*
 * Implements the editor window and its helpers: the controller that links slot strips, the rack
 * and the gear browser, the background canvas, the scrolling rack view and the strip maker. A
 * module button click runs openBrowserForSlot, then controller.showMenu, which places and fills
 * the browser. The browser's onSelect runs makeChange, which sets the chosen module on the
 * remembered slot. Layout width, scroll, view and notes are kept in the processor, so a new editor
 * picks up where the last one left off. The constructor builds the strips before handing them
 * their slots, and the destructor unhooks every callback and bubble pointer before the strips go.
 */
#include "editor/PluginEditorCalderwyn.h"

#include "core/PluginProcessorCalderwyn.h"
#include "gui/SlotPanel.h"
#include "storage/DataFolders.h"

namespace ViduZuvodari2
{
// A drag is accepted only when its description is an int slot index within the rack and the
// dragged component is that very slot.
bool ViewAndMenuController::acceptsSlotDrag (const juce::var& description, juce::Component* source) const
{
    if (rack == nullptr || source == nullptr || ! description.isInt())
        return false;
    const int index = (int) description;
    // Rejects negative indices and indices at or past the end, e.g. 8 in an eight-slot rack.
    if (! juce::isPositiveAndBelow (index, rack->size()))
        return false;
    // The source must be that very slot of this rack: a slot of another instance in the same
    // host uses the same classes and the same drag machinery.
    return rack->getSlot (index) == source;
}

void ViewAndMenuController::doSwap (int a, int b, int type)
{
    // Only types 1 and 2 swap, and dropping a slot on itself does nothing.
    if (a == b || (type != 1 && type != 2) || rack == nullptr)
        return;
    rack->swapSlots (a, b); // checks both indices
}

void ViewAndMenuController::makeChange (juce::String moduleId)
{
    // Acts only when the browser was last opened for the rack (type 1), on the slot that showMenu
    // remembered; a missing slot is skipped.
    if (currentType == 1 && rack != nullptr)
        if (auto* s = rack->getSlot (currentSlot))
            s->setGear (moduleId, nullptr, true);
}

void ViewAndMenuController::showMenu (int type, int slotIndex, int x, int)
{
    if (type != 1 || gearBrowser == nullptr || rack == nullptr || rack->getSlot (slotIndex) == nullptr)
        return;
    // Type and slot are stored before the browser is filled, so a choice made there goes to this
    // slot; y is not used.
    currentType = type;
    currentSlot = slotIndex;
    gearBrowser->placeFromSlot (x);
    // An empty slot names no module; "None" keeps another slot's module from staying current.
    auto id = rack->getSlot (slotIndex)->getStateName();
    // An empty state name becomes "None", so the browser selects the empty entry instead of
    // keeping the previous selection.
    if (id.isEmpty())
        id = "None";
    gearBrowser->reloadMenu ("fxArray", id);
    gearBrowser->setVisible (true);
    gearBrowser->toFront (false);
}

void ViewAndMenuController::setViewGUISingle (juce::Component* component, int view)
{
    // Each component is registered once with its view, and it is shown only if that view is
    // current; a null pointer is kept but skipped later.
    viewComponents.add ({ component, view });
    if (component != nullptr)
        component->setVisible (view == currentView);
}

void ViewAndMenuController::setView (int view)
{
    // The fade snapshot is taken before any visibility changes, so it captures the old view, which
    // then fades out over 80 ms.
    if (beforeViewChange)
        beforeViewChange (80.0f);
    for (auto& entry : viewComponents)
        if (auto* c = entry.first.getComponent())
            c->setVisible (entry.second == view);
    currentView = view;
    // The view is written back to the processor, so the next editor opens on it.
    if (storedView != nullptr)
        *storedView = view;
    if (afterViewChange)
        afterViewChange (view);
}

//==============================================================================
void GradientComponent::paint (juce::Graphics& g)
{
    // The base colour is painted first and each band is drawn over it across the full width, from
    // its top to its bottom.
    g.fillAll (juce::Colour (calderwyn::editor::backgroundColour));
    for (const auto& band : calderwyn::editor::backgroundBands())
    {
        g.setColour (juce::Colour (band.colour));
        g.fillRect (0, band.top, getWidth(), band.bottom - band.top);
    }
}

//==============================================================================
GearView::GearView()
{
    // Only horizontal scrolling: no vertical bar, and a horizontal bar that hides itself but still
    // allows scrolling without it.
    setScrollBarsShown (false, true, false, true);
    setScrollBarThickness (12);
}

void GearView::visibleAreaChanged (const juce::Rectangle<int>& area)
{
    // Only the left edge is reported; the editor stores it in the processor and resized restores
    // it.
    if (onScroll)
        onScroll (area.getX());
}

//==============================================================================
void HolderCreator::createHolders (int type, GearManagerContainer& container, ViewAndMenuController& controller)
{
    // The rack is kept for addManagersToHolders; each strip gets its slot index and its bounds
    // from its position among container.size() strips.
    rack = &container;
    for (int i = 0; i < container.size(); ++i)
    {
        auto* holder = holders.add (new DraggableHolderMix (type));
        holder->slotIndex = i;
        holder->controller = &controller;
        holder->setBounds (calderwyn::editor::stripBounds (i, container.size()));
        addAndMakeVisible (holder);
    }
}

void HolderCreator::addManagersToHolders()
{
    // Must run after createHolders; each strip takes the rack slot matching its index, and nothing
    // happens if no rack was set.
    for (auto* holder : holders)
        if (rack != nullptr)
            holder->holdSlot (rack->getSlot (holder->slotIndex));
}
} // namespace ViduZuvodari2

//==============================================================================
using namespace calderwyn::editor;

// The header is built with the preset list's ready flag, so it can tell when presets have been
// scanned.
PluginEditorCalderwyn::PluginEditorCalderwyn (ViduZuvodari2AudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      owner (p),
      header (p.getPresetList().readyFlag())
{
    // 2. The shared look and the interface typeface.
    juce::LookAndFeel::setDefaultLookAndFeel (&theme.get());
    // With no interface typeface, the look's own sans-serif face stays in use.
    if (auto face = owner.getInterfaceTypeface())
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (face);

    headerBubble.xOffset = 4.0f;
    faderBubble.yOffset = 65.0f;
    faderBubble.arrowAtBottom = true;
    moduleBubble.yOffset = -35.0f;

    // 4. One strip per slot.
    controller.rack = &owner.getRack();
    controller.storedView = &owner.currentView;
    controller.currentView = owner.currentView;
    // Type 1 matches the type that showMenu and makeChange accept.
    holders.createHolders (1, owner.getRack(), controller);
    holders.setSize (rackContentWidth, logicalHeight - 35);

    // 6. Size from the settings, resizable within limits at the layout's ratio.
    scale = scaleFromSetting (owner.getSettings().getProperty ("scale"));
    const auto size = windowSize (scale, owner.wide);
    setResizable (true, true);
    // Limits and aspect ratio are set before setSize, so the first size goes through the layout's
    // constrainer.
    applyLimits();
    setSize (size.x, size.y);

    // 7. The canvas and what it holds. The panels' images are decoded first, all at once on
    // every core, rather than one after another while each panel is built.
    {
        // Image names from every current module's layout XML, without duplicates, so each image is
        // decoded only once.
        juce::StringArray images;
        for (auto* s : owner.getRack().slots)
            if (auto* module = s->getCurrent())
                if (auto layout = juce::parseXML (module->getGUI()))
                    for (auto* element : layout->getChildIterator())
                        if (element->hasAttribute ("image"))
                            images.addIfNotAlreadyThere (element->getStringAttribute ("image"));
        owner.getGraphicLoader().prepareImages (images);
    }
    addAndMakeVisible (inner);
    inner.addAndMakeVisible (rackView);
    // false: the viewport does not own the strips; the editor's HolderCreator member does.
    rackView.setViewedComponent (&holders, false);
    // Slots are attached after the strips sit in the rack view.
    holders.addManagersToHolders();
    inner.addAndMakeVisible (header);
    extraFader.setSliderStyle (juce::Slider::LinearHorizontal);
    extraFader.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    inner.addChildComponent (extraFader);
    inner.addChildComponent (headerBubble);
    holders.addChildComponent (faderBubble);
    holders.addChildComponent (moduleBubble);
    // The gear browser covers the logical area, above everything but the fade.
    gearBrowser.setGraphicLoader (&owner.getGraphicLoader());
    controller.gearBrowser = &gearBrowser;
    gearBrowser.onSelect = [this] (juce::String id) { controller.makeChange (id); };
    inner.addChildComponent (gearBrowser);
    for (auto* holder : holders.holders)
    {
        const int index = holder->slotIndex;
        // The index is captured by value, so each button opens the browser for its own slot.
        holder->moduleButton.onClick = [this, index] { openBrowserForSlot (index); };
    }
    // The fade overlay lets clicks pass through, so the editor stays usable while it fades.
    fadeView.setInterceptsMouseClicks (false, false);
    addChildComponent (fadeView);

    // 8. Views: the strips are view 0, the extra fader view 2.
    controller.setViewGUISingle (&holders, 0);
    controller.setViewGUISingle (&extraFader, 2);
    // The controller's callback checks this pointer and does nothing once the editor is gone.
    juce::Component::SafePointer<PluginEditorCalderwyn> safeThis (this);
    controller.beforeViewChange = [safeThis] (float ms)
    {
        if (safeThis != nullptr)
            safeThis->startFadeOut (ms);
    };
    rackView.onScroll = [this] (int x) { owner.rackScroll = x; };

    // 9. Bubbles: module knobs and strip faders.
    for (auto* holder : holders.holders)
    {
        if (auto* s = holder->getSlot())
            if (auto* panel = dynamic_cast<ZentrivoGUI::SlotPanel*> (s->getPanel()))
                panel->setBubble (&moduleBubble);
        juce::Component::SafePointer<ViduZuvodari2::DraggableHolderMix> safeHolder (holder);
        // Attaches each of the strip's faders to the fader bubble; it is run once here, and the
        // checks make any later call harmless after the strip or the editor is destroyed.
        holder->stripCallback = [safeHolder, safeThis]
        {
            if (safeHolder != nullptr && safeThis != nullptr)
                for (auto* fader : safeHolder->volume)
                    fader->setPopupManager (&safeThis->faderBubble);
        };
        holder->stripCallback();
    }

    // The pointer may be null when there is no "power" parameter; the timer then treats power as
    // on.
    powerValue = owner.getParameters().state.getRawParameterValue ("power");

    // 3. The header's knobs and power button, and its actions.
    {
        auto& parameters = owner.getParameters();
        auto& state = parameters.state;
        const std::pair<ZentrivoGUI::Widgets::VectorKnob*, const char*> knobs[] = { { &header.inKnob, "inVolume" },
                                                                                    { &header.outKnob, "outVolume" } };
        for (auto& [knob, id] : knobs)
            if (auto* parameter = state.getParameter (id))
            {
                // Each knob is linked only if its parameter exists, and it shows its value in dB
                // through the header bubble.
                knob->attachToParameter (*parameter, id, &parameters);
                ZentrivoGUI::setDisplayFunction ("db", knob);
                knob->setPopupManager (&headerBubble);
            }
        if (auto* parameter = state.getParameter ("power"))
            header.powerButton.attachToParameter (*parameter, "power", &parameters);
        header.presetManager = &owner.getPresets();
        header.wideButton.onClick = [this] { toggleWide(); };
        header.clearButton.onClick = [this] { clearChain(); };
        header.notesButton.onClick = [this] { showNotes(); };
    }

    // 5. The main menu: its reset size, the rack and the editor's own item.
    mainMenu.resetWidth = narrowWidth;
    mainMenu.resetHeight = logicalHeight;
    mainMenu.rack = &owner.getRack();
    // The tick mirrors crossfadeOn at the moment the menu is built, and choosing the item flips
    // the processor's flag.
    mainMenu.extraItems = [this] (juce::PopupMenu* menu)
    {
        menu->addItem ("Crossfade", true, owner.crossfadeOn.load(),
                       [safeOwner = &owner] { safeOwner->crossfadeOn = ! safeOwner->crossfadeOn.load(); });
    };
    // Starting point, so a state restored earlier is not taken for a new restore.
    notesRestoreSeen = owner.getNotesRestoreCount();

    // The preset browser. After a save the presets are scanned again here (waiting for a
    // start-up scan still running) and the header takes the new lists on its next tick.
    mainMenu.setupPresetMenu (owner.getPresets());
    mainMenu.presetBrowser->onSaved = [this]
    {
        // Clearing ready makes the header wait until the new scan's lists are in place.
        header.ready = false;
        owner.populatePresets();
    };
    header.saveCallback = [this]
    {
        if (auto* browser = mainMenu.presetBrowser.get())
            browser->saveButton.triggerClick();
    };

    // Result 1 is the "YES" button; any other result, including dismissal, answers false.
    confirmClearChain = [] (std::function<void (bool)> answer)
    {
        juce::AlertWindow::showOkCancelBox (
            juce::MessageBoxIconType::WarningIcon, "Clear Chain", "Are you sure you want to clear your current chain?",
            "YES", "NO", nullptr, juce::ModalCallbackFunction::create ([answer] (int r) { answer (r == 1); }));
    };
    showProblem = [] (juce::String title, juce::String message)
    { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message); };

    // Laid out again now that every child exists and the scale is known.
    resized();
    // With no slots, the timer never runs, so there are no meter, power or preset-list updates.
    if (owner.getRack().size() > 0)
        startTimerHz (30);
}

PluginEditorCalderwyn::~PluginEditorCalderwyn()
{
    // Stopped first, so no tick touches parts that are being torn down.
    stopTimer();
    // The scale is saved only if it is one that may be stored.
    if (isStorableScale (scale))
        owner.getSettings().setProperty ("scale", (double) scale, nullptr);
    for (auto* holder : holders.holders)
    {
        // Panels live in the processor and outlive the bubbles, which die with the editor, so
        // their pointers are cleared.
        if (auto* s = holder->getSlot())
            if (auto* panel = dynamic_cast<ZentrivoGUI::SlotPanel*> (s->getPanel()))
                panel->setBubble (nullptr);
        holder->stripCallback = nullptr;
    }
    rackView.onScroll = nullptr;
    controller.gearBrowser = nullptr;
    mainMenu.notesEditor.onTextChange = nullptr;
    // The viewport lets go of the strips before they are deleted.
    rackView.setViewedComponent (nullptr, false);
    holders.holders.clear(); // the slots go back to having no parent
    // Panels are built again by the next editor; until then they hold no decoded images.
    for (auto* s : owner.getRack().slots)
        s->releaseGUI();
    // The last editor of the process leaves no default look pointing at the shared theme.
    if (theme.getReferenceCount() <= 1)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void PluginEditorCalderwyn::openBrowserForSlot (int slotIndex)
{
    // OwnedArray returns null for an index out of range, so a bad slot index does nothing.
    auto* holder = holders.holders[slotIndex];
    if (holder == nullptr)
        return;
    // The button's centre in the canvas's logical coordinates (the rack view may be scrolled).
    const auto centre = inner.getLocalPoint (&holder->moduleButton, holder->moduleButton.getLocalBounds().getCentre());
    controller.showMenu (1, slotIndex, centre.x, centre.y);
}

void PluginEditorCalderwyn::showNotes()
{
    auto& notes = mainMenu.notesEditor;
    // The callback is cleared while the text is replaced, so filling the window does not write
    // back to the processor.
    notes.onTextChange = nullptr;
    notes.setText (owner.getNotes(), false);
    notesRestoreSeen = owner.getNotesRestoreCount();
    notes.onTextChange = [this]
    {
        // A state restored since the window was filled wins over the old text.
        if (! refreshRestoredNotes())
            owner.setNotes (mainMenu.notesEditor.getText());
    };
    mainMenu.showWindow (12127);
}

bool PluginEditorCalderwyn::refreshRestoredNotes()
{
    const int restored = owner.getNotesRestoreCount();
    // Returns false when no state restore happened since the last check; otherwise it reloads the
    // window and returns true.
    if (restored == notesRestoreSeen)
        return false;
    notesRestoreSeen = restored;
    auto& notes = mainMenu.notesEditor;
    // The current callback is set aside during setText and then put back.
    auto keep = notes.onTextChange;
    notes.onTextChange = nullptr;
    notes.setText (owner.getNotes(), false);
    notes.onTextChange = keep;
    return true;
}

void PluginEditorCalderwyn::applyLimits()
{
    const auto limits = resizeLimits (owner.wide);
    setResizeLimits (limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
    // The aspect ratio is applied only when the editor has a constrainer.
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio (limits.aspectRatio);
}

void PluginEditorCalderwyn::resized()
{
    // The scale comes from the window height, with the previous scale passed along.
    scale = scaleForHeight (getHeight(), scale);
    const int width = logicalWidth (owner.wide);
    // The canvas keeps its logical size, and the transform scales it, so every child is placed in
    // logical units.
    inner.setBounds (0, 0, width, logicalHeight);
    inner.setTransform (juce::AffineTransform::scale (scale));
    header.wide = owner.wide;
    header.setBounds (3, 3, width, 55);
    rackView.setBounds (0, 60, width, logicalHeight - 60 - 4);
    extraFader.setBounds (400, 419, 123, 26);
    gearBrowser.setBounds (0, 0, width, logicalHeight);
    fadeView.setBounds (getLocalBounds());
    // The scroll position is reapplied after the layout change, so the rack does not jump back to
    // the start.
    rackView.setViewPosition (owner.rackScroll, 0);
}

void PluginEditorCalderwyn::toggleWide()
{
    // The layout is flipped first, because applyLimits and windowSize both read it.
    owner.wide = ! owner.wide;
    applyLimits();
    const auto size = windowSize (scale, owner.wide);
    setSize (size.x, size.y);
}

void PluginEditorCalderwyn::resetSize()
{
    // Uses scale 1 and keeps the layout's current width mode.
    const auto size = windowSize (1.0f, owner.wide);
    setSize (size.x, size.y);
}

void PluginEditorCalderwyn::clearChain()
{
    if (! confirmClearChain)
        return;
    // The answer may come after the editor has closed, so the callback checks before touching the
    // rack.
    juce::Component::SafePointer<PluginEditorCalderwyn> safeThis (this);
    confirmClearChain (
        [safeThis] (bool yes)
        {
            if (safeThis == nullptr || ! yes)
                return;
            for (auto* s : safeThis->owner.getRack().slots)
                s->setGear ("None", nullptr, true);
        });
}

void PluginEditorCalderwyn::startFadeOut (float milliseconds)
{
    // A hidden editor has nothing worth capturing, so no fade runs.
    if (! isShowing())
        return;
    auto& animator = juce::Desktop::getInstance().getAnimator();
    // Any fade still running is cancelled, so a quick second change starts again from full
    // opacity.
    animator.cancelAnimation (&fadeView, false);
    fadeImage = createComponentSnapshot (getLocalBounds());
    fadeView.setImage (fadeImage);
    fadeView.setAlpha (1.0f);
    fadeView.setVisible (true);
    fadeView.toFront (false);
    animator.fadeOut (&fadeView, juce::roundToInt (milliseconds));
}

bool PluginEditorCalderwyn::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Only absolute paths that are cab packs are accepted.
    for (auto& f : files)
        if (juce::File::isAbsolutePath (f) && isCabPack (juce::File (f)))
            return true;
    return false;
}

void PluginEditorCalderwyn::filesDropped (const juce::StringArray& files, int, int)
{
    // doWithFile ignores any file that is not a cab pack.
    for (auto& f : files)
        if (juce::File::isAbsolutePath (f))
            doWithFile (juce::File (f));
}

void PluginEditorCalderwyn::doWithFile (juce::File file)
{
    // The extension check ignores case, so "Pack.ZVCABPACK" counts.
    if (file.getFileExtension().toLowerCase() != ".zvcabpack")
        return;
    juce::String error;
    const auto cabs = juce::File (getUserDataFolder()).getChildFile ("Cabs");
    // On success the listener is told; on failure the installer's error is shown.
    if (installCabPack (file, cabs, error))
    {
        if (onCabsChanged)
            onCabsChanged();
    }
    else if (showProblem)
        showProblem ("Cab pack not installed", error);
}

void PluginEditorCalderwyn::timerCallback()
{
    // The list callback is installed once, on the first tick after the presets are ready.
    if (! listsInstalled && owner.arePresetsReady())
    {
        listsInstalled = true;
        header.listCallback = [this]
        {
            auto& list = owner.getPresetList();
            header.presetFiles = &list.files;
            header.presetNames = &list.names;
            header.presetFolders = &list.folders;
        };
    }
    // A state restored since: the notes window shows the restored notes.
    refreshRestoredNotes();
    // The dim state changes only when power moves: e.g. a value of 0.3 means off, rackDimmed was
    // false and equals on, so the rack drops to half alpha.
    const bool on = powerValue == nullptr || powerValue->load() >= 0.5f;
    if (on == rackDimmed)
    {
        rackDimmed = ! on;
        rackView.setAlpha (on ? 1.0f : 0.5f);
    }
    auto& in = owner.getInputMeter();
    auto& out = owner.getOutputMeter();
    // Each meter gets the left and right levels together with their envelopes.
    header.inMeter.setGain (in.outLeft.load(), in.envOutLeft.load(), in.outRight.load(), in.envOutRight.load());
    header.outMeter.setGain (out.outLeft.load(), out.envOutLeft.load(), out.outRight.load(), out.envOutRight.load());
}
