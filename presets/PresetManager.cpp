/*
 * Turns the rack into a serialized ValueTree and back. getState copies the parameter tree and adds
 * a version, one "pedalN" property per slot holding that slot's module document, and the preset
 * name, then writes it in binary form. setStateProper reads those properties back into each slot
 * and into the stored parameters. Rack preset files reuse the same chunk through saveRackPreset
 * and loadRackPreset, while module presets are per-slot XML text written and read through the
 * slot's own getState and setState. applyIgnoreOptions runs on every load, so the options must be
 * set with setIgnoreOptions beforehand.
 */
#include "presets/PresetManager.h"

#include "presets/PresetList.h"

#include "storage/AtomicFile.h"
#include "storage/DataFolders.h"
#include "storage/SafeXml.h"
#include "storage/StateStream.h"
#include "storage/Utf8.h"

// parameters and rack are held by reference, so both must outlive this manager; the factory folder
// is looked up once here.
PresetManager::PresetManager (ZentrivoGUI::ParameterManager& params, ViduZuvodari2::GearManagerContainer& slots)
    : factoryPresetFolder (getFactoryPresetFolder()),
      parameters (params),
      rack (slots)
{
}

void PresetManager::getState (juce::MemoryBlock& dest, const juce::String& name,
                              const std::function<void (juce::ValueTree&)>& addProperties)
{
    // Built from a copy: the host asks from its own thread while the message thread may
    // change the live tree. copyState() flushes the parameters' values under the tree's lock.
    auto tree = parameters.state.copyState();
    // addProperties runs before the fixed properties are set, so any "version", "pedalN" or
    // "presetName" key it writes is overwritten.
    if (addProperties)
        addProperties (tree);

    tree.setProperty ("version", stateVersion, nullptr);
    // The slot index is the key: slot 0 becomes "pedal0" and slot 2 becomes "pedal2".
    // setStateProper reads the same keys by index, so a document always lands in the slot with the
    // same position.
    for (int i = 0; i < rack.size(); ++i)
        tree.setProperty ("pedal" + juce::String (i), rack[i]->getState(), nullptr);

    // An empty name keeps the current presetName, so a host save without a name stores the last
    // loaded or saved name.
    if (name.isNotEmpty())
        presetName = name;
    tree.setProperty ("presetName", presetName, nullptr);

    // On the message thread the properties also stay on the live tree, as they always have.
    if (ViduZuvodari2::GearManager::onMessageThreadOrNone())
    {
        auto live = parameters.state.state;
        // Every property of the chunk is copied over, including those from addProperties and the
        // pedal documents; live properties that are absent from the copy stay as they are.
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto key = tree.getPropertyName (i);
            live.setProperty (key, tree.getProperty (key), nullptr);
        }
    }

    // The stream is opened without appending, so dest ends up holding only this chunk.
    dest.reset();
    juce::MemoryOutputStream out (dest, false);
    tree.writeToStream (out);
}

bool PresetManager::isRackState (const juce::ValueTree& tree)
{
    // Only the root type is checked; the "version" property is not compared.
    return tree.isValid() && tree.hasType (stateType);
}

void PresetManager::applyIgnoreOptions (juce::ValueTree& tree)
{
    // With all three options off, the loaded values are used unchanged.
    if (! (ignoreInputOutputGate || ignoreRouting || ignoreDoubler))
        return;

    // Overwrites the stored value with the live one, converted from the normalised 0..1 value to
    // the parameter's real range. An id that names no parameter leaves the value empty.
    auto keepCurrent = [this] (juce::ValueTree& child)
    {
        const auto id = child.getProperty ("id").toString();
        juce::String current;
        if (auto* p = parameters.state.getParameter (id))
            current = juce::String (p->convertFrom0to1 (p->getValue()));
        child.setProperty ("value", current, nullptr);
    };

    // Only direct PARAM children are visited. Each child is a ValueTree handle to the shared node,
    // so setProperty on it changes the tree itself.
    for (auto child : tree)
    {
        if (! child.hasType ("PARAM"))
            continue;
        const auto id = child.getProperty ("id").toString();
        if (ignoreInputOutputGate && (id == "inVolume" || id == "outVolume" || id == "gate"))
            keepCurrent (child);
        else if (ignoreRouting && id == "routing")
            keepCurrent (child);
        else if (ignoreDoubler && id == "doubleTracker")
            keepCurrent (child);
    }
}

