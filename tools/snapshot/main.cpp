// calderwyn-snapshot: the plug-in's editor drawn to a PNG without a window, for tests, the
// README's pictures and reviews. The rack is built with calderwyn-render's --rack syntax or
// restored from a preset; --print-bounds lists where the strips' controls lie in the window
// and --describe-state tells which module each slot of a saved state holds.
#include "core/PluginProcessorCalderwyn.h"
#include "editor/PluginEditorCalderwyn.h"
#include "gui/SlotPanel.h"
#include "presets/PresetManager.h"
#include "render/Options.h"
#include "render/RackState.h"
#include "render/StateFile.h"
#include "storage/DataFolders.h"
#include "storage/StateStream.h"
#include "support/BareDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace
{
// The plug-in URI handed to readStateFileChunk with a state file's path, so that the state chunk
// it pulls out of a saved lilv state is this plug-in's.
const char* const pluginUri = "urn:zentrivo:calderwyn";

// Printed after every message from fail and printed alone by --help. It is a raw string, so its
// line breaks and indentation go out exactly as written.
const char* usage = R"(usage: calderwyn-snapshot [options] OUT.png
       calderwyn-snapshot [options] --print-bounds [OUT.png]
       calderwyn-snapshot --describe-state STATE
  --rack SLOTS     the rack, as calderwyn-render --rack takes it (slots separated by commas,
                   each "ID[:param=value...]", empty or "None" for an empty slot)
  --preset FILE    restore a rack preset (the state chunk's bytes, as a .zvpreset file or
                   calderwyn-render --preset-out holds them) or a saved lilv state (a folder
                   holding state.ttl, as calderwyn-render --state-out writes it, or the .ttl)
  --set NAME=VALUE set one of the plug-in's own parameters (id or name, e.g. inVolume=-6 or
                   power=off) after the rack is in place (repeatable)
  --scale S        editor scale (0.25 ... 8, default 1)
  --wide           the wide layout
  --data DIR       folder holding mixgfx.dat (the panels' images)
  --signal MS      run a -12 dB 1 kHz tone through the rack for MS milliseconds first
  --browser N      open the gear browser from slot N's module button (N from 1)
  --search TEXT    type TEXT into the open gear browser's search field
  --category NAME  select a category filter of the open gear browser (repeatable)
  --about          show the About window
  --notes TEXT     show the notes window holding TEXT (the session's notes)
  --preset-browser show the Preset Browser window
  --presets DIR    install the rack presets (.zvpreset) found in DIR and its subfolders as
                   the factory presets first (e.g. build/factory)
  --preset-folder SUB
                   show the factory preset subfolder SUB in the Preset Browser
  --user-presets   show the user preset folder in the Preset Browser
  --select-preset NAME
                   select the row NAME (a preset's file name without extension, or a
                   folder) in the open Preset Browser
  --preset-alert KIND
                   draw the Preset Browser's question or alert over the window as a save
                   shows it: "replace" (the name reached exists) or "save-failure";
                   needs a display (xvfb-run -a calderwyn-snapshot ...)
  --print-bounds   print where each strip's controls and panel widgets lie in the window:
                   "slot N NAME x y width height", N from 1, in window pixels at the scale
                   given; "clipped" follows a rectangle the rack view does not show whole;
                   with --browser, also "browser search x y width height" (the search field),
                   "browser category NAME x y width height" for each category filter
                   and "browser row ID x y width height" for each module row shown;
                   with --preset-browser, "header preset-browser x y width height" (the
                   button that opens it), "presets row NAME x y width height" for each row
                   (NAME without spaces, ".." for the parent row) and "presets button NAME
                   x y width height" for save, browse, factory and user
  --describe-state STATE
                   print the module of every slot of a saved state ("slot N: ID", N from 1)
                   and the rack as --rack takes it ("rack: ..."); STATE is a lilv state
                   folder or .ttl, or a file holding the state chunk's bytes
)";

// Reports bad input: the message, then the whole usage text, on stderr, with exit status 2. It is
// also used inside the run for problems that come from the arguments, such as an unknown --set
// name or a missing mixgfx.dat. This keeps 2 apart from failRun's 1.
int fail (const std::string& message)
{
    std::cerr << "calderwyn-snapshot: " << message << "\n" << usage;
    return 2;
}

// Reports a problem met while running, such as an unreadable file, an editor that was not made or
// a PNG that could not be written. Only the message goes to stderr, with exit status 1.
int failRun (const std::string& message)
{
    std::cerr << "calderwyn-snapshot: " << message << "\n";
    return 1;
}

// Filled by main's argument loop and read once afterwards. An empty string, false or zero means
// the option was not given. browserSlot counts from 1, so 0 means no gear browser.
struct Options
{
    // The slots as splitRackSlots cut the --rack value. useRack records that --rack was given at
    // all, because the check against --preset and the choice of chunk depend on that flag and not
    // on the list.
    std::vector<std::string> rack;
    bool useRack = false;
    std::string preset;
    // The --set pairs in command-line order, each a name and a value already turned into a number.
    // They are applied in this order after the rack is restored.
    std::vector<std::pair<std::string, double>> sets;
    double scale = 1.0;
    bool wide = false;
    std::string data;
    double signalMs = 0.0;
    bool printBounds = false;
    int browserSlot = 0;
    bool about = false;
    bool notes = false;
    std::string notesText;
    bool presetBrowser = false;
    std::string presets, presetFolder, selectPreset, presetAlert;
    bool userPresets = false;
    std::string search;
    std::vector<std::string> categories;
    std::string describeState;
    std::string out;
};

// A bool-returning wrapper over the optional parse. On a failed parse, value is set to 0 and false
// comes back. The callers still range-check afterwards, because a parsed number can be out of
// range.
bool parseNumber (const std::string& text, double& value)
{
    const auto parsed = calderwyn::render::parseNumber (text);
    value = parsed.value_or (0.0);
    return parsed.has_value();
}

/** The state chunk held by a preset file or a saved lilv state; empty with `error` set when
    there is none. */
std::vector<std::uint8_t> readChunk (const std::string& path, std::string& error)
{
    // A path that looksLikeStateFile treats as a lilv state goes to readStateFileChunk, and
    // whatever that reports is left in error. Any other path is read whole as the raw chunk bytes.
    // A file that opens but holds nothing gives an empty chunk with error saying so, which the
    // callers treat like a read failure.
    std::vector<std::uint8_t> chunk;
    if (calderwyn::render::looksLikeStateFile (path))
    {
        calderwyn::render::readStateFileChunk (path, pluginUri, chunk, error);
        return chunk;
    }
    std::ifstream in (path, std::ios::binary);
    if (! in)
    {
        error = "cannot read " + path;
        return {};
    }
    chunk.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    if (chunk.empty())
        error = path + " is empty";
    return chunk;
}

bool isRackChunk (const std::vector<std::uint8_t>& chunk)
{
    // The empty check comes first, so the parse is never handed zero bytes. Non-empty bytes are
    // read into a value tree, and PresetManager decides whether that tree is a rack state.
    return ! chunk.empty() && PresetManager::isRackState (calderwyn::readValueTreeSafely (chunk.data(), chunk.size()));
}

/** Restores a chunk on the message thread and lets the rack take it. */
void restore (ViduZuvodari2AudioProcessor& processor, const std::vector<std::uint8_t>& chunk)
{
    // The size is cast to int because setStateInformation takes an int byte count.
    processor.setStateInformation (chunk.data(), (int) chunk.size());
}

/** The plug-in parameter a --set name addresses: id, then name, exact before ignoring case. */
juce::RangedAudioParameter* findParameter (ViduZuvodari2AudioProcessor& processor, const std::string& name,
                                           std::string& error)
{
    // The name is searched among the processor's parameters that are RangedAudioParameters. Only
    // those are kept, because main later needs their normalisable range and convertTo0to1.
    const auto wanted = juce::String (name);
    juce::Array<juce::RangedAudioParameter*> all;
    for (auto* p : processor.getParameters().state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            all.add (ranged);
    // Four tiers, strictest first: exact id, exact name, id ignoring case, name ignoring case. For
    // example, "inVolume" is found in the first tier, while "INVOLUME" misses the first two and is
    // found in the third.
    const std::function<bool (juce::RangedAudioParameter*)> tiers[] = {
        [&] (auto* p) { return p->paramID == wanted; },
        [&] (auto* p) { return p->name == wanted; },
        [&] (auto* p) { return p->paramID.equalsIgnoreCase (wanted); },
        [&] (auto* p) { return p->name.equalsIgnoreCase (wanted); },
    };
    // The first tier with exactly one match wins. A tier with two or more matches is an error at
    // once instead of falling through to a looser tier. A tier with no match moves on to the next.
    for (const auto& matches : tiers)
    {
        juce::Array<juce::RangedAudioParameter*> found;
        for (auto* p : all)
            if (matches (p))
                found.add (p);
        if (found.size() == 1)
            return found.getFirst();
        if (found.size() > 1)
        {
            error = "--set: \"" + name + "\" names more than one parameter";
            return nullptr;
        }
    }
    // No tier matched. The error lists every parameter id, comma-separated, so the user can see
    // what --set accepts.
    juce::StringArray ids;
    for (auto* p : all)
        ids.add (p->paramID);
    error =
        "--set: the plug-in has no parameter \"" + name + "\" (it has " + ids.joinIntoString (", ").toStdString() + ")";
    return nullptr;
}

// Gives the four integers separated by single spaces, for example "12 40 100 24" for x 12, y 40,
// width 100 and height 24. This is the field order the --print-bounds lines promise.
juce::String describeRectangle (juce::Rectangle<int> r)
{
    return juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " "
        + juce::String (r.getHeight());
}

// Walks from c up through its parents and stops at the editor. Any hidden component on the way
// makes c count as not shown. Reaching a null parent without meeting the editor still gives true,
// as long as every component passed was visible.
bool showsInEditor (const juce::Component& c, const juce::Component& editor)
{
    for (auto* p = &c; p != nullptr && p != &editor; p = p->getParentComponent())
        if (! p->isVisible())
            return false;
    return true;
}

/** "slot N NAME x y w h [clipped]" for every visible control of every strip. */
void printBounds (PluginEditorCalderwyn& editor)
{
    // shown is the largest area the rack view can display, mapped into editor coordinates. A
    // control whose rectangle is not wholly inside it is marked "clipped".
    auto& view = editor.getRackView();
    const auto shown = editor.getLocalArea (
        &view, juce::Rectangle<int> (0, 0, view.getMaximumVisibleWidth(), view.getMaximumVisibleHeight()));
    for (auto* strip : editor.getHolders().holders)
    {
        // Each control is reported in editor coordinates. Null controls, and controls that
        // showsInEditor finds hidden, print nothing. slotIndex counts from 0, so 1 is added to
        // match the "N from 1" of the usage text.
        auto print = [&] (const juce::Component* c, const juce::String& name)
        {
            if (c == nullptr || ! showsInEditor (*c, editor))
                return;
            const auto r = editor.getLocalArea (c, c->getLocalBounds());
            std::cout << "slot " << strip->slotIndex + 1 << " " << name << " " << describeRectangle (r)
                      << (shown.contains (r) ? "" : " clipped") << "\n";
        };
        print (&strip->removeButton, "remove");
        print (&strip->presetButton, "preset");
        print (&strip->menuButton, "menu");
        print (&strip->panelArea, "panel");
        print (&strip->moduleButton, "module");
        print (&strip->powerButton, "power");
        // routing, volume and solo are collections, so a strip can print several lines under one
        // of these names, or none.
        for (auto* c : strip->routing)
            print (c, "routing");
        for (auto* c : strip->volume)
            print (c, "volume");
        for (auto* c : strip->solo)
            print (c, "solo");
        print (&strip->meter, "meter");
        // Only a panel that is a SlotPanel has its widgets listed. A widget is listed only when it
        // has a component ID, and its name becomes "widget:" followed by that ID.
        if (auto* slot = strip->getSlot())
            if (auto* panel = dynamic_cast<ZentrivoGUI::SlotPanel*> (slot->getPanel()))
                for (auto* widget : panel->getWidgets())
                    if (widget->getComponentID().isNotEmpty())
                        print (widget, "widget:" + widget->getComponentID());
    }

    // The preset browser, when it is open, and the header button that opens it.
    auto& menus = editor.getMainMenu();
    // The tool window is shared with other content, such as the About window and the notes. The
    // browser's lines are printed only when the window is visible and its content is the preset
    // browser itself.
    if (menus.presetBrowser != nullptr && menus.window.isVisible()
        && menus.window.getContentComponent() == menus.presetBrowser.get())
    {
        auto area = [&editor] (juce::Component& c) { return editor.getLocalArea (&c, c.getLocalBounds()); };
        auto& browser = *menus.presetBrowser;
        std::cout << "header preset-browser " << describeRectangle (area (editor.getHeader().presetBrowserButton))
                  << "\n";
        const auto list = area (browser.viewport);
        for (auto* row : browser.rows)
        {
            const auto r = area (*row);
            // Spaces are removed from names so each output line stays a fixed run of
            // whitespace-separated fields. The parent row is always printed as "..".
            std::cout << "presets row " << (row->isParent ? juce::String ("..") : row->label().removeCharacters (" "))
                      << " " << describeRectangle (r) << (list.contains (r) ? "" : " clipped") << "\n";
        }
        const std::pair<juce::Component*, const char*> buttons[] = { { &browser.saveButton, "save" },
                                                                     { &browser.browseButton, "browse" },
                                                                     { &browser.factoryButton, "factory" },
                                                                     { &browser.userButton, "user" } };
        // The four buttons are printed in the fixed order save, browse, factory, user, with no
        // visibility check and no clipped mark.
        for (auto& [button, name] : buttons)
            std::cout << "presets button " << name << " " << describeRectangle (area (*button)) << "\n";
    }

    // The gear browser's module rows, when it is open: "browser row ID x y w h [clipped]", where
    // clipped means the row's scrolling column does not show it whole.
    auto& menu = editor.getGearBrowser();
    // With the gear browser closed, nothing more is printed. That is why this section comes last
    // in the function.
    if (! menu.isVisible())
        return;
    // column is the scrolling row view in editor coordinates. A module row not wholly inside it
    // gets "clipped", in the same way the strips are measured against shown.
    const auto column = editor.getLocalArea (&menu.rowView, menu.rowView.getLocalBounds());
    std::cout << "browser search "
              << describeRectangle (editor.getLocalArea (&menu.searchField, menu.searchField.getLocalBounds())) << "\n";
    // Only category filters that are actually shown are printed, with spaces taken out of their
    // names.
    for (auto* selector : menu.selectors)
        if (showsInEditor (*selector, editor))
            std::cout << "browser category " << selector->name.removeCharacters (" ") << " "
                      << describeRectangle (editor.getLocalArea (selector, selector->getLocalBounds())) << "\n";
    for (auto* item : menu.items)
    {
        // Heading items are skipped, so only module rows are reported, each by its id.
        if (item->isHeading() || ! showsInEditor (*item, editor))
            continue;
        const auto r = editor.getLocalArea (item, item->getLocalBounds());
        std::cout << "browser row " << item->id.removeCharacters (" ") << " " << describeRectangle (r)
                  << (column.contains (r) ? "" : " clipped") << "\n";
    }
}

int describeState (const std::string& path)
{
    std::string error;
    // An empty chunk covers both an unreadable path and an empty file, and readChunk's message is
    // reported. Bytes that are not a rack state are rejected before any processor is made.
    const auto chunk = readChunk (path, error);
    if (chunk.empty())
        return failRun (error);
    if (! isRackChunk (chunk))
        return failRun (path + " holds no Calderwyn rack state");

    // A fresh processor takes the chunk without prepareToPlay, because only the restored slots are
    // read here and nothing is processed.
    auto processor = std::make_unique<ViduZuvodari2AudioProcessor>();
    restore (*processor, chunk);
    juce::StringArray rack;
    int slotNumber = 0;
    for (auto* slot : processor->getRack().slots)
    {
        // The module's id is the type of its parameter state; an empty slot has none.
        auto id = slot->getStateName();
        // An empty state name and any casing of "None" are both printed as "None". In the rack
        // line they become an empty slot, which is the form --rack reads as empty.
        if (id.isEmpty() || id.equalsIgnoreCase ("None"))
            id = "None";
        std::cout << "slot " << ++slotNumber << ": " << id << "\n";
        rack.add (id == "None" ? juce::String() : id);
    }
    // Trailing empty slots are dropped so the rack line is as short as --rack allows. For example,
    // the slots A, None, B, None, None give "rack: A,,B". A rack with every slot empty gives
    // "rack: " followed by nothing.
    while (! rack.isEmpty() && rack[rack.size() - 1].isEmpty())
        rack.remove (rack.size() - 1);
    std::cout << "rack: " << rack.joinIntoString (",") << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Consumes the following argument as this option's value and moves i past it. It returns
        // false when the option is the last argument, so a missing value fails instead of reading
        // past argv.
        auto next = [&] (std::string& value)
        {
            if (i + 1 >= argc)
                return false;
            value = argv[++i];
            return true;
        };
        std::string value;
        if (arg == "--rack")
        {
            if (! next (value))
                return fail ("--rack needs a value");
            o.rack = calderwyn::render::splitRackSlots (value);
            o.useRack = true;
        }
        else if (arg == "--preset")
        {
            if (! next (o.preset) || o.preset.empty())
                return fail ("--preset needs a file");
        }
        else if (arg == "--set")
        {
            // When next finds no value, eq is npos, so a missing value and a value without '='
            // give the same error. eq of 0 rejects an empty name such as "=5".
            const auto eq = next (value) ? value.find ('=') : std::string::npos;
            if (eq == std::string::npos || eq == 0)
                return fail ("--set needs NAME=VALUE");
            // parseSetValue takes the text after the first '='. Going by the error message, it
            // accepts a number, true or false, so "power=off" depends on how it reads "off".
            const auto number = calderwyn::render::parseSetValue (value.substr (eq + 1));
            if (! number)
                return fail ("--set: the value of " + value.substr (0, eq) + " is not a number, true or false");
            o.sets.emplace_back (value.substr (0, eq), *number);
        }
        else if (arg == "--scale")
        {
            // A failed parse leaves scale at 0, which the lower bound rejects anyway. The accepted
            // range 0.25 to 8 matches the usage text.
            if (! next (value) || ! parseNumber (value, o.scale) || o.scale < 0.25 || o.scale > 8.0)
                return fail ("--scale needs a number from 0.25 to 8");
        }
        else if (arg == "--wide")
            o.wide = true;
        else if (arg == "--data")
        {
            if (! next (o.data))
                return fail ("--data needs a folder");
        }
        else if (arg == "--signal")
        {
            if (! next (value) || ! parseNumber (value, o.signalMs) || o.signalMs < 0.0 || o.signalMs > 60000.0)
                return fail ("--signal needs milliseconds from 0 to 60000");
        }
        else if (arg == "--browser")
        {
            double n = 0.0;
            // The slot must be a whole number from 1 to 8. The floor comparison rejects values
            // such as 2.5 that pass the range check.
            if (! next (value) || ! parseNumber (value, n) || n < 1.0 || n > 8.0 || n != std::floor (n))
                return fail ("--browser needs a slot number from 1 to 8");
            o.browserSlot = (int) n;
        }
        else if (arg == "--search")
        {
            if (! next (o.search))
                return fail ("--search needs a text");
        }
        else if (arg == "--category")
        {
            // The name must match one of the gear browser's category names exactly as a
            // juce::String comparison sees it. It may be given more than once.
            if (! next (value) || ! ViduZuvodari2::AmpMenuMaker::categoryNames().contains (juce::String (value)))
                return fail ("--category needs one of the browser's category names");
            o.categories.push_back (value);
        }
        else if (arg == "--about")
            o.about = true;
        else if (arg == "--notes")
        {
            if (! next (o.notesText))
                return fail ("--notes needs a text");
            o.notes = true;
        }
        else if (arg == "--preset-browser")
            o.presetBrowser = true;
        else if (arg == "--presets")
        {
            if (! next (o.presets) || o.presets.empty())
                return fail ("--presets needs a folder");
        }
        else if (arg == "--preset-folder")
        {
            if (! next (o.presetFolder) || o.presetFolder.empty())
                return fail ("--preset-folder needs a folder name");
        }
        else if (arg == "--user-presets")
            o.userPresets = true;
        else if (arg == "--select-preset")
        {
            if (! next (o.selectPreset) || o.selectPreset.empty())
                return fail ("--select-preset needs a preset name");
        }
        else if (arg == "--preset-alert")
        {
            if (! next (o.presetAlert) || (o.presetAlert != "replace" && o.presetAlert != "save-failure"))
                return fail ("--preset-alert needs replace or save-failure");
        }
        else if (arg == "--print-bounds")
            o.printBounds = true;
        else if (arg == "--describe-state")
        {
            if (! next (o.describeState) || o.describeState.empty())
                return fail ("--describe-state needs a state folder or file");
        }
        else if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return 0;
        }
        else if (! arg.empty() && arg[0] == '-')
            return fail ("unknown option " + arg);
        else if (o.out.empty())
            o.out = arg;
        else
            return fail ("one output file only");
    }
    // True when any option that only matters for drawing or --print-bounds was given. Used solely
    // to refuse mixing those options with --describe-state.
    const bool drawing = o.useRack || ! o.preset.empty() || ! o.sets.empty() || o.wide || o.scale != 1.0
        || ! o.data.empty() || o.signalMs > 0.0 || o.printBounds || ! o.out.empty() || o.browserSlot > 0 || o.about
        || o.notes || o.presetBrowser || ! o.presets.empty();
    if (o.browserSlot == 0 && (! o.search.empty() || ! o.categories.empty()))
        return fail ("--search and --category need --browser");
    if (! o.presetBrowser
        && (! o.selectPreset.empty() || ! o.presetAlert.empty() || ! o.presetFolder.empty() || o.userPresets))
        return fail ("--preset-folder, --user-presets, --select-preset and --preset-alert need --preset-browser");
    if (! o.describeState.empty() && drawing)
        return fail ("--describe-state takes no other options");
    // --print-bounds may stand without an output file, in which case nothing is drawn to disk.
    // Otherwise a PNG path is required unless --describe-state was asked for.
    if (o.describeState.empty() && o.out.empty() && ! o.printBounds)
        return fail ("no output file");
    if (o.useRack && ! o.preset.empty())
        return fail ("--rack and --preset both give the rack: use one");

    // A private HOME: the snapshot never reads or writes the user's settings.
    char home[] = "/tmp/calderwyn-snapshot-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so home then holds the real folder path. HOME
    // is set before the framework starts, so everything made afterwards sees the private folder.
    if (mkdtemp (home) == nullptr)
        return failRun ("no temporary folder");
    setenv ("HOME", home, 1);

    int result = 0;
    {
        // Constructed before the JUCE GUI initialiser and therefore destroyed after it. The inner
        // braces end both before the temporary folder is deleted.
        calderwyn::test::BareDisplay bareDisplay;
        juce::ScopedJuceInitialiser_GUI juce;
        // The run is a lambda so every early return, whether a failure or the describe-state path,
        // still falls through to the cleanup of the private HOME below.
        result = [&]
        {
            if (! o.describeState.empty())
                return describeState (o.describeState);

            if (! o.data.empty())
            {
                // mixgfx.dat is copied into the plug-in folder, which lies under the private HOME.
                // The user's own copy is never touched, and the parent folder is created first
                // because the fresh HOME is empty.
                const auto source = juce::File (juce::String (o.data)).getChildFile ("mixgfx.dat");
                if (! source.existsAsFile())
                    return fail ("no mixgfx.dat in " + o.data);
                const auto target = juce::File (getPluginFolder()).getChildFile ("mixgfx.dat");
                target.getParentDirectory().createDirectory();
                if (! source.copyFileTo (target))
                    return failRun ("cannot copy " + source.getFullPathName().toStdString());
            }

            if (! o.presets.empty())
            {
                // The folder is resolved against the current directory. The recursive search keeps
                // each preset's subfolder: DIR/Drums/Kit.zvpreset becomes Drums/Kit.zvpreset under
                // the factory folder.
                const juce::File source (juce::File::getCurrentWorkingDirectory().getChildFile (o.presets));
                if (! source.isDirectory())
                    return fail ("--presets: no folder " + o.presets);
                const juce::File factory (getFactoryPresetFolder());
                for (const auto& entry : juce::RangedDirectoryIterator (source, true, "*.zvpreset"))
                {
                    const auto target = factory.getChildFile (entry.getFile().getRelativePathFrom (source));
                    target.getParentDirectory().createDirectory();
                    if (! entry.getFile().copyFileTo (target))
                        return failRun ("cannot copy " + entry.getFile().getFullPathName().toStdString());
                }
            }

            // The processor is prepared at 48 kHz with 512-sample blocks before any state is
            // restored. The same rate and block size drive the signal loop below.
            auto processor = std::make_unique<ViduZuvodari2AudioProcessor>();
            const double rate = 48000.0;
            const int block = 512;
            processor->setRateAndBufferSizeDetails (rate, block);
            processor->prepareToPlay (rate, block);
            std::vector<std::uint8_t> chunk;
            std::string error;
            if (o.useRack)
            {
                // An empty result means buildRackState failed and left its reason in error. That
                // counts as a bad --rack value, so fail reports it with exit status 2.
                const auto built = buildRackState (o.rack, error);
                if (built.empty())
                    return fail ("--rack: " + error);
                chunk.assign (built.begin(), built.end());
            }
            else if (! o.preset.empty())
            {
                chunk = readChunk (o.preset, error);
                if (chunk.empty())
                    return failRun ("--preset: " + error);
                if (! isRackChunk (chunk))
                    return failRun ("--preset: " + o.preset + " holds no Calderwyn rack state");
            }
            // With neither --rack nor --preset, the processor keeps the rack it started with.
            if (! chunk.empty())
                restore (*processor, chunk);
            for (const auto& [name, value] : o.sets)
            {
                auto* parameter = findParameter (*processor, name, error);
                if (parameter == nullptr)
                    return fail (error);
                // The range is checked in the parameter's own units and only then turned into the
                // 0 to 1 value the host call takes. For example, -6 against a range of -60 to 12
                // passes, while 20 against that range fails.
                const auto range = parameter->getNormalisableRange().getRange();
                if (value < range.getStart() || value > range.getEnd())
                    return fail ("--set: " + name + " takes values from " + std::to_string (range.getStart()) + " to "
                                 + std::to_string (range.getEnd()));
                parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
            }
            // wide and scale are set before the editor is made, so the editor is built with this
            // layout and size.
            processor->wide = o.wide;
            processor->getSettings().setProperty ("scale", o.scale, nullptr);

            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            // The number of whole blocks needed to cover the tone, rounded up. For example, 100 ms
            // gives 100 × 48000 / 1000 / 512 = 9.375, so 10 blocks.
            const int signalBlocks = (int) std::ceil (o.signalMs * rate / 1000.0 / block);
            double phase = 0.0;
            // At least 8 blocks are always processed. Blocks past the tone's length stay silent
            // because the buffer is cleared each time.
            for (int b = 0; b < juce::jmax (8, signalBlocks); ++b)
            {
                buffer.clear();
                if (b < signalBlocks)
                    for (int n = 0; n < block; ++n)
                    {
                        // An amplitude of 0.25 is about -12 dBFS (20·log10 0.25 ≈ -12.04). The
                        // phase carries on across blocks, so the 1 kHz sine has no jumps at block
                        // edges, and both channels get the same sample.
                        const auto x = (float) (0.25 * std::sin (phase));
                        phase += juce::MathConstants<double>::twoPi * 1000.0 / rate;
                        buffer.setSample (0, n, x);
                        buffer.setSample (1, n, x);
                    }
                processor->processBlock (buffer, midi);
            }

            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
            auto* calderwynEditor = dynamic_cast<PluginEditorCalderwyn*> (editor.get());
            if (calderwynEditor == nullptr)
                return failRun ("the plug-in made no editor");
            // The periodic updates are driven by hand here. Each of the three passes ticks every
            // slot's panel, then the editor, then every strip holder.
            for (int t = 0; t < 3; ++t)
            {
                for (auto* s : processor->getRack().slots)
                    s->panelTick();
                calderwynEditor->tick();
                for (auto* holder : calderwynEditor->getHolders().holders)
                    holder->tick();
            }

            if (o.browserSlot > 0)
            {
                auto& menu = calderwynEditor->getGearBrowser();
                // The slot is converted from the user's count-from-1 number to a count-from-0
                // index. The browser may build later, so the message loop is pumped in 10 ms
                // steps, for at most 1000 steps (about ten seconds), until it is built.
                calderwynEditor->openBrowserForSlot (o.browserSlot - 1);
                for (int wait = 0; wait < 1000 && ! menu.isBuilt(); ++wait)
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
                if (! menu.isBuilt())
                    return failRun ("the gear browser was not built");
                // Every selector is set, so categories that were not named are cleared rather than
                // left as they were. categoryChanged then applies the whole selection at once.
                for (auto* selector : menu.selectors)
                    selector->selected =
                        std::find (o.categories.begin(), o.categories.end(), selector->name.toStdString())
                        != o.categories.end();
                menu.categoryChanged();
                if (! o.search.empty())
                {
                    // The text is placed without sending a change notification, and the search is
                    // then run explicitly with the same text.
                    menu.searchField.setText (juce::String (o.search), false);
                    menu.doSearch (juce::String (o.search));
                }
            }

            if (o.notes)
            {
                // The notes are stored in the processor before the window opens, so the window
                // shows them. The 50 ms dispatch lets pending messages settle before anything is
                // drawn.
                processor->setNotes (juce::String (o.notesText));
                calderwynEditor->showNotes();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            }

            if (o.about)
            {
                calderwynEditor->getMainMenu().showWindow (99);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            }

            // The header shows its preset arrows once the preset folders are scanned: wait for that
            // (two seconds at most) so the picture shows the finished header.
            for (int waited = 0; ! calderwynEditor->getHeader().ready && waited < 2000; waited += 10)
            {
                // The header is ticked, and messages are pumped, every 10 ms until it reports
                // ready. The counter caps the wait near two seconds, after which the picture is
                // taken anyway.
                calderwynEditor->getHeader().tick();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            }

            // The alert is declared outside the preset-browser block so it stays alive until the
            // snapshot has been taken. It is released before the editor whose inner content holds
            // it.
            std::unique_ptr<juce::AlertWindow> alert;
            if (o.presetBrowser)
            {
                auto& menus = calderwynEditor->getMainMenu();
                // The preset browser is opened in the shared tool window. A missing browser object
                // or a hidden window means it did not open.
                menus.showWindow (2);
                auto* browser = menus.presetBrowser.get();
                if (browser == nullptr || ! menus.window.isVisible())
                    return failRun ("the preset browser did not open");
                if (! o.presetFolder.empty())
                {
                    const auto sub = juce::File (getFactoryPresetFolder()).getChildFile (o.presetFolder);
                    if (! sub.isDirectory())
                        return failRun ("--preset-folder: no factory preset folder " + o.presetFolder);
                    // The subfolder is checked under the factory preset folder, where --presets
                    // copies its files, before the browser is pointed at it.
                    browser->readFolder (sub.getFullPathName());
                }
                if (o.userPresets)
                    browser->userButton.triggerClick();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
                if (! o.selectPreset.empty())
                {
                    // Only the first non-parent row whose label equals the name exactly is tried.
                    // found is whatever selectFile returns, so a row that exists but cannot be
                    // selected also fails.
                    bool found = false;
                    for (auto* row : browser->rows)
                        if (! row->isParent && row->label() == juce::String (o.selectPreset))
                        {
                            found = browser->selectFile (row->file);
                            break;
                        }
                    if (! found)
                        return failRun ("--select-preset: no preset " + o.selectPreset + " in "
                                        + browser->currentFolder.toStdString());
                }
                if (! o.presetAlert.empty())
                {
                    // An alert window places itself on a monitor.
                    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
                        return failRun ("--preset-alert needs a display: run it under xvfb-run -a");
                    // Made as the framework makes it for the browser's question or alert.
                    const auto file = juce::File (getUserPresetFolder()).getChildFile ("Drums.zvpreset");
                    // The replace alert is a question with Yes and No buttons. The save-failure
                    // alert is a warning with OK alone. The file under the user preset folder only
                    // feeds the wording of the message.
                    const bool replace = o.presetAlert == "replace";
                    alert.reset (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
                        replace ? "Replace Preset" : "Preset Not Saved",
                        replace ? ViduZuvodari2::PresetBrowser::replaceQuestion (file)
                                : ViduZuvodari2::PresetBrowser::saveFailureMessage (
                                    file, "the folder cannot be written to (Permission denied)"),
                        replace ? "Yes" : "OK", replace ? "No" : "", {},
                        replace ? juce::MessageBoxIconType::QuestionIcon : juce::MessageBoxIconType::WarningIcon,
                        replace ? 2 : 1, browser));
                    // Placed over the browser, as the framework centres it on its component.
                    auto& inner = calderwynEditor->getInnerContent();
                    // The alert is added as a child of the editor's inner content instead of the
                    // desktop, so the component snapshot draws it. It is centred on the tool
                    // window's area mapped into that content.
                    inner.addAndMakeVisible (*alert);
                    alert->setCentrePosition (
                        inner.getLocalArea (&menus.window, menus.window.getLocalBounds()).getCentre());
                }
                juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            }

            int status = 0;
            if (o.printBounds)
                printBounds (*calderwynEditor);
            if (! o.out.empty())
            {
                // The editor and its children are drawn at scale 1. The editor's own scale has
                // already been applied through the settings.
                auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
                // A tool window living on the desktop (the notes) is drawn where it stands over the editor.
                auto& toolWindow = calderwynEditor->getMainMenu().window;
                if (toolWindow.isOnDesktop() && toolWindow.isVisible())
                {
                    // A tool window on the desktop is not a child of the editor, so it is drawn
                    // onto the image separately. Its position is the difference between its screen
                    // position and the editor's.
                    const auto at = toolWindow.getScreenPosition() - editor->getScreenPosition();
                    juce::Graphics g (image);
                    g.drawImageAt (toolWindow.createComponentSnapshot (toolWindow.getLocalBounds(), true, 1.0f), at.x,
                                   at.y);
                }
                juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (o.out)));
                // The old file is deleted first because a juce::FileOutputStream opened on an
                // existing file writes after its end. Without the delete, the new PNG would be
                // appended to the old bytes.
                target.deleteFile();
                juce::FileOutputStream stream (target);
                juce::PNGImageFormat png;
                if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
                    status = failRun ("cannot write " + o.out);
                else
                    (o.printBounds ? std::cerr : std::cout)
                        << o.out << ": " << image.getWidth() << " x " << image.getHeight() << "\n";
            }
            // Torn down in a fixed order: the alert before the editor whose content holds it, and
            // the editor before the processor that made it.
            alert.reset();
            editor.reset();
            processor.reset();
            return status;
        }();
    }
    // Runs after the scope has ended and JUCE has shut down. It removes the private HOME along
    // with everything copied into it, whatever result the run had.
    juce::File (home).deleteRecursively();
    return result;
}
