// Rack presets, module presets, the settings file and the preset scan, on real files in a
// private HOME.
#include "storage/DataFolders.h"
#include "support/ProcessorFixture.h"

using namespace calderwyn::test;

namespace
{
// Fixture for the preset tests: it holds the user and factory rack-preset folders and removes the
// data folders after each test. It also offers helpers to write a preset file from any processor
// and to list the files a folder holds.
class Presets : public ProcessorFixture
{
protected:
    // Resolved once per fixture; tests write presets into these folders and compare parent folders
    // against them.
    juce::File userFolder { getUserPresetFolder() };
    juce::File factoryFolder { getFactoryPresetFolder() };

    // Deletes the user data folder and the plugin folder recursively. Rack presets, module presets
    // and the settings file written by one test are then gone before the next test builds its
    // processor and scans.
    void TearDown() override
    {
        juce::File (getUserDataFolder()).deleteRecursively();
        juce::File (getPluginFolder()).deleteRecursively();
    }

    // Writes the rack state of `from`, stored under `name`, as the exact bytes
    // getPresets().getState produces. It creates the parent folder first, so nested targets such
    // as "Drums/Kick.zvpreset" work, and returns `file` so the caller can load it directly.
    static juce::File writePreset (const juce::File& file, ViduZuvodari2AudioProcessor& from, const juce::String& name)
    {
        juce::MemoryBlock block;
        from.getPresets().getState (block, name);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (block.getData(), block.getSize());
        return file;
    }

    // Bare file names, not paths, of every file below `folder`, searched recursively; comparing
    // this with the expected set shows that a save or a settings write leaves no extra files
    // behind.
    static juce::StringArray leftovers (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
            names.add (f.getFileName());
        return names;
    }
};
} // namespace

// A typed name without an extension gains ".zvpreset", becomes the current presetName, and is
// stored in the file's tree next to slot 0's state string under "pedal0".
TEST_F (Presets, SavingUnderATypedNameWritesThatFileAndAdoptsTheName)
{
    auto& presets = processor->getPresets();
    slot (0).setGear (DelayGainModule::id, nullptr, false);
    const auto file = presets.saveRackPreset (userFolder, "Bus A");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getFileName(), "Bus A.zvpreset");
    EXPECT_EQ (presets.presetName, "Bus A");

    juce::MemoryBlock data;
    file.loadFileAsData (data);
    const auto tree = juce::ValueTree::readFromData (data.getData(), data.getSize());
    EXPECT_EQ (tree["presetName"].toString(), "Bus A");
    // Each "pedal<n>" property holds that slot's getState() text, so equality shows the module's
    // state reached the file unchanged.
    EXPECT_EQ (tree["pedal0"].toString(), slot (0).getState());
    EXPECT_EQ (leftovers (userFolder), juce::StringArray ({ "Bus A.zvpreset" })); // no temporary files
}

