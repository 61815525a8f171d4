/*
 * Checks and converts text bytes that come from outside. isValidUtf8 walks the bytes one sequence
 * at a time, choosing from the lead byte how many continuation bytes follow and which range the
 * first one may take. stringFromUtf8 drops a byte-order mark and builds a string only from bytes
 * that pass. loadTextFile feeds a whole file through stringFromUtf8.
 */
#include "storage/Utf8.h"

#include <cstdint>
#include <cstring>

namespace calderwyn
{

bool isValidUtf8 (const void* data, std::size_t size) noexcept
{
    if (size == 0)
        return true;
    if (data == nullptr)
        return false;

    const auto* p = static_cast<const std::uint8_t*> (data);
    std::size_t i = 0;
    while (i < size)
    {
        const auto lead = p[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        std::uint8_t low = 0x80, high = 0xbf; // allowed range of the first continuation byte
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead == 0xe0)
            extra = 2, low = 0xa0; // no overlong forms
        else if (lead == 0xed)
            extra = 2, high = 0x9f; // no surrogates
        else if (lead >= 0xe1 && lead <= 0xef)
            extra = 2;
        else if (lead == 0xf0)
            extra = 3, low = 0x90;
        else if (lead >= 0xf1 && lead <= 0xf3)
            extra = 3;
        else if (lead == 0xf4)
            extra = 3, high = 0x8f; // nothing above U+10FFFF
        else
            return false; // continuation byte, 0xc0, 0xc1 or 0xf5 and above

        // Comparing against the bytes left catches a sequence truncated at the end; since i <
        // size, size - i - 1 never wraps.
        if ((std::size_t) extra > size - i - 1)
            return false;
        // For example, E0 80 80, an overlong form of U+0000, fails here because low is 0xa0.
        if (p[i + 1] < low || p[i + 1] > high)
            return false;
        // The remaining continuation bytes only need the 10xxxxxx pattern.
        for (int k = 2; k <= extra; ++k)
            if ((p[i + (std::size_t) k] & 0xc0) != 0x80)
                return false;
        i += (std::size_t) extra + 1;
    }
    return true;
}

bool stringFromUtf8 (const void* data, std::size_t size, juce::String& result)
{
    // Cleared first, so every false return leaves result empty.
    result = {};
    if (size == 0)
        return true;
    if (data == nullptr)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    if (size >= 3 && std::memcmp (bytes, "\xef\xbb\xbf", 3) == 0)
    {
        bytes += 3;
        size -= 3;
    }

    // The int bound keeps the cast in the fromUTF8 call below from wrapping.
    if (std::memchr (bytes, 0, size) != nullptr || ! isValidUtf8 (bytes, size)
        || size > (std::size_t) std::numeric_limits<int>::max())
        return false;

    result = juce::String::fromUTF8 (bytes, (int) size);
    return true;
}

bool loadTextFile (const juce::File& file, juce::String& result)
{
    result = {};
    juce::MemoryBlock data;
    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        return false;
    return stringFromUtf8 (data.getData(), data.getSize(), result);
}

} // namespace calderwyn
