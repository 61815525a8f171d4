#pragma once

// Plain C++ on purpose: the LV2 entry points include this before the framework's client.
#include <cstddef>

namespace calderwyn
{

/**
    Checks the host's text of the LV2 state property before anything is decoded from it.
    The framework writes the chunk as "<byte count>.<characters>", six bits per character
    from the alphabet ".A-Za-z0-9+", and its decoder allocates whatever the count says.

    The text ends at the first zero byte or after `size` bytes. It is accepted when the
    count is one to ten decimal digits, at most INT_MAX and at most what the characters
    that follow can carry, and every following character is from the alphabet. On success
    `length` is the text's length without any terminator.
*/
bool isWellFormedStateText (const char* text, std::size_t size, std::size_t& length) noexcept;

} // namespace calderwyn
