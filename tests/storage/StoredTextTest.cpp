// Text from outside (stored documents, preset files, the host's state string) is checked
// before the framework builds strings from it or parses it.
#include "storage/SafeXml.h"
#include "storage/StateStream.h"
#include "storage/StateText.h"
#include "storage/Utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

using namespace calderwyn;

TEST (StoredText, Utf8IsCheckedByteByByte)
{
    struct Case
    {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        { "", true },
        { "plain ascii <PARAM id=\"x\"/>", true },
        { "G\xc3\xa4rtner \xe2\x82\xac \xf0\x9f\x8e\xb8", true }, // 2, 3 and 4 byte forms
        { "\xef\xbf\xbf", true },                                 // U+FFFF
        { "\xf4\x8f\xbf\xbf", true },                             // U+10FFFF
        { "a\x80z", false },                                      // stray continuation byte
        { "abc\xc3", false },                                     // truncated two-byte form
        { "abc\xf0", false },                                     // truncated four-byte form
        { "\xe2\x82", false },                                    // truncated three-byte form
        { "\xf0\x9f\x8e", false },
        { "\xc0\xaf", false },         // overlong '/'
        { "\xe0\x80\xaf", false },     // overlong three-byte form
        { "\xf0\x80\x80\xaf", false }, // overlong four-byte form
        { "\xed\xa0\x80", false },     // surrogate
        { "\xf4\x90\x80\x80", false }, // above U+10FFFF
        { "\xf5\x80\x80\x80", false },
        { "\xff", false },
        { "\xc3(", false }, // lead byte without its continuation
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (isValidUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << testing::PrintToString (c.bytes);
        juce::String text;
        EXPECT_EQ (stringFromUtf8 (c.bytes.data(), c.bytes.size(), text), c.valid);
        if (c.valid)
        {
            EXPECT_EQ (std::string (text.toRawUTF8()), c.bytes);
        }
        else
        {
            EXPECT_TRUE (text.isEmpty());
        }
    }

    // A byte-order mark is dropped; a zero byte inside the text is refused.
    juce::String text;
    EXPECT_TRUE (stringFromUtf8 ("\xef\xbb\xbf<a/>", 7, text));
    EXPECT_EQ (text, "<a/>");
    EXPECT_FALSE (stringFromUtf8 ("<a/>\0<b/>", 9, text));
}

TEST (StoredText, XmlNestedDeeperThanTheBoundIsRefusedBeforeParsing)
{
    auto nested = [] (int depth, const std::string& open = "<e>", const std::string& close = "</e>")
    {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += open;
        for (int i = 0; i < depth; ++i)
            s += close;
        return juce::String (s);
    };

    EXPECT_NE (parseXmlSafely (nested (maxXmlNesting)), nullptr);
    EXPECT_EQ (parseXmlSafely (nested (maxXmlNesting + 1)), nullptr);
    EXPECT_EQ (parseXmlSafely (nested (30000)), nullptr); // used to overflow the stack

    // Siblings, empty elements, comments, CDATA and quoted '>' or "/>" do not count as depth.
    std::string wide = "<r>";
    for (int i = 0; i < 1000; ++i)
        wide += "<PARAM id=\"a>b\" value='c/>'/><x></x><!-- <y> --><![CDATA[<z>]]>";
    wide += "</r>";
    EXPECT_TRUE (isXmlNestingWithin (wide, 2));
    EXPECT_NE (parseXmlSafely (juce::String (wide)), nullptr);
    EXPECT_FALSE (isXmlNestingWithin (nested (3), 2));

    // A real module document passes; the same with a declaration too.
    const juce::String document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HPLP automationData=\"\" os=\"0\">\n"
                                  "  <PARAM id=\"power\" value=\"1.0\"/>\n</HPLP>\n";
    EXPECT_NE (parseXmlSafely (document), nullptr);

    // Bytes: invalid UTF-8 is refused before a string exists.
    const std::string bad = "<HPLP automationData=\"\x80\"/>";
    EXPECT_EQ (parseXmlSafely (bad.data(), bad.size()), nullptr);
    const std::string good = "<HPLP automationData=\"\xc3\xa4\"/>";
    EXPECT_NE (parseXmlSafely (good.data(), good.size()), nullptr);
}

TEST (StoredText, StateStringLengthPrefixMustFitTheText)
{
    const auto encoded = [] (int bytes)
    {
        juce::MemoryBlock block ((size_t) bytes);
        for (int i = 0; i < bytes; ++i)
            static_cast<char*> (block.getData())[i] = (char) (i * 37);
        return block.toBase64Encoding().toStdString();
    };

    struct Case
    {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        { encoded (0), true },
        { encoded (1), true },
        { encoded (100), true },
        { encoded (4097), true },
        { "-1.", false },
        { "-1.AAAA", false },
        { "2147483647.", false },
        { "2147483648.AAAA", false },
        { "99999999999.A", false },
        { "4.AAAAA", false }, // five characters carry only 30 bits
        { "4.AAAAAA", true },
        { ".AAAA", false }, // no count
        { "12", false },    // no dot
        { "", false },
        { "3.AA A", false }, // outside the alphabet
        { "3.AA\xc3\xa4", false },
        { "+3.AAAA", false },
    };

    for (const auto& c : cases)
    {
        std::size_t length = 0;
        // As hosts hand it over: with the terminating zero counted in the size.
        EXPECT_EQ (isWellFormedStateText (c.text.c_str(), c.text.size() + 1, length), c.accepted) << c.text;
        if (c.accepted)
        {
            EXPECT_EQ (length, c.text.size());
        }
    }

    // Accepted text decodes to exactly what was encoded.
    const auto text = encoded (333);
    std::size_t length = 0;
    ASSERT_TRUE (isWellFormedStateText (text.data(), text.size(), length));
    juce::MemoryBlock decoded;
    ASSERT_TRUE (decoded.fromBase64Encoding (juce::String (text.substr (0, length))));
    EXPECT_EQ (decoded.getSize(), 333u);
}

TEST (StoredText, StreamValuesThatAreNotUtf8ReadAsEmptyAndBadNamesRefuseTheTree)
{
    auto streamWith = [] (const juce::String& pedal)
    {
        juce::ValueTree tree ("ViduZuvodari2");
        tree.setProperty ("pedal0", pedal, nullptr);
        tree.setProperty ("pedal1", "<HPLP/>", nullptr);
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    };

    // Patch the marker bytes of pedal0's value with a stray byte and a truncated sequence.
    for (const unsigned char bad : { 0x80, 0xc3, 0xf0 })
    {
        auto block = streamWith ("<AAAA/>");
        auto* bytes = static_cast<unsigned char*> (block.getData());
        for (size_t i = 0; i + 4 < block.getSize(); ++i)
            if (std::memcmp (bytes + i, "AAAA", 4) == 0)
                bytes[i + 3] = bad;

        EXPECT_FALSE (isCompleteValueTreeStream (block.getData(), block.getSize()));
        const auto tree = readValueTreeSafely (block.getData(), block.getSize());
        ASSERT_TRUE (tree.isValid()) << (int) bad;
        EXPECT_TRUE (tree.hasProperty ("pedal0"));
        EXPECT_EQ (tree["pedal0"].toString(), "");
        EXPECT_EQ (tree["pedal1"].toString(), "<HPLP/>"); // the rest is read
    }

    // A property name that is not UTF-8 refuses the whole tree.
    auto block = streamWith ("<HPLP/>");
    auto* bytes = static_cast<char*> (block.getData());
    for (size_t i = 0; i + 6 < block.getSize(); ++i)
        if (std::memcmp (bytes + i, "pedal1", 6) == 0)
            bytes[i + 2] = (char) 0x80;
    EXPECT_FALSE (readValueTreeSafely (block.getData(), block.getSize()).isValid());
}

TEST (StoredText, StreamDoublesThatAreNotFiniteReadAsEmptyAndFiniteOnesStay)
{
    // The framework's text conversion of a NaN double is undefined behaviour, so such a value
    // must never reach it: it reads as an empty string, which a parameter takes as missing.
    const double nonFinite[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity() };
    for (const double bad : nonFinite)
    {
        juce::ValueTree tree ("ViduZuvodari2");
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", "inVolume", nullptr);
        param.setProperty ("value", bad, nullptr);
        tree.appendChild (param, nullptr);
        tree.setProperty ("presetName", bad, nullptr);
        tree.setProperty ("list", juce::Array<juce::var> { 1.5, bad }, nullptr);
        tree.setProperty ("kept", -2.25, nullptr);
        juce::MemoryOutputStream out;
        tree.writeToStream (out);

        EXPECT_FALSE (isCompleteValueTreeStream (out.getData(), out.getDataSize()));
        const auto read = readValueTreeSafely (out.getData(), out.getDataSize());
        ASSERT_TRUE (read.isValid());
        EXPECT_TRUE (read.getChild (0)["value"].isString());
        EXPECT_EQ (read.getChild (0)["value"].toString(), "");
        EXPECT_EQ (read["presetName"].toString(), "");
        ASSERT_TRUE (read["list"].isArray());
        EXPECT_EQ ((double) read["list"][0], 1.5);
        EXPECT_EQ (read["list"][1].toString(), "");
        EXPECT_EQ ((double) read["kept"], -2.25);
    }
}
