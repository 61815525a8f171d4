// The editor and its slot strips, without a display: sizes and limits, the strips' controls,
// slot drags, cab-pack drops and "Clear Chain". Pixels come from component snapshots.
#include "editor/EditorGeometry.h"
#include "editor/PluginEditorCalderwyn.h"
#include "gui/SlotPanel.h"
#include "storage/DataFolders.h"
#include "support/BareDisplay.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include <sys/stat.h>

using namespace calderwyn::editor;
using ViduZuvodari2::DraggableHolderMix;

namespace
{
/** Installs the built graphics cache where the processor looks for it. */
void installGraphicCache()
{
    // The cache built into the artwork folder (a path fixed at compile time) is the source, and
    // the copy goes into the folder that getPluginFolder names.
    const juce::File built (CALDERWYN_ARTWORK_DIR "/mixgfx.dat");
    const auto target = juce::File (getPluginFolder()).getChildFile ("mixgfx.dat");
    target.getParentDirectory().createDirectory();
    // Copies only when the installed file is missing or its size differs from the built one, so
    // repeated SetUp calls skip the copy; a file of the same size but different content is left as
    // it is.
    if (! target.existsAsFile() || target.getSize() != built.getSize())
        built.copyFileTo (target);
}

// Each test gets the fixture's processor with the graphics cache installed first; the helpers
// below open editors and reach strips and slots.
class EditorTest : public calderwyn::test::ProcessorFixture
{
protected:
    void SetUp() override
    {
        // The cache has to be installed before prepare runs, so the processor can find it when it
        // is prepared.
        installGraphicCache();
        prepare();
    }

    // createEditor returns a base pointer; the dynamic_cast gives null if the editor is of another
    // type, which the tests check with ASSERT_NE. The unique_ptr owns the editor and deletes it at
    // scope end, and several tests rely on that to check that the slots are detached.
    std::unique_ptr<PluginEditorCalderwyn> open()
    {
        return std::unique_ptr<PluginEditorCalderwyn> (
            dynamic_cast<PluginEditorCalderwyn*> (processor->createEditor()));
    }

    /** Runs the slot timers as the message loop would. */
    void tickSlots()
    {
        // Tests call this after open and after setGear, so the strips pick up module changes
        // without running the message loop.
        for (auto* s : processor->getRack().slots)
            s->panelTick();
    }

    // The index is not range-checked: i must lie within the holders array, which holds 8 strips in
    // these tests.
    DraggableHolderMix& strip (PluginEditorCalderwyn& e, int i) { return *e.getHolders().holders[i]; }
};
} // namespace