// Each row pairs a typed name with the file name presetFileFor must produce, or with nullptr where
// it must return an empty juce::File.
TEST_F (Presets, TypedNamesBecomeLegalFileNamesInsideTheFolder)
{
    struct Case
    {
        const char* typed;
        const char* file;
    };
    // The rows show these rules: an extension already present in any case is kept, not doubled;
    // path separators become underscores; leading dots and outer spaces are removed; "?" and "*"
    // are dropped. Trace "../../escape": the slashes become "_" to give ".._.._escape", and the
    // leading dot pair is stripped to give "_.._escape". ".zvpreset" loses its dot and then has no
    // extension, giving "zvpreset.zvpreset". Names left empty, such as "", "   " or "..", yield no
    // file.
    const Case cases[] = {
        { "Drums", "Drums.zvpreset" },
        { "Drums.zvpreset", "Drums.zvpreset" },
        { "Drums.ZVPRESET", "Drums.ZVPRESET" },
        { "x.zvpreset.bak", "x.zvpreset.bak.zvpreset" },
        { "../../escape", "_.._escape.zvpreset" },
        { "sub/dir\\name", "sub_dir_name.zvpreset" },
        { "  padded  ", "padded.zvpreset" },
        { "what? *now*", "what now.zvpreset" },
        { "", nullptr },
        { "   ", nullptr },
        { ".zvpreset", "zvpreset.zvpreset" },
        { "..", nullptr },
        { ".hidden", "hidden.zvpreset" },
    };
    for (const auto& c : cases)
    {
        const auto file = PresetManager::presetFileFor (userFolder, c.typed);
        // For the refused names the empty File is the whole answer; no path is built.
        if (c.file == nullptr)
        {
            EXPECT_EQ (file, juce::File()) << "'" << c.typed << "'";
            continue;
        }
        // The parent must be exactly userFolder; this is the check that "../" or separators cannot
        // move the file out of the folder.
        EXPECT_EQ (file.getParentDirectory(), userFolder) << c.typed;
        EXPECT_EQ (file.getFileName(), juce::String (c.file)) << c.typed;
    }
}

// A failed save must leave presetName untouched and return the empty File.
TEST_F (Presets, AFailedSaveKeepsTheNameAndReportsFailure)
{
    auto& presets = processor->getPresets();
    presets.presetName = "Before";
    // A regular file sits where saveRackPreset expects a folder, so writing inside it cannot
    // succeed.
    const auto blocker = userFolder.getChildFile ("not a folder");
    blocker.replaceWithText ("a file where a folder should be");

    // Both an unusable folder and an empty typed name return the empty File, and presetName keeps
    // its earlier value.
    EXPECT_EQ (presets.saveRackPreset (blocker, "Vocals"), juce::File());
    EXPECT_EQ (presets.presetName, "Before");
    EXPECT_EQ (presets.saveRackPreset (userFolder, ""), juce::File());
    EXPECT_EQ (presets.presetName, "Before");
}

// Shows which flags of setIgnoreOptions keep the processor's own volumes when a rack preset loads.
TEST_F (Presets, IgnoreOptionsKeepTheCurrentVolumesForTheHeaderButtons)
{
    ViduZuvodari2AudioProcessor source;
    setValue (source.getParameters(), "inVolume", -12.0f);
    setValue (source.getParameters(), "outVolume", 4.0f);
    source.getRack()[4]->setGear (DelayGainModule::id, nullptr, false);
    const auto file = writePreset (userFolder.getChildFile ("Loud.zvpreset"), source, "Loud");

    auto& presets = processor->getPresets();
    setValue (processor->getParameters(), "inVolume", -3.0f);

    // With all three flags true, both volumes keep the processor's current values: input stays at
    // -3 and output stays at 0 instead of the file's 4. The module in slot 4 and the preset name
    // still load. With the first flag false, both volumes come from the file.
    presets.setIgnoreOptions (true, true, true); // next / previous buttons
    ASSERT_TRUE (presets.loadRackPreset (file));
    EXPECT_FLOAT_EQ (getValue (processor->getParameters(), "inVolume"), -3.0f);
    EXPECT_FLOAT_EQ (getValue (processor->getParameters(), "outVolume"), 0.0f);
    EXPECT_EQ (slot (4).getStateName(), DelayGainModule::id);
    EXPECT_EQ (presets.presetName, "Loud");

    presets.setIgnoreOptions (false, true, true); // the header's list
    ASSERT_TRUE (presets.loadRackPreset (file));
    EXPECT_FLOAT_EQ (getValue (processor->getParameters(), "inVolume"), -12.0f);
    EXPECT_FLOAT_EQ (getValue (processor->getParameters(), "outVolume"), 4.0f);
}

