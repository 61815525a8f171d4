// The state-chunk text must be exactly what a JUCE-made plug-in decodes, so it is
// checked against juce::MemoryBlock itself and against a bit-by-bit reading of the
// format, independent of the encoder's accumulator.
#include "render/ChunkText.h"
#include "render/BlockSizes.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstring>
#include <string>
#include <vector>

using calderwyn::render::decodeChunkText;
using calderwyn::render::encodeChunkText;

namespace
{
/** Character i carries bits 6i .. 6i+5 of the byte string, bit n being bit (n % 8)
    of byte n / 8, lowest first. */
std::string bitwiseReference (const std::vector<std::uint8_t>& bytes)
{
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto totalBits = bytes.size() * 8;
    std::string text = std::to_string (bytes.size()) + ".";

    for (std::size_t first = 0; first < totalBits; first += 6)
    {
        int value = 0;

        for (std::size_t j = 0; j < 6; ++j)
        {
            const auto n = first + j;

            if (n < totalBits)
                value |= ((bytes[n / 8] >> (n % 8)) & 1) << j;
        }

        text += alphabet[(std::size_t) value];
    }

    return text;
}

std::vector<std::uint8_t> randomBytes (std::size_t n, std::uint64_t seed)
{
    calderwyn::render::SeededRandom random (seed);
    std::vector<std::uint8_t> bytes (n);

    for (auto& b : bytes)
        b = (std::uint8_t) random.nextInRange (0, 255);

    return bytes;
}
} // namespace

TEST (ChunkText, HandWorkedExamples)
{
    struct Case
    {
        std::vector<std::uint8_t> bytes;
        std::string text;
    };

    // 0x41 = 01000001b: low six bits 000001 -> 'A', high two bits 01 -> 'A'.
    // 0xff: low six bits 63 -> '+', high two bits 3 -> 'C'.
    const Case cases[] = {
        { {}, "0." },
        { { 0x00 }, "1..." },
        { { 0x41 }, "1.AA" },
        { { 0xff }, "1.+C" },
        { { 0xff, 0xff, 0xff }, "3.++++" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (encodeChunkText (c.bytes), c.text);

        std::vector<std::uint8_t> decoded;
        ASSERT_TRUE (decodeChunkText (c.text, decoded)) << c.text;
        EXPECT_EQ (decoded, c.bytes) << c.text;
    }
}

TEST (ChunkText, MatchesJuceMemoryBlockAndTheBitwiseReading)
{
    for (std::size_t length = 0; length <= 70; ++length)
    {
        const auto bytes = randomBytes (length, 1000 + length);
        const auto text = encodeChunkText (bytes);

        EXPECT_EQ (text, bitwiseReference (bytes)) << "length " << length;

        const juce::MemoryBlock block (bytes.data(), bytes.size());
        EXPECT_EQ (text, block.toBase64Encoding().toStdString()) << "length " << length;

        // What the plug-in does with the text a host hands it.
        juce::MemoryBlock decodedByJuce;
        ASSERT_TRUE (decodedByJuce.fromBase64Encoding (juce::String (text)));
        ASSERT_EQ (decodedByJuce.getSize(), bytes.size());
        EXPECT_EQ (0, std::memcmp (decodedByJuce.getData(), bytes.data(), bytes.size()));
    }
}

TEST (ChunkText, DecodesWhatJuceWrites)
{
    const auto bytes = randomBytes (4099, 7);
    const juce::MemoryBlock block (bytes.data(), bytes.size());

    std::vector<std::uint8_t> decoded;
    ASSERT_TRUE (decodeChunkText (block.toBase64Encoding().toStdString(), decoded));
    EXPECT_EQ (decoded, bytes);
}

TEST (ChunkText, RejectsMalformedText)
{
    const char* bad[] = {
        "",      // nothing
        "AA",    // no count
        ".AA",   // empty count
        "-1.AA", // not a count
        "1.A",   // too few characters for one byte
        "1.AAA", // too many
        "1.A!",  // outside the alphabet
        "2.AA",  // count does not match
        "1 .AA", // blank inside the count
    };

    for (const char* text : bad)
    {
        std::vector<std::uint8_t> decoded { 1, 2, 3 };
        EXPECT_FALSE (decodeChunkText (text, decoded)) << '"' << text << '"';
        EXPECT_TRUE (decoded.empty()) << '"' << text << '"';
    }
}