void PresetManager::setStateProper (juce::ValueTree tree, bool immediate)
{
    // A tree of any other type returns here, before any slot is touched.
    if (! isRackState (tree))
        return;

    applyIgnoreOptions (tree);

    // The loop runs over the rack's slots, not over the tree: a missing or empty "pedalN" empties
    // that slot, and keys beyond the rack size are ignored.
    for (int i = 0; i < rack.size(); ++i)
    {
        const auto s = tree.getProperty ("pedal" + juce::String (i), juce::String()).toString();
        if (s.isNotEmpty())
            rack[i]->setState (s, immediate);
        else
            rack[i]->setGear ("none", nullptr, false, immediate);
    }

    // The stored parameters are replaced after the slots are rebuilt, using the tree already
    // altered by the ignore options.
    parameters.replaceStoredState (tree);
    // A tree without a name falls back to noPresetName.
    presetName = tree.getProperty ("presetName", noPresetName).toString();
}

void PresetManager::setIgnoreOptions (bool inputOutputGate, bool routing, bool doubler) noexcept
{
    ignoreInputOutputGate = inputOutputGate;
    ignoreRouting = routing;
    ignoreDoubler = doubler;
}

//==============================================================================
juce::File PresetManager::presetFileFor (const juce::File& folder, const juce::String& typedName)
{
    // Only the last path component counts, and it must be a legal, visible file name.
    auto name = typedName.trim().replaceCharacters ("/\\", "__");
    // Worked example: "../Lead" first becomes ".._Lead"; the loop below then strips the leading
    // dots, and the extension is appended to give "_Lead.zvpreset".
    name = juce::File::createLegalFileName (name).trim();
    while (name.startsWithChar ('.'))
        name = name.substring (1).trimStart();
    if (name.isEmpty())
        return {};

    if (! name.endsWithIgnoreCase (presetExtension))
        name << presetExtension;
    // Rejects a name that is nothing but the extension, leaving no base name.
    if (name.length() <= (int) std::strlen (presetExtension))
        return {};

    const auto file = folder.getChildFile (name);
    // The file must sit directly in folder, not in a subfolder or outside it.
    if (! file.isAChildOf (folder) || file.getParentDirectory() != folder)
        return {};
    return file;
}

juce::File PresetManager::saveRackPreset (const juce::File& folder, const juce::String& typedName, juce::String* reason)
{
    const auto file = presetFileFor (folder, typedName);
    if (file == juce::File())
    {
        if (reason != nullptr)
            *reason = "the name cannot be used as a file name";
        return {};
    }

    // getState adopts the new name and, on the message thread, also writes it to the live tree;
    // the old name is needed to undo both if writing fails.
    const auto previousName = presetName;
    juce::MemoryBlock block;
    getState (block, file.getFileNameWithoutExtension());

    if (! calderwyn::replaceFileSafely (file, block.getData(), block.getSize(), reason))
    {
        // Nothing was written: the rack keeps the name it had.
        presetName = previousName;
        parameters.state.state.setProperty ("presetName", presetName, nullptr);
        return {};
    }
    return file;
}

bool PresetManager::loadRackPreset (const juce::File& file)
{
    juce::MemoryBlock data;
    // A missing or unreadable file returns false with nothing changed.
    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        return false;

    // The type is checked here as well as in setStateProper, so that a foreign file reports false
    // instead of silently doing nothing.
    auto tree = calderwyn::readValueTreeSafely (data.getData(), data.getSize());
    if (! isRackState (tree))
        return false;

    // With immediate left false, the new modules fade in rather than switching at the next block.
    setStateProper (tree);
    return true;
}

//==============================================================================
namespace
{
// Yields null for any component that is not a slot; every caller returns early on null.
ViduZuvodari2::GearManager* asSlot (juce::Component* c)
{
    return dynamic_cast<ViduZuvodari2::GearManager*> (c);
}

juce::String withCrLf (const juce::String& text)
{
    // CRLF is first collapsed to LF, so existing pairs are not doubled: "a\r\nb\nc" becomes
    // "a\nb\nc" and then "a\r\nb\r\nc".
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}
} // namespace

juce::File PresetManager::saveModulePreset (ViduZuvodari2::GearManager& slot, const juce::File& chosen)
{
    const auto document = slot.getState();
    // A slot whose module has no parameter manager yields an empty document, and nothing is
    // written.
    if (document.isEmpty())
        return {};

    auto file = chosen;
    // "Lead" becomes "Lead.zvpreset" in the same directory; "Lead.ZVPRESET" is kept as it is.
    if (! file.getFileName().endsWithIgnoreCase (presetExtension))
        file = file.getSiblingFile (file.getFileName() + presetExtension);

    const auto text = withCrLf (document);
    const auto utf8 = text.toUTF8();
    // sizeInBytes counts the terminating zero, so one byte is dropped to keep it out of the file.
    if (! calderwyn::replaceFileSafely (file, utf8.getAddress(), utf8.sizeInBytes() - 1))
        return {};
    return file;
}

void PresetManager::loadModulePresetAsStored (ViduZuvodari2::GearManager& slot, const juce::File& file)
{
    // Text that is not valid UTF-8 is refused before any string is built from it.
    juce::String text;
    if (calderwyn::loadTextFile (file, text))
        slot.setState (text);
}

