/*
 * Turns the plain-text factory preset sources into plug-in data and writes the LV2 preset
 * description files. The parsers read "key = value" lines into a `RackPresetSource` or a
 * `ModulePresetSource`. The build functions turn that source into a rack chunk with
 * `buildRackState`, load it into a fresh processor, and read back either the preset bank's state
 * or one module's state string. `presetUri`, `presetsTurtle` and `manifestWithPresets` then use
 * the same URI for each label, so `presets.ttl` and the manifest name the same preset subjects.
 */
#include "factory/FactoryContent.h"

#include "core/PluginProcessorCalderwyn.h"
#include "render/Options.h"
#include "render/RackState.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace calderwyn::factory
{

namespace
{
    /** Calls `line(key, value)` for every "key = value" line; false on a malformed one. */
    template <typename Fn> bool forEachSetting (const juce::String& text, juce::String& error, Fn&& line)
    {
        // Errors count lines from 1. Text after "#" is a comment, and lines that are empty once
        // the comment is cut are skipped.
        juce::StringArray lines;
        lines.addLines (text);
        for (int i = 0; i < lines.size(); ++i)
        {
            const auto content = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();
            if (content.isEmpty())
                continue;
            if (! content.containsChar ('='))
            {
                error = "line " + juce::String (i + 1) + ": expected key = value";
                return false;
            }
            const auto key = content.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto value = content.fromFirstOccurrenceOf ("=", false, false).trim();
            // The callback gets the 1-based line number. An error it has already set is kept;
            // otherwise a generic message quoting the line is used.
            if (key.isEmpty() || ! line (key, value, i + 1))
            {
                if (error.isEmpty())
                    error = "line " + juce::String (i + 1) + ": cannot use \"" + content + "\"";
                return false;
            }
        }
        return true;
    }

    bool parseNumber (const juce::String& text, double& out)
    {
        // Only digits, signs, "." and "e"/"E" may appear. A value that overflows to infinity, such
        // as "1e999", is refused by the finiteness check.
        const auto t = text.trim();
        if (t.isEmpty() || ! t.containsOnly ("0123456789+-.eE"))
            return false;
        out = t.getDoubleValue();
        return std::isfinite (out);
    }

    juce::String withCrLf (const juce::String& text)
    {
        // Existing CRLF pairs are first folded to LF, so they do not become CR CR LF.
        return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    }

    juce::String turtleString (const juce::String& s)
    {
        // Backslashes are escaped before quotes; the other order would double the backslashes
        // added for the quotes.
        return "\"" + s.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }
} // namespace

bool parseRackPreset (const juce::String& text, RackPresetSource& out, juce::String& error)
{
    return forEachSetting (text, error,
                           [&] (const juce::String& key, const juce::String& value, int)
                           {
                               // "slot" may repeat, and the slots keep their file order. Any other
                               // key must have a numeric value and becomes a rack parameter,
                               // narrowed to float.
                               if (key == "slot")
                               {
                                   out.slots.push_back (value.toStdString());
                                   return true;
                               }
                               double number = 0.0;
                               if (! parseNumber (value, number))
                                   return false;
                               out.parameters.emplace_back (key, (float) number);
                               return true;
                           });
}

bool parseModulePreset (const juce::String& text, ModulePresetSource& out, juce::String& error)
{
    return forEachSetting (text, error,
                           [&] (const juce::String& key, const juce::String& value, int)
                           {
                               double number = 0.0;
                               if (! parseNumber (value, number))
                                   return false;
                               // Module settings keep the full double value, because they are
                               // written back out as text.
                               out.settings.emplace_back (key.toStdString(), number);
                               return true;
                           });
}

juce::MemoryBlock buildRackPreset (const RackPresetSource& source, juce::String& error)
{
    juce::ScopedJuceInitialiser_GUI juce;

    std::string problem;
    // An empty chunk means failure, with the reason left in `problem`.
    const auto chunk = buildRackState (source.slots, problem);
    if (chunk.empty())
    {
        error = source.name + ": " + problem;
        return {};
    }

    ViduZuvodari2AudioProcessor processor;
    // The rack state is loaded first, so the parameter values below apply to that rack and are not
    // overwritten by it.
    processor.setStateInformation (chunk.data(), (int) chunk.size());

    for (const auto& [id, value] : source.parameters)
    {
        auto* parameter = processor.getParameters().state.getParameter (id);
        if (parameter == nullptr)
        {
            error = source.name + ": the rack has no parameter \"" + id + "\"";
            return {};
        }
        const auto& range = parameter->getNormalisableRange();
        // The range check uses plain units before `convertTo0to1`. For a linear range of 0 to 10,
        // the value 5 is sent as 0.5, and 12 is refused.
        if (value < range.start || value > range.end)
        {
            error = source.name + ": " + id + " = " + juce::String (value) + " is outside its range";
            return {};
        }
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::MemoryBlock block;
    processor.getPresets().getState (block, source.name);
    return block;
}

juce::String buildModulePreset (const ModulePresetSource& source, juce::String& displayName, juce::String& error)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Builds one rack entry of the form "moduleId:key=value:key=value", with each value written to
    // 8 decimal places.
    std::string entry = source.moduleId.toStdString();
    for (const auto& [id, value] : source.settings)
        entry += ":" + id + "=" + juce::String (value, 8).toStdString();

    std::string problem;
    const auto chunk = buildRackState ({ entry }, problem);
    if (chunk.empty())
    {
        error = source.moduleId + "/" + source.name + ": " + problem;
        return {};
    }

    ViduZuvodari2AudioProcessor processor;
    processor.setStateInformation (chunk.data(), (int) chunk.size());
    // The rack was built from a single entry, so slot 0 holds the module.
    auto& slot = *processor.getRack()[0];
    if (slot.getCurrent() == nullptr || slot.getParameterManager() == nullptr)
    {
        error = source.moduleId + "/" + source.name + ": the module has no parameters";
        return {};
    }
    displayName = slot.getCurrent()->getDisplayName();
    return withCrLf (slot.getState());
}

juce::String presetUri (const juce::String& pluginUri, const juce::String& label)
{
    juce::String slug;
    // The label is lowercased, and anything that is not an ASCII letter or digit becomes "-". Runs
    // of "-" are then merged and trimmed. "Warm & Wide" becomes "warm---wide", then "warm-wide".
    // Labels that give the same slug share a URI.
    for (auto c : label.toLowerCase())
        slug << (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128 ? juce::String::charToString (c) : "-");
    while (slug.contains ("--"))
        slug = slug.replace ("--", "-");
    return pluginUri + ":preset:" + slug.trimCharactersAtStart ("-").trimCharactersAtEnd ("-");
}

juce::String presetsTurtle (const juce::String& pluginUri, const std::vector<Lv2Preset>& presets)
{
    juce::String ttl;
    // The state property is declared once, and each preset then stores its chunk as a base64
    // string under it.
    ttl << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        << "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
        << "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
        << "\n<" << pluginUri << ":StateString>\n"
        << "\ta rdf:Property ;\n"
        << "\trdfs:label \"Calderwyn rack state\" ;\n"
        << "\trdfs:range atom:String .\n";

    for (const auto& p : presets)
    {
        ttl << "\n<" << presetUri (pluginUri, p.label) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
            << "\trdfs:label " << turtleString (p.label) << " ;\n"
            << "\tstate:state [\n"
            << "\t\t<" << pluginUri << ":StateString> " << turtleString (p.chunk.toBase64Encoding()) << "\n"
            << "\t] .\n";
    }
    return ttl;
}

juce::String manifestWithPresets (const juce::String& manifest, const juce::String& pluginUri,
                                  const std::vector<Lv2Preset>& presets)
{
    // Statements are separated by blank lines. Every preset statement of the plug-in is
    // dropped: the framework's unnamed program preset, and ours from an earlier run.
    juce::StringArray lines;
    // Statements are split on lines that are blank after trimming, so whitespace-only lines also
    // end a statement.
    lines.addLines (manifest);
    juce::String out;
    juce::StringArray statement;
    const auto presetSubject = "<" + pluginUri + ":preset";

    auto flush = [&]
    {
        // A statement is dropped when its first line begins with the preset subject prefix.
        if (! statement.isEmpty() && ! statement[0].startsWith (presetSubject))
            out << statement.joinIntoString ("\n") << "\n\n";
        statement.clear();
    };
    for (const auto& line : lines)
    {
        if (line.trim().isEmpty())
            flush();
        else
            statement.add (line);
    }
    // Flushes the last statement when the manifest does not end with a blank line.
    flush();

    for (const auto& p : presets)
    {
        // Each preset is listed again and points to presets.ttl, where its state lives.
        out << "<" << presetUri (pluginUri, p.label) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
            << "\trdfs:label " << turtleString (p.label) << " ;\n"
            << "\trdfs:seeAlso <presets.ttl> .\n\n";
    }
    // Leaves exactly one newline at the end in place of the trailing blank line.
    return out.trimEnd() + "\n";
}

} // namespace calderwyn::factory