TEST (EditorGeometry, SizesScalesAndLimits)
{
    struct Case
    {
        // A var, so that the same table can feed numbers, strings, a void value, NaN and the
        // infinities.
        juce::var setting;
        bool wide;
        int width, height;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The base size is 974 by 614 narrow and 1298 by 614 wide. For example, 1.5 gives 974*1.5 =
    // 1461 by 614*1.5 = 921, and the string "1.5" parses to the same size. Void, zero, negative,
    // NaN, infinite and non-numeric settings fall back to scale 1. A setting of 100 stops at 8
    // times the base (7792 by 4912). A setting of 0.1 gives 244 by 154, which is a quarter scale
    // (243.5 by 153.5) rounded.
    const Case cases[] = {
        { 1.5, false, 1461, 921 },        { 1.0, true, 1298, 614 },     { 2.0, true, 2596, 1228 },
        { juce::var(), false, 974, 614 }, { 0.0, false, 974, 614 },     { -1.0, false, 974, 614 },
        { nan, false, 974, 614 },         { inf, false, 974, 614 },     { -inf, false, 974, 614 },
        { "abc", false, 974, 614 },       { 100.0, false, 7792, 4912 }, { 0.1, false, 244, 154 },
        { "1.5", false, 1461, 921 },      { 8, true, 10384, 4912 },
    };
    for (const auto& c : cases)
    {
        // The size is derived in two steps: the setting becomes a scale, then the scale and the
        // wide flag become pixels.
        const auto size = windowSize (scaleFromSetting (c.setting), c.wide);
        EXPECT_EQ (size, juce::Point<int> (c.width, c.height)) << c.setting.toString() << " wide " << c.wide;
    }

    // The limits match the scale range. The maximum is 8 times the narrow base. The minimum is a
    // quarter of it truncated (243, 153), one pixel under the 244 by 154 window. The aspect ratio
    // keeps the base proportions.
    const auto narrow = resizeLimits (false);
    EXPECT_EQ (narrow.minWidth, 243);
    EXPECT_EQ (narrow.minHeight, 153);
    EXPECT_EQ (narrow.maxWidth, 7792);
    EXPECT_EQ (narrow.maxHeight, 4912);
    EXPECT_DOUBLE_EQ (narrow.aspectRatio, 974.0 / 614.0);
    EXPECT_DOUBLE_EQ (resizeLimits (true).aspectRatio, 1298.0 / 614.0);

    // 921 / 614 = 1.5. A zero or negative height returns the second argument unchanged.
    EXPECT_FLOAT_EQ (scaleForHeight (921, 1.0f), 1.5f);
    EXPECT_FLOAT_EQ (scaleForHeight (0, 1.25f), 1.25f);
    EXPECT_FLOAT_EQ (scaleForHeight (-5, 1.25f), 1.25f);
    // A scale that is NaN, infinite or zero must not be written to the settings.
    EXPECT_FALSE (isStorableScale ((float) nan));
    EXPECT_FALSE (isStorableScale ((float) inf));
    EXPECT_FALSE (isStorableScale (0.0f));

    // The strips are 160 wide with a 2-pixel gap, starting at x = 1. Strip 7 is at 1 + 7*162 =
    // 1135 and ends at 1295, inside the 1296-wide rack view checked later.
    for (int i = 0; i < numStrips; ++i)
        EXPECT_EQ (stripBounds (i), juce::Rectangle<int> (1 + i * 162, 0, 160, 577));
}

TEST (EditorGeometry, SlotDragStartRules)
{
    struct Case
    {
        bool draggable;
        const char* name;
        int distance;
        bool container, running, starts;
    };
    // A drag starts only at a distance of 10 or more (9 is refused). It is also refused when the
    // slot is not draggable, has no container, or is running. It is refused when the name is empty
    // or is "None" in any case or with padding.
    const Case cases[] = {
        { true, "RED Comp", 10, true, false, true },   { true, "RED Comp", 9, true, false, false },
        { true, "None", 50, true, false, false },      { true, " none ", 50, true, false, false },
        { false, "RED Comp", 50, true, false, false }, { true, "RED Comp", 50, false, false, false },
        { true, "RED Comp", 50, true, true, false },   { true, "", 50, true, false, false },
    };
    // The name and distance are streamed so that a failing row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ (ViduZuvodari2::slotDragMayStart (c.draggable, c.name, c.distance, c.container, c.running), c.starts)
            << c.name << " " << c.distance;
}

TEST (EditorGeometry, CabPackInstallKeepsTheOldPackOnFailure)
{
    // The test works under the folder named by CALDERWYN_TEST_TMP and deletes any leftovers from
    // an earlier run first.
    const auto root = juce::File (std::getenv ("CALDERWYN_TEST_TMP")).getChildFile ("cabpack");
    root.deleteRecursively();
    const auto cabs = root.getChildFile ("Cabs");
    // The upper-case extension is accepted by isCabPack below, while the failure cases use
    // lower-case names, so both spellings pass the extension test.
    const auto source = root.getChildFile ("drop/PACK.ZVCABPACK");
    source.getParentDirectory().createDirectory();
    source.replaceWithText ("new pack");

    EXPECT_TRUE (isCabPack (source));
    EXPECT_FALSE (isCabPack (root.getChildFile ("x.zvpreset")));
    juce::String error;
    // ASSERT rather than EXPECT, because every later check compares against this first installed
    // copy.
    ASSERT_TRUE (installCabPack (source, cabs, error)) << error;
    EXPECT_EQ (cabs.getChildFile ("PACK.ZVCABPACK").loadFileAsString(), "new pack");

    // An unreadable source, a missing one and a folder leave the installed pack alone.
    cabs.getChildFile ("PACK.ZVCABPACK").replaceWithText ("old pack");
    // chmod 0 removes every permission bit, so an ordinary user can no longer read the source.
    source.setReadOnly (true);
    ::chmod (source.getFullPathName().toRawUTF8(), 0);
    // The refused install is checked only when the read really fails, and its error message must
    // name the pack's file.
    if (! source.loadFileAsString().isNotEmpty()) // root reads anything
    {
        EXPECT_FALSE (installCabPack (source, cabs, error));
        EXPECT_TRUE (error.contains ("PACK.ZVCABPACK"));
    }
    ::chmod (source.getFullPathName().toRawUTF8(), 0644);
    EXPECT_FALSE (installCabPack (root.getChildFile ("drop/missing.zvcabpack"), cabs, error));
    const auto folder = root.getChildFile ("drop/folder.zvcabpack");
    folder.createDirectory();
    // A folder carrying the pack extension is neither a pack nor installable.
    EXPECT_FALSE (installCabPack (folder, cabs, error));
    EXPECT_FALSE (isCabPack (folder));
    // After all three refused installs, the pack installed earlier still has its old content.
    EXPECT_EQ (cabs.getChildFile ("PACK.ZVCABPACK").loadFileAsString(), "old pack");

    // A "Cabs" path that is a file cannot take the pack: nothing is lost.
    const auto blocked = root.getChildFile ("blocked");
    // A plain file takes the place of the destination folder.
    blocked.replaceWithText ("not a folder");
    EXPECT_FALSE (installCabPack (source, blocked, error));
    EXPECT_EQ (blocked.loadFileAsString(), "not a folder");
    root.deleteRecursively();
}

TEST_F (EditorTest, SizeFromSettingsWideAndReset)
{
    // The editor reads this stored scale when it opens.
    processor->getSettings().setProperty ("scale", 1.5, nullptr);
    {
        // The inner scope closes this editor before the setting is read back.
        auto editor = open();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 1461);
        EXPECT_EQ (editor->getHeight(), 921);
        EXPECT_FLOAT_EQ (editor->getScale(), 1.5f);
        EXPECT_TRUE (editor->isResizable());
    }
    // The stored scale survives the editor's close unchanged.
    EXPECT_DOUBLE_EQ ((double) processor->getSettings().getProperty ("scale"), 1.5);

    processor->getSettings().setProperty ("scale", 1.0, nullptr);
    auto editor = open();
    // At scale 1, toggling adds 324 pixels of width and leaves the height at 614.
    editor->toggleWide();
    EXPECT_EQ (editor->getBounds().getWidth(), 1298);
    EXPECT_EQ (editor->getHeight(), 614);
    editor->toggleWide();
    EXPECT_EQ (editor->getWidth(), 974);
    // The narrow rack view shows part of the 1296 wide rack and scrolls.
    EXPECT_EQ (editor->getRackView().getViewedComponent()->getWidth(), 1296);
    EXPECT_LT (editor->getRackView().getViewWidth(), 1296);

    editor->toggleWide();
    // 2596 by 1228 is twice the wide base, so the scale follows as 1228 / 614 = 2.
    editor->setSize (2596, 1228);
    EXPECT_FLOAT_EQ (editor->getScale(), 2.0f);
    // The reset goes back to scale 1 but keeps the wide mode that was on.
    editor->resetSize();
    EXPECT_EQ (editor->getWidth(), 1298);
    EXPECT_EQ (editor->getHeight(), 614);
    EXPECT_FLOAT_EQ (editor->getScale(), 1.0f);
    // The last toggle leaves wide mode off at the end of the test.
    editor->toggleWide();
}

