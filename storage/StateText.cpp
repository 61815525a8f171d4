/*
 * Validates the text form of a stored state chunk without decoding it. It measures the text up to
 * a zero byte or size and reads the decimal byte count before the dot. It then checks that count
 * against what the characters after the dot can carry.
 */
#include "storage/StateText.h"

#include <climits>
#include <cstdint>

namespace calderwyn
{

namespace
{
    bool isStateCharacter (char c) noexcept
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+';
    }
} // namespace

bool isWellFormedStateText (const char* text, std::size_t size, std::size_t& length) noexcept
{
    length = 0;
    if (text == nullptr)
        return false;

    std::size_t end = 0;
    while (end < size && text[end] != 0)
        ++end;

    std::size_t pos = 0;
    std::uint64_t count = 0;
    while (pos < end && text[pos] >= '0' && text[pos] <= '9')
    {
        // An eleventh digit is refused before count can grow any further.
        if (pos >= 10)
            return false;
        count = count * 10 + (std::uint64_t) (text[pos] - '0');
        ++pos;
    }
    if (pos == 0 || pos >= end || text[pos] != '.' || count > (std::uint64_t) INT_MAX)
        return false;

    const auto characters = end - pos - 1;
    // Each character carries six bits. For example, 4 characters give 24 bits, so a count of 3
    // bytes passes and a count of 4 fails.
    if (count * 8 > (std::uint64_t) characters * 6)
        return false;

    for (auto i = pos + 1; i < end; ++i)
        if (! isStateCharacter (text[i]))
            return false;

    length = end;
    return true;
}

} // namespace calderwyn