// A rejected rack preset must not touch the processor at all.
TEST_F (Presets, UnreadablePresetFilesChangeNothing)
{
    slot (2).setGear (DelayGainModule::id, nullptr, false);
    // Snapshot of the whole processor state; at the end it shows that each refused load left
    // everything as it was.
    const auto before = saveState();
    auto& presets = processor->getPresets();

    const auto garbage = userFolder.getChildFile ("garbage.zvpreset");
    garbage.replaceWithText ("this is not a rack");
    const auto empty = userFolder.getChildFile ("empty.zvpreset");
    empty.create();

    // loadRackPreset returns false for text that is not a stored tree, for a zero-length file and
    // for a path that does not exist.
    EXPECT_FALSE (presets.loadRackPreset (garbage));
    EXPECT_FALSE (presets.loadRackPreset (empty));
    EXPECT_FALSE (presets.loadRackPreset (userFolder.getChildFile ("missing.zvpreset")));
    EXPECT_EQ (saveState(), before);
}

//==============================================================================
TEST_F (Presets, ModulePresetsAreCrLfTextWithTheExtensionAndRecordTheirName)
{
    // A module preset is written as text; this test checks its encoding, line endings, listing and
    // loading, and the name it records.
    auto& presets = processor->getPresets();
    slot (1).setGear (DelayGainModule::id, nullptr, false);
    setModuleValue (1, "gain", 6.0f);
    // The folder is keyed by the module's display name, here "Test Delay Gain".
    const juce::File folder (getUserModulePresetFolder ("Test Delay Gain"));

    // Given a path with no extension, saveModulePreset appends ".zvpreset".
    const auto file = presets.saveModulePreset (slot (1), folder.getChildFile ("Hot"));
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getFileName(), "Hot.zvpreset");
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    ASSERT_GT (bytes.getSize(), 3u);
    // 0xef would begin a UTF-8 byte-order mark; the file must start directly with its text.
    EXPECT_NE ((unsigned char) bytes[0], 0xef); // no byte-order mark
    const auto text = bytes.toString();
    // Every line break must be CRLF: once every "\r\n" pair is removed, no lone '\n' may remain.
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    // With false, getPresetList lists the module presets of the given slot's module; the file just
    // saved must be its only entry.
    const auto listed = presets.getPresetList (false, &slot (1));
    ASSERT_EQ (listed.size(), 1);
    EXPECT_EQ (listed[0], file);

    setModuleValue (1, "gain", 0.0f);
    // loadModulePreset brings gain back to 6 and records the file's base name in the module state
    // as "modulePresetName".
    presets.loadModulePreset (&slot (1), file);
    EXPECT_FLOAT_EQ (getValue (*slot (1).getParameterManager(), "gain"), 6.0f);
    EXPECT_EQ (slot (1).getParameterManager()->state.state["modulePresetName"].toString(), "Hot");

    // The dialog path keeps the name stored in the file (none here).
    PresetManager::loadModulePresetAsStored (slot (1), file);
    EXPECT_FALSE (slot (1).getParameterManager()->state.state.hasProperty ("modulePresetName"));
}

// A module preset saved from one module, loaded into a slot holding something else, puts the saved
// module in that slot.
TEST_F (Presets, AModulePresetOfAnotherModuleReplacesTheModule)
{
    slot (3).setGear (DelayGainModule::id, nullptr, false);
    // Saved without an extension under the user data folder; loadModulePreset must still read the
    // returned file.
    const auto file =
        processor->getPresets().saveModulePreset (slot (3), juce::File (getUserDataFolder()).getChildFile ("x"));
    // Slot 5 is emptied first, so the load has to switch it to the preset's module.
    slot (5).setGear ("None", nullptr, false);
    processor->getPresets().loadModulePreset (&slot (5), file);
    EXPECT_EQ (slot (5).getStateName(), DelayGainModule::id);

    // A missing file leaves the slot with the module it already has.
    processor->getPresets().loadModulePreset (&slot (5),
                                              juce::File (getUserDataFolder()).getChildFile ("nope.zvpreset"));
    EXPECT_EQ (slot (5).getStateName(), DelayGainModule::id);
}