void PresetManager::doAction (juce::Component* component, int action)
{
    auto* slot = asSlot (component);
    if (slot == nullptr || slot->getCurrent() == nullptr)
        return;

    const auto name = slot->getCurrent()->getDisplayName();
    const juce::File folder (getUserModulePresetFolder (name));
    // Both dialogs answer asynchronously, and the slot may be deleted before they do; the
    // SafePointer turns into null in that case.
    juce::Component::SafePointer<ViduZuvodari2::GearManager> safeSlot (slot);

    if (action == 0)
    {
        // The chooser is kept in a member because launchAsync needs it alive until the callback
        // runs; a new action replaces any earlier chooser.
        chooser = std::make_unique<juce::FileChooser> ("Save Preset", folder, "*.zvpreset");
        chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [this, safeSlot] (const juce::FileChooser& fc)
                              {
                                  // A cancelled dialog gives a null File, so nothing is saved.
                                  if (auto* s = safeSlot.getComponent(); s != nullptr && fc.getResult() != juce::File())
                                      saveModulePreset (*s, fc.getResult());
                              });
    }
    else if (action == 1)
    {
        chooser = std::make_unique<juce::FileChooser> ("Load Preset", folder, "*.zvpreset");
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeSlot] (const juce::FileChooser& fc)
                              {
                                  if (auto* s = safeSlot.getComponent(); s != nullptr && fc.getResult() != juce::File())
                                      loadModulePresetAsStored (*s, fc.getResult());
                              });
    }
    else if (action == 2)
    {
        // Re-selects the module by its own tree type, with no state and no cache, so a fresh
        // instance with default values replaces it.
        if (auto* pm = slot->getParameterManager())
            slot->setGear (pm->state.state.getType().toString(), nullptr, false);
    }
}

juce::Array<juce::File> PresetManager::getPresetList (bool factory, juce::Component* component)
{
    auto* slot = asSlot (component);
    if (slot == nullptr || slot->getCurrent() == nullptr)
        return {};

    const auto name = slot->getCurrent()->getDisplayName();
    const juce::File folder (factory ? getFactoryModulePresetFolder (name) : getUserModulePresetFolder (name));
    return PresetList::findPresetFiles (folder, true);
}

void PresetManager::loadModulePreset (juce::Component* component, juce::File file)
{
    auto* slot = asSlot (component);
    if (slot == nullptr || ! file.existsAsFile())
        return;

    juce::String text;
    if (! calderwyn::loadTextFile (file, text))
        return;
    auto xml = calderwyn::parseXmlSafely (text);
    if (xml == nullptr)
        return;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    // Records the file's base name in the module state; loadModulePresetAsStored leaves it out.
    tree.setProperty ("modulePresetName", file.getFileNameWithoutExtension(), nullptr);
    // The tree goes back to text because setState takes an XML document.
    slot->setState (tree.toXmlString());
}

void PresetManager::buildModulePresetMenu (ViduZuvodari2::GearManager& slot, juce::PopupMenu& menu)
{
    auto* module = slot.getCurrent();
    if (module == nullptr || module->getName() == "None")
        return;

    const auto name = module->getName();
    juce::Component::SafePointer<ViduZuvodari2::GearManager> safeThis (&slot);
    // The menu callbacks keep a raw pointer to this manager, so the manager must outlive any menu
    // it built.
    auto* presets = this;
    // Produces one callback per action; each one checks again at click time that the slot still
    // exists.
    auto act = [safeThis, presets] (int action)
    {
        return [safeThis, presets, action]
        {
            if (auto* slot = safeThis.getComponent())
                presets->doAction (slot, action);
        };
    };

    menu.addSectionHeader (name);
    menu.addItem ("Save " + name + " Preset ...", act (0));
    menu.addItem ("Load " + name + " Preset ...", act (1));
    menu.addSeparator();
    menu.addItem ("Default Preset", act (2));

    const auto factory = presets->getPresetList (true, &slot);
    const auto user = presets->getPresetList (false, &slot);
    // The preset section is skipped only when both lists are empty; if just one is empty, its
    // submenu is still added, with no items.
    if (factory.isEmpty() && user.isEmpty())
        return;

    // Each file becomes an item whose callback captures that file by value.
    auto items = [safeThis, presets] (const juce::Array<juce::File>& files)
    {
        juce::PopupMenu sub;
        for (const auto& file : files)
            sub.addItem (file.getFileNameWithoutExtension(),
                         [safeThis, presets, file]
                         {
                             if (auto* slot = safeThis.getComponent())
                                 presets->loadModulePreset (slot, file);
                         });
        return sub;
    };
    menu.addSeparator();
    menu.addSubMenu ("Factory", items (factory));
    menu.addSubMenu ("User", items (user));
}
