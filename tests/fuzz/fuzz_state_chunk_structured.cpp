// The state chunk again, with a structure-aware mutator: inputs are mutated inside the value
// tree (parameter entries missing, repeated or holding NaN, infinities and huge numbers;
// slot documents with unknown module ids, deep nesting or bytes that are not UTF-8;
// properties and children added or removed) instead of byte by byte, so the fuzzer reaches
// the restore paths past the stream check. The replay build runs the corpus only.
#include "FuzzHost.h"
#include "storage/SafeXml.h"
#include "storage/StateStream.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
juce::ValueTree startingTree()
{
    juce::ValueTree tree ("ViduZuvodari2");
    for (const char* id : { "inVolume", "outVolume", "power" })
    {
        juce::ValueTree p ("PARAM");
        p.setProperty ("id", id, nullptr);
        p.setProperty ("value", std::strcmp (id, "power") == 0 ? 1.0 : 0.0, nullptr);
        tree.appendChild (p, nullptr);
    }
    tree.setProperty ("version", "1.0.1", nullptr);
    for (int i = 0; i < 8; ++i)
        tree.setProperty ("pedal" + juce::String (i), "", nullptr);
    tree.setProperty ("pedal0",
                      "<HPLP automationData=\"\" os=\"0\"><PARAM id=\"power\" value=\"1.0\"/>"
                      "<PARAM id=\"mix\" value=\"100.0\"/><PARAM id=\"level\" value=\"0.0\"/></HPLP>",
                      nullptr);
    tree.setProperty ("pedal3",
                      "<TestDelayGain automationData=\"gain;3\" os=\"0\"><PARAM id=\"gain\" value=\"-6.0\"/>"
                      "<PARAM id=\"qxvolume\" value=\"0.0\"/></TestDelayGain>",
                      nullptr);
    tree.setProperty ("presetName", "PRESETS", nullptr);
    return tree;
}

juce::var oddNumber (std::mt19937& rng)
{
    const juce::var values[] = { std::nan (""),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 1.0e308,
                                 -1.0e308,
                                 1.0e-310,
                                 juce::var ("nan"),
                                 juce::var ("inf"),
                                 juce::var ("-inf"),
                                 juce::var (""),
                                 juce::var ("1e999"),
                                 juce::var (2147483647),
                                 juce::var (-1) };
    return values[rng() % (sizeof (values) / sizeof (values[0]))];
}

/** Mutates the PARAM entries of a tree: odd values, entries removed or repeated. */
void mutateEntries (juce::ValueTree& tree, std::mt19937& rng)
{
    if (tree.getNumChildren() == 0)
        return;
    auto child = tree.getChild ((int) (rng() % (unsigned) tree.getNumChildren()));
    switch (rng() % 4)
    {
    case 0: child.setProperty ("value", oddNumber (rng), nullptr); break;
    case 1: tree.removeChild (child, nullptr); break;
    case 2: tree.appendChild (child.createCopy(), nullptr); break;
    default: child.removeProperty ("value", nullptr); break;
    }
}

/** The document as text, odd numbers written as the words a damaged file would hold (the
    framework's own text conversion of a NaN double is undefined). */
juce::String asText (juce::ValueTree doc)
{
    for (int i = 0; i < doc.getNumProperties(); ++i)
    {
        const auto name = doc.getPropertyName (i);
        const auto value = doc[name];
        if (value.isDouble() && ! std::isfinite ((double) value))
            doc.setProperty (name, std::isnan ((double) value) ? "nan" : ((double) value > 0 ? "inf" : "-inf"),
                             nullptr);
    }
    for (auto child : doc)
        asText (child);
    return doc.toXmlString();
}

juce::String mutateDocument (const juce::String& document, std::mt19937& rng)
{
    // The mutator's own reading goes through the safe reader too: a document it nested
    // deeply on an earlier round would overflow the framework parser's stack here.
    auto xml = calderwyn::parseXmlSafely (document);
    juce::ValueTree doc = xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree ("HPLP");
    switch (rng() % 5)
    {
    case 0: mutateEntries (doc, rng); break;
    case 1:
    {
        const char* ids[] = { "HPLP", "G-EQ", "VidedazirI", "RackCompressor", "NoSuchModule", "TestDelayGain", "" };
        juce::ValueTree other (ids[rng() % 6]);
        other.copyPropertiesAndChildrenFrom (doc, nullptr);
        doc = other;
        break;
    }
    case 2: doc.setProperty ("automationData", "power;" + juce::String ((int) (rng() % 40) - 10), nullptr); break;
    case 3: doc.setProperty ("os", oddNumber (rng), nullptr); break;
    default:
    {
        // Deep nesting, around the refused bound or far past it.
        const int depth = (rng() & 1) != 0 ? 60 + (int) (rng() % 10) : 20000;
        juce::String open, close;
        for (int i = 0; i < depth; ++i)
        {
            open << "<n>";
            close << "</n>";
        }
        return asText (doc).replace ("</", open + close + "</");
    }
    }
    return asText (doc);
}
} // namespace

extern "C" size_t LLVMFuzzerCustomMutator (uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    calderwyn::fuzz::Host::get(); // the framework is set up
    std::mt19937 rng (seed);
    auto tree = calderwyn::readValueTreeSafely (data, size);
    if (! tree.hasType ("ViduZuvodari2") || rng() % 16 == 0)
        tree = startingTree();

    bool corruptBytes = false;
    for (int n = 1 + (int) (rng() % 3); --n >= 0;)
    {
        switch (rng() % 6)
        {
        case 0: mutateEntries (tree, rng); break;
        case 1:
        case 2:
        {
            const auto key = "pedal" + juce::String ((int) (rng() % 8));
            tree.setProperty (key, mutateDocument (tree[key].toString(), rng), nullptr);
            break;
        }
        case 3: tree.setProperty ("notes", oddNumber (rng), nullptr); break;
        case 4:
            tree.removeProperty (
                tree.getPropertyName ((int) (rng() % (unsigned) juce::jmax (1, tree.getNumProperties()))), nullptr);
            break;
        default: corruptBytes = true; break;
        }
    }

    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    if (out.getDataSize() > maxSize)
        return size;
    auto* bytes = static_cast<uint8_t*> (const_cast<void*> (out.getData()));
    const auto written = out.getDataSize();
    if (corruptBytes && written > 0)
    {
        // Bytes that are not UTF-8 inside a stored string: a stray continuation byte or a
        // lead byte with its sequence cut short.
        const uint8_t bad[] = { 0x80, 0xc3, 0xf0, 0xe2, 0xff, 0xed };
        for (size_t i = rng() % written; i < written; ++i)
            if (bytes[i] == '<' || bytes[i] == '"')
            {
                bytes[i] = bad[rng() % sizeof (bad)];
                break;
            }
    }
    std::memcpy (data, bytes, written);
    return written;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    calderwyn::fuzz::Host::get().restoreRenderAndSave (data, size);
    return 0;
}