TEST_F (EditorTest, StripsShowTheirModules)
{
    // The module is loaded before the editor opens, so the strip must reflect state that already
    // exists.
    slot (2).setGear ("CompressorRed", nullptr, true);
    auto editor = open();
    // One tick builds the panels and updates the strips before they are inspected.
    tickSlots();

    auto& none = strip (*editor, 0);
    EXPECT_EQ (none.moduleButton.text, "None");
    EXPECT_TRUE (none.powerButton.isVisible());
    EXPECT_FALSE (none.removeButton.isVisible());
    EXPECT_FALSE (none.menuButton.isVisible());
    EXPECT_FALSE (none.presetButton.isVisible());
    EXPECT_FALSE (none.meter.isVisible());
    // An empty slot has no per-module controls at all.
    EXPECT_TRUE (none.routing.isEmpty() && none.solo.isEmpty() && none.volume.isEmpty());

    auto& loaded = strip (*editor, 2);
    EXPECT_EQ (loaded.moduleButton.text, slot (2).getCurrent()->getDisplayName());
    ASSERT_EQ (loaded.routing.size(), 1);
    ASSERT_EQ (loaded.solo.size(), 1);
    ASSERT_EQ (loaded.volume.size(), 1);
    // A freshly loaded module shows routing "LR", a 0.0 dB fader and the "Default" preset.
    EXPECT_EQ (loaded.routing[0]->shownText(), "LR");
    EXPECT_EQ (loaded.volume[0]->getTextFromValue (loaded.volume[0]->getValue()), "0.0 dB");
    EXPECT_EQ (loaded.presetButton.text, "Default");
    // The menu button follows the module: disabled and drawn at 0.1 opacity when there is no menu.
    const bool hasMenu = slot (2).getCurrent()->hasCalderwynMenu();
    EXPECT_EQ (loaded.menuButton.isEnabled(), hasMenu);
    EXPECT_FLOAT_EQ (loaded.menuButton.imageOpacity, hasMenu ? 1.0f : 0.1f);
    EXPECT_EQ (loaded.volume[0]->getBounds(), juce::Rectangle<int> (29, 496, 104, 31));
    // These are strip coordinates; the meter starts 2 pixels inside the fader's corner and
    // overlaps it, and the hover test below relies on that overlap.
    EXPECT_EQ (loaded.meter.getBounds(), juce::Rectangle<int> (31, 498, 100, 40));

    // The panel's widgets lie where the placement puts them.
    auto* panel = dynamic_cast<ZentrivoGUI::SlotPanel*> (slot (2).getPanel());
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (panel->isBuilt());
    ASSERT_GT (panel->getWidgets().size(), 0);
    // The placement is computed from the slot's own bounds and the panel's layout background;
    // widget i must sit at rectangle i mapped through it.
    const auto placement =
        ZentrivoGUI::WidgetMaths::placePanel (slot (2).getLocalBounds(), panel->getLayoutBackground());
    for (int i = 0; i < panel->getWidgets().size(); ++i)
        EXPECT_EQ (panel->getWidgets()[i]->getBounds(),
                   ZentrivoGUI::WidgetMaths::placeWidget (panel->getRectangles()[i], placement));
    EXPECT_EQ (panel->getBackgroundBounds(), placement.background);

    // Another module: a new panel within two 10 Hz ticks.
    slot (2).setGear ("HPLP", nullptr, true);
    // Two ticks give the slot time to pick up the new module.
    tickSlots();
    tickSlots();
    EXPECT_EQ (loaded.moduleButton.text, slot (2).getCurrent()->getDisplayName());
    EXPECT_TRUE (panel->isBuilt());

    // "X": a single click does nothing, a double click empties the slot.
    loaded.removeButton.triggerClick();
    // The single click must leave a loaded module, judged by the same trimmed, upper-cased "NONE"
    // rule as for drags.
    EXPECT_EQ (slot (2).getStateName().trim().toUpperCase() == "NONE", false);
    // The double-click handler is called directly, then a tick lets the strip show the emptied
    // slot.
    loaded.removeButton.onDoubleClick();
    tickSlots();
    EXPECT_EQ (loaded.moduleButton.text, "None");
    EXPECT_FALSE (loaded.removeButton.isVisible());
}

