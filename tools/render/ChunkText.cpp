/*
 * Converts bytes to and from text made of a decimal byte count, a dot, and one alphabet character
 * for each six bits, lowest bits first. Encoding and decoding use charsFor for the character
 * count, and decoding rejects any text whose digits, characters or length do not fit that form.
 */
#include "render/ChunkText.h"

#include <limits>

namespace calderwyn::render
{

namespace
{
    constexpr char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

    // Inverse of the alphabet: gives a character's position there, e.g. 'a' gives 27 and '+' gives
    // 63, or -1 for any character outside it.
    int valueOf (char c) noexcept
    {
        if (c == '.')
            return 0;
        if (c >= 'A' && c <= 'Z')
            return 1 + (c - 'A');
        if (c >= 'a' && c <= 'z')
            return 27 + (c - 'a');
        if (c >= '0' && c <= '9')
            return 53 + (c - '0');
        if (c == '+')
            return 63;
        return -1;
    }

    std::size_t charsFor (std::size_t numBytes) noexcept
    {
        // Rounds up to whole characters: 1 byte needs (8 + 5) / 6 = 2 characters, 3 bytes need 4,
        // and 0 bytes need none.
        return (numBytes * 8 + 5) / 6;
    }
} // namespace

std::string encodeChunkText (const std::vector<std::uint8_t>& bytes)
{
    std::string text = std::to_string (bytes.size());
    text += '.';

    const auto numChars = charsFor (bytes.size());
    text.reserve (text.size() + numChars);

    // Bits are numbered from the least significant bit of byte 0 upwards; character i
    // carries bits 6i .. 6i+5 with the lowest bit first.
    std::uint32_t accumulator = 0;
    int bitsHeld = 0;
    std::size_t next = 0;

    for (std::size_t i = 0; i < numChars; ++i)
    {
        while (bitsHeld < 6 && next < bytes.size())
        {
            accumulator |= static_cast<std::uint32_t> (bytes[next++]) << bitsHeld;
            bitsHeld += 8;
        }

        // The last character may carry fewer than six real bits, and its upper bits are zero.
        // Example: the single byte 0x01 encodes as "1.A.".
        text += alphabet[accumulator & 0x3f];
        accumulator >>= 6;
        bitsHeld = bitsHeld >= 6 ? bitsHeld - 6 : 0;
    }

    return text;
}

bool decodeChunkText (const std::string& text, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();

    const auto dot = text.find ('.');

    // The first dot ends the count because only digits come before it, so later '.' characters are
    // data. At most 18 digits keeps count below 10^18, so count * 10 cannot overflow.
    if (dot == std::string::npos || dot == 0 || dot > 18)
        return false;

    std::uint64_t count = 0;

    for (std::size_t i = 0; i < dot; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return false;

        count = count * 10 + static_cast<std::uint64_t> (text[i] - '0');
    }

    // Keeps numBytes * 8 inside charsFor from overflowing size_t.
    if (count > static_cast<std::uint64_t> (std::numeric_limits<std::size_t>::max() / 8))
        return false;

    const auto numChars = text.size() - dot - 1;

    if (numChars != charsFor (static_cast<std::size_t> (count)))
        return false;

    std::vector<std::uint8_t> result;
    result.reserve (static_cast<std::size_t> (count));

    std::uint32_t accumulator = 0;
    int bitsHeld = 0;

    for (std::size_t i = dot + 1; i < text.size(); ++i)
    {
        const auto v = valueOf (text[i]);

        if (v < 0)
            return false;

        accumulator |= static_cast<std::uint32_t> (v) << bitsHeld;
        bitsHeld += 6;

        // Output stops at count bytes, so the leftover bits of the last character are dropped.
        while (bitsHeld >= 8 && result.size() < count)
        {
            result.push_back (static_cast<std::uint8_t> (accumulator & 0xff));
            accumulator >>= 8;
            bitsHeld -= 8;
        }
    }

    if (result.size() != count)
        return false;

    bytes = std::move (result);
    return true;
}

} // namespace calderwyn::render