TEST_F (Presets, DefaultPresetDropsValuesAndAssignments)
{
    slot (0).setGear (DelayGainModule::id, nullptr, false);
    setModuleValue (0, "gain", -8.0f);
    slot (0).getParameterManager()->setAutomationParameter ({ "gain", 3 });
    // Action 2 resets the slot's module to defaults: gain returns to 0, and the automation
    // assignment made just above is removed as well.
    processor->getPresets().doAction (&slot (0), 2);
    auto* pm = slot (0).getParameterManager();
    EXPECT_FLOAT_EQ (getValue (*pm, "gain"), 0.0f);
    EXPECT_TRUE (pm->getAutomations().isEmpty());
}

TEST_F (Presets, ModulePresetMenuListsFactoryAndUserPresets)
{
    slot (0).setGear (DelayGainModule::id, nullptr, false);
    juce::PopupMenu menu;
    slot (0).buildModulePresetMenu (menu);
    EXPECT_EQ (menu.getNumItems(), 4); // header, save, load, default (separators are not counted)

    // One file in the factory module folder adds two menu items, one "Factory" and one "User",
    // taking the count from 4 to 6.
    juce::File (getFactoryModulePresetFolder ("Test Delay Gain"))
        .getChildFile ("Factory One.zvpreset")
        .replaceWithText (slot (0).getState());
    juce::PopupMenu full;
    slot (0).buildModulePresetMenu (full);
    EXPECT_EQ (full.getNumItems(), 6); // + "Factory", "User"

    juce::PopupMenu none;
    // Slot 1 was given no module here, and its menu is built with no items.
    slot (1).buildModulePresetMenu (none);
    EXPECT_EQ (none.getNumItems(), 0);
}

//==============================================================================
TEST_F (Presets, SettingsSurviveRestartsAndBadFilesLeaveDefaults)
{
    // crossfadeOn survives a restart through the settings file; a damaged file yields the
    // defaults, and a missing one is written again.
    const juce::File settingsFile (getUserSettings());
    processor->crossfadeOn = false;
    // Destroying the processor writes the settings file, so the next processor reads crossfadeOn
    // back as false.
    processor.reset(); // writes the settings file
    {
        ViduZuvodari2AudioProcessor next;
        EXPECT_FALSE (next.crossfadeOn.load());
    }

    // An empty file, plain text and raw control bytes each fall back to the default crossfadeOn of
    // true.
    for (const char* content : { "", "garbage", "\x01\x02\x03" })
    {
        settingsFile.replaceWithText (content);
        ViduZuvodari2AudioProcessor fresh;
        EXPECT_TRUE (fresh.crossfadeOn.load()) << content;
    }

    // With no file at all, a new processor starts from defaults and writes the file again; exactly
    // one file then sits in its folder, so no temporary copy is left.
    settingsFile.deleteFile();
    {
        ViduZuvodari2AudioProcessor fresh;
        EXPECT_TRUE (fresh.crossfadeOn.load());
    }
    EXPECT_TRUE (settingsFile.existsAsFile());
    EXPECT_EQ (leftovers (settingsFile.getParentDirectory()).size(), 1);
}