TEST_F (EditorTest, SlotDragsComeOnlyFromThisRack)
{
    slot (2).setGear ("CompressorRed", nullptr, true);
    slot (3).setGear ("HPLP", nullptr, true);
    slot (5).setGear ("G-EQ", nullptr, true);
    auto editor = open();
    tickSlots();

    // A second processor with its own rack; its slot 2 component stands for a drag coming from
    // another instance in the same host.
    ViduZuvodari2AudioProcessor other;
    other.getRack()[2]->setGear ("CompressorRed", nullptr, true);

    auto& target = strip (*editor, 5);
    using Details = juce::DragAndDropTarget::SourceDetails;
    struct Case
    {
        juce::var description;
        juce::Component* source;
        bool accepted;
    };
    // A drop is accepted only when the description is the int 2, the source's own index, and the
    // source is this rack's slot. 8 and -1 lie outside the eight strips.
    const Case cases[] = {
        { 2, &slot (2), true },    { 2, other.getRack()[2], false }, // another instance in the same host
        { 3, &slot (2), false },                                     // description and source disagree
        { "2", &slot (2), false },                                   // not an int
        { 2.0, &slot (2), false },                                   // not an int
        { 8, &slot (2), false },   { -1, &slot (2), false },         { juce::var(), &slot (2), false },
        { 2, nullptr, false },     { 2, editor.get(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (target.isInterestedInDragSource (Details (c.description, c.source, {})), c.accepted)
            << c.description.toString();

    // A refused drop swaps nothing; an accepted one swaps 2 and 5 only.
    const auto before2 = slot (2).getState(), before5 = slot (5).getState(), before3 = slot (3).getState();
    const auto before4 = slot (4).getState();
    // Both refused drops have to leave every slot untouched.
    target.itemDropped (Details (2, other.getRack()[2], {}));
    target.itemDropped (Details ("2", &slot (2), {}));
    EXPECT_EQ (slot (5).getState(), before5);
    EXPECT_EQ (slot (2).getState(), before2);
    target.itemDropped (Details (2, &slot (2), {}));
    EXPECT_EQ (slot (2).getState(), before5);
    EXPECT_EQ (slot (5).getState(), before2);
    EXPECT_EQ (slot (3).getState(), before3);
    EXPECT_EQ (slot (4).getState(), before4);
    // The highlight must be cleared once the drop is handled.
    EXPECT_FALSE (target.dropHighlight);
}

TEST_F (EditorTest, ClearChainAsksFirst)
{
    slot (1).setGear ("CompressorRed", nullptr, true);
    slot (6).setGear ("HPLP", nullptr, true);
    auto editor = open();
    const auto before = processor->getRack()[1]->getStateName();

    bool answer = false;
    // The confirmation is replaced by a function that replies at once with answer, so no dialog
    // appears and clearChain acts on the reply synchronously.
    editor->confirmClearChain = [&answer] (std::function<void (bool)> reply) { reply (answer); };
    editor->clearChain();
    EXPECT_EQ (slot (1).getStateName(), before);

    answer = true;
    // A yes empties every slot, not only the two loaded ones.
    editor->clearChain();
    for (auto* s : processor->getRack().slots)
        EXPECT_EQ (s->getCurrent()->getName(), "None");
}

TEST_F (EditorTest, BandsAndPowerDimming)
{
    auto editor = open();
    // Each tick sets the rack view's alpha from the power parameter.
    editor->tick();
    EXPECT_FLOAT_EQ (editor->getRackView().getAlpha(), 1.0f);

    // A snapshot of the inner content at the narrow base size and scale 1, rendered without a
    // display.
    const auto image = editor->getInnerContent().createComponentSnapshot ({ 0, 0, 974, 614 }, true, 1.0f);
    EXPECT_EQ (image.getPixelAt (5, 30).getARGB(), backgroundColour);
    // The bottom-right corner is drawn in its own fixed opaque colour, distinct from the
    // background.
    EXPECT_EQ (image.getPixelAt (970, 612).getARGB(), 0xff171717u);

    processor->getParameters().state.getParameter ("power")->setValueNotifyingHost (0.0f);
    editor->tick();
    // With power off, the rack is dimmed to about half alpha; the tolerance allows for rounding in
    // the fade.
    EXPECT_NEAR (editor->getRackView().getAlpha(), 0.5f, 0.01f);
    processor->getParameters().state.getParameter ("power")->setValueNotifyingHost (1.0f);
    editor->tick();
    EXPECT_FLOAT_EQ (editor->getRackView().getAlpha(), 1.0f);
}

TEST_F (EditorTest, OpensAndClosesWithAFullRackManyTimes)
{
    // Eight modules fill all eight slots, with some repeated.
    const char* modules[] = { "CompressorRed", "HPLP",     "G-EQ",          "Compressor",
                              "VidedazirI",    "Snapline", "CompressorRed", "HPLP" };
    for (int i = 0; i < 8; ++i)
        slot (i).setGear (modules[i], nullptr, true);
    for (int round = 0; round < 20; ++round)
    {
        auto editor = open();
        tickSlots();
        ASSERT_EQ (editor->getHolders().holders.size(), 8);
        // round % 8 checks a different slot each round: while the editor is open, each slot is
        // parented to its strip's panel area.
        EXPECT_EQ (slot (round % 8).getParentComponent(), &strip (*editor, round % 8).panelArea);
    }
    // The slots belong to the processor and outlive the editor, so after the last close none may
    // still have a parent.
    for (auto* s : processor->getRack().slots)
        EXPECT_EQ (s->getParentComponent(), nullptr);
}

TEST_F (EditorTest, ClosingTheEditorLetsTheDecodedImagesGo)
{
    slot (0).setGear ("G-EQ", nullptr, true);
    slot (3).setGear ("CompressorRed", nullptr, true);
    // Counts the loader's images that are still held in JUCE's ImageCache under their hash codes.
    const auto decodedInCache = [this]
    {
        const auto& loader = processor->getGraphicLoader();
        int n = 0;
        for (int i = 0; i < loader.getNumImages(); ++i)
            n += juce::ImageCache::getFromHashCode (loader.getCacheKey (i)).isValid() ? 1 : 0;
        return n;
    };

    // A second round shows that reopening decodes the images again and closing releases them
    // again.
    for (int round = 0; round < 2; ++round)
    {
        {
            auto editor = open();
            tickSlots();
            // What the panels show stays in the cache while they show it.
            juce::ImageCache::releaseUnusedImages();
            EXPECT_GE (decodedInCache(), 4) << round;
            auto* panel = dynamic_cast<ZentrivoGUI::SlotPanel*> (slot (3).getPanel());
            ASSERT_NE (panel, nullptr);
            EXPECT_TRUE (panel->isBuilt());
            EXPECT_FALSE (panel->getBackgroundBounds().isEmpty());
        }
        // The slots outlive the editor but no longer hold the images: the cache's clean-up
        // (on its timeout) lets every one of them go.
        juce::ImageCache::releaseUnusedImages();
        EXPECT_EQ (decodedInCache(), 0) << round;
        // Closing also drops the slot's built panel.
        EXPECT_FALSE (slot (3).getPanel()->isBuilt());
    }
}

TEST_F (EditorTest, StripMeterFadesOutUnderTheMouseWithin200ms)
{
    slot (1).setGear ("CompressorRed", nullptr, true);
    auto editor = open();
    tickSlots();
    auto& s = strip (*editor, 1);
    ASSERT_TRUE (s.meter.isVisible());
    ASSERT_EQ (s.volume.size(), 1);

    // Mouse events as the fader beneath the meter receives them, seen by the strip's listener.
    auto moveTo = [&] (juce::Point<float> inStrip)
    {
        auto& fader = *s.volume[0];
        const auto local = fader.getLocalPoint (&s, inStrip);
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), local, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &fader, &fader, juce::Time::getCurrentTime(), local,
                                  juce::Time::getCurrentTime(), 0, false);
        s.meterHover.mouseMove (e);
    };
    moveTo (s.meter.getBounds().getCentre().toFloat());
    for (int tick = 0; tick < 6; ++tick) // 6 ticks of the 30 Hz timer: 200 ms
        s.tick();
    EXPECT_FLOAT_EQ (s.getMeterAlpha(), 0.0f);

    // (5, 5) lies outside the meter's bounds, so the meter fades back in: above 0 after one tick,
    // and fully shown after six.
    moveTo ({ 5.0f, 5.0f });
    s.tick();
    EXPECT_GT (s.getMeterAlpha(), 0.0f);
    for (int tick = 0; tick < 5; ++tick)
        s.tick();
    EXPECT_FLOAT_EQ (s.getMeterAlpha(), 1.0f);

    // Back over the meter with one tick of fading, then an exit; six more ticks must restore full
    // alpha.
    moveTo (s.meter.getBounds().getCentre().toFloat());
    s.tick();
    s.meterHover.mouseExit ({ juce::Desktop::getInstance().getMainMouseSource(),
                              {},
                              {},
                              1.0f,
                              0.0f,
                              0.0f,
                              0.0f,
                              0.0f,
                              &s,
                              &s,
                              juce::Time::getCurrentTime(),
                              {},
                              juce::Time::getCurrentTime(),
                              0,
                              false });
    for (int tick = 0; tick < 6; ++tick)
        s.tick();
    EXPECT_FLOAT_EQ (s.getMeterAlpha(), 1.0f);
}

// As a host shows it: a window on a real display with its timers running while the rack plays
// on an audio thread, opened and closed 20 times with a full rack. Meant for the sanitizer
// build too (cmake -DCALDERWYN_SANITIZE=ON; run under xvfb-run). Skipped without a display.
TEST_F (EditorTest, OpensAndClosesOnADisplayWhileTheRackPlays)
{
    // Without a display the peer cannot be created, so the test is skipped instead of failing.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    calderwyn::test::BareDisplay display;
    ASSERT_TRUE (display.isOpen());

    const char* modules[] = { "CompressorRed", "HPLP",     "G-EQ",          "Compressor",
                              "VidedazirI",    "Snapline", "CompressorRed", "G-EQ" };
    for (int i = 0; i < 8; ++i)
        slot (i).setGear (modules[i], nullptr, true);
    // Lets the module loads finish before the audio thread starts calling run.
    settle();

    // Shared with the audio thread, which loops until it reads false.
    std::atomic<bool> playing { true };
    std::thread audio (
        [this, &playing]
        {
            // A stereo 0.25-amplitude sine with a 0.13-radian step per sample; the phase carries
            // across blocks, and each block is followed by a 5 ms pause.
            juce::AudioBuffer<float> buffer (2, blockSize);
            double phase = 0.0;
            while (playing)
            {
                for (int n = 0; n < blockSize; ++n, phase += 0.13)
                    for (int c = 0; c < 2; ++c)
                        buffer.setSample (c, n, 0.25f * (float) std::sin (phase));
                run (buffer);
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });

    for (int round = 0; round < 20; ++round)
    {
        auto editor = open();
        // The editor gets a native peer, and pending repaints are forced so that real painting
        // runs each round.
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_NE (editor->getPeer(), nullptr);
        editor->getPeer()->performAnyPendingRepaintsNow();
        // The editor's, the strips' and the slots' timers run; a module changes meanwhile.
        if (round == 10)
            slot (1).setGear ("G-EQ", nullptr, true);
        // 80 ms of message dispatch lets the editor's, strips' and slots' timers fire while audio
        // runs.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (80);
        if (round == 0)
        {
            // The strip meters follow the audio (given time in slow builds).
            for (int wait = 0; wait < 100 && strip (*editor, 0).meter.secondText == "0db"; ++wait)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            EXPECT_NE (strip (*editor, 0).meter.secondText, "0db");
        }
        EXPECT_EQ (slot (round % 8).getParentComponent(), &strip (*editor, round % 8).panelArea);
    }
    // The audio thread is stopped and joined before the final checks, so none of them races with
    // run.
    playing = false;
    audio.join();
    // A short dispatch flushes messages still pending after the last editor was deleted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    for (auto* s : processor->getRack().slots)
        EXPECT_EQ (s->getParentComponent(), nullptr);
    // The change made in round 10 persisted after its editor closed.
    EXPECT_EQ (slot (1).getStateName(), "G-EQ");
}