TEST_F (Presets, ScanListsEveryFileFactoryFirstAndARescanShowsTheFoldersAsTheyAre)
{
    // The source only supplies valid preset bytes; its state is the same in every file written
    // below.
    ViduZuvodari2AudioProcessor source;
    writePreset (factoryFolder.getChildFile ("Vocal.zvpreset"), source, "Vocal");
    writePreset (factoryFolder.getChildFile ("warmbus.zvpreset"), source, "Warm Bus");
    writePreset (factoryFolder.getChildFile ("Drums/Kick.zvpreset"), source, "Kick");
    writePreset (userFolder.getChildFile ("Vocal.zvpreset"), source, "Vocal");            // same name as factory
    writePreset (userFolder.getChildFile ("Mine/Warm Bus.zvpreset"), source, "Warm Bus"); // name already listed
    writePreset (userFolder.getChildFile ("Mine/Drums.ZVPRESET"), source, "Drums");       // extension as typed
    // A file with the preset extension but unreadable content, and a file with another extension:
    // the first is still listed, under its file name, while the second is left out.
    userFolder.getChildFile ("Broken.zvpreset").replaceWithText ("not a preset");
    userFolder.getChildFile ("notes.txt").replaceWithText ("not listed");

    // The scan runs when a processor is built, so the processor is replaced once the files exist.
    // arePresetsReady is then polled up to 500 times at 5 ms, about 2.5 seconds.
    processor.reset();
    processor = std::make_unique<ViduZuvodari2AudioProcessor>();
    for (int i = 0; i < 500 && ! processor->arePresetsReady(); ++i)
        juce::Thread::sleep (5);
    ASSERT_TRUE (processor->arePresetsReady());

    // Every file is one entry, the user's own "Vocal" and "Warm Bus" included, so the
    // arrows walk the same presets the header menu shows.
    const auto& list = processor->getPresetList();
    // Factory entries come first, with the root folder before subfolders, and user entries follow.
    // A readable file lists under its stored name ("warmbus.zvpreset" shows as "Warm Bus"), while
    // "Broken" takes its file name.
    EXPECT_EQ (list.names, juce::StringArray ({ "Vocal", "Warm Bus", "Kick", "Broken", "Vocal", "Drums", "Warm Bus" }));
    ASSERT_EQ (list.files.size(), 7);
    EXPECT_TRUE (list.files[0].isAChildOf (factoryFolder));
    EXPECT_EQ (list.files[3].getFileName(), "Broken.zvpreset");
    EXPECT_TRUE (list.files[4].isAChildOf (userFolder));
    EXPECT_EQ (list.files[5].getFileName(), "Drums.ZVPRESET");
    // Folder lists: factory root, Drums, user root, Mine.
    ASSERT_EQ (list.folders.size(), 4);
    // Factory root holds Vocal and warmbus, and Drums holds Kick. User root holds Vocal and
    // Broken, because notes.txt is excluded, and Mine holds Warm Bus and Drums.
    EXPECT_EQ (list.folders[0].size(), 2);
    EXPECT_EQ (list.folders[1].size(), 1);
    EXPECT_EQ (list.folders[2].size(), 2);
    EXPECT_EQ (list.folders[3].size(), 2);

    // A rescan lists new files and drops deleted ones, never a file twice.
    writePreset (userFolder.getChildFile ("New One.zvpreset"), source, "New One");
    userFolder.getChildFile ("Vocal.zvpreset").deleteFile();
    // populatePresets scans again, and `list` is read once more through the reference taken
    // before. "New One" takes the place of the deleted user "Vocal", so the count stays at 7.
    processor->populatePresets();
    EXPECT_EQ (list.names,
               juce::StringArray ({ "Vocal", "Warm Bus", "Kick", "Broken", "New One", "Drums", "Warm Bus" }));
    EXPECT_EQ (list.files.size(), 7);
}

TEST_F (Presets, ModulePresetsWithTheExtensionInAnyCaseAreListed)
{
    slot (1).setGear (DelayGainModule::id, nullptr, false);
    const auto folder = juce::File (getUserModulePresetFolder (slot (1).getCurrent()->getDisplayName()));
    folder.createDirectory();
    folder.getChildFile ("Loud.ZVPRESET").replaceWithText (slot (1).getState());
    folder.getChildFile ("Soft.zvPreset").replaceWithText (slot (1).getState());
    folder.getChildFile ("readme.txt").replaceWithText ("not listed");
    // The extension is matched regardless of case, so ".ZVPRESET" and ".zvPreset" are both listed;
    // "readme.txt" is not.
    EXPECT_EQ (processor->getPresets().getPresetList (false, &slot (1)).size(), 2);
}

TEST_F (Presets, ModulePresetFilesThatAreNotUtf8OrNestTooDeepChangeNothing)
{
    slot (2).setGear (DelayGainModule::id, nullptr, false);
    setModuleValue (2, "gain", 4.0f);
    const auto before = saveState();

    // 30000 opening tags with no closing ones give a document nested far deeper than any real
    // module state.
    std::string deep;
    for (int i = 0; i < 30000; ++i)
        deep += "<TestDelayGain>";
    // A lone 0x80 byte inside a property value, and two documents that end in a UTF-8 lead byte
    // with no continuation bytes after it; none of them is valid UTF-8.
    const std::string texts[] = {
        "<TestDelayGain automationData=\"\x80\"><PARAM id=\"gain\" value=\"1\"/></TestDelayGain>",
        "<TestDelayGain><PARAM id=\"gain\" value=\"1\"/></TestDelayGain>\xc3",
        "<TestDelayGain><PARAM id=\"gain\" value=\"1\"/></TestDelayGain>\xf0",
        deep,
    };
    const auto file = juce::File (getUserDataFolder()).getChildFile ("damaged.zvpreset");
    for (const auto& text : texts)
    {
        file.replaceWithData (text.data(), text.size());
        // Both load paths are tried on each file, and the processor's whole saved state must still
        // equal the snapshot.
        processor->getPresets().loadModulePreset (&slot (2), file);
        PresetManager::loadModulePresetAsStored (slot (2), file);
        EXPECT_EQ (saveState(), before) << text.substr (0, 60);
    }
}

TEST_F (Presets, DestroyingTheProcessorDuringTheScanIsSafe)
{
    ViduZuvodari2AudioProcessor source;
    // Enough files that each short-lived processor below can be destroyed while its scan is still
    // running.
    for (int i = 0; i < 200; ++i)
        writePreset (userFolder.getChildFile ("p" + juce::String (i) + ".zvpreset"), source, "P" + juce::String (i));
    for (int i = 0; i < 10; ++i)
        ViduZuvodari2AudioProcessor shortLived; // destroyed while its scan may still run
    // Reaching this line without a crash or hang is the pass.
    SUCCEED();
}

TEST_F (Presets, DocumentsThatWouldHangTheXmlParserAreRefused)
{
    // A processing instruction after whitespace inside an element sends the framework's
    // XML parser into an endless loop; such files must be refused, not parsed.
    slot (2).setGear (DelayGainModule::id, nullptr, false);
    setModuleValue (2, "gain", 4.0f);
    // Snapshot taken with gain at 4, so any change made by a load would show.
    const auto before = saveState();

    const auto file = juce::File (getUserDataFolder()).getChildFile ("hang.zvpreset");
    for (const char* text : { "<TestDelayGain> <?x?>y</TestDelayGain>",
                              "<?xml version=\"1.0\"?>\n<TestDelayGain>\n  <?pi?> text</TestDelayGain>" })
    {
        file.replaceWithText (text);
        processor->getPresets().loadModulePreset (&slot (2), file);
        PresetManager::loadModulePresetAsStored (slot (2), file);
        EXPECT_EQ (saveState(), before) << text;
    }

    // The same text as a slot of a stored rack changes nothing either.
    auto tree = juce::ValueTree::readFromData (before.getData(), before.getSize());
    // The hanging text is placed as slot 2's stored state inside an otherwise valid rack tree.
    // Restoring the rack from it must leave the slot's module and its gain of 4 in place.
    tree.setProperty ("pedal2", "<TestDelayGain> <?x?>y</TestDelayGain>", nullptr);
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    processor->setStateInformation (stream.getData(), (int) stream.getDataSize());
    EXPECT_EQ (slot (2).getStateName(), DelayGainModule::id);
    EXPECT_FLOAT_EQ (getValue (*slot (2).getParameterManager(), "gain"), 4.0f);
}
