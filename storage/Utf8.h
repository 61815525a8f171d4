#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace calderwyn
{

/**
    True when the bytes are well-formed UTF-8: no stray continuation bytes, no truncated
    or overlong sequences, no surrogates, nothing above U+10FFFF. The framework's string
    class walks its text assuming this and runs past the end of a malformed one, so no
    string is built from outside bytes before they pass this test.
*/
bool isValidUtf8 (const void* data, std::size_t size) noexcept;

/**
    Builds a string from text that came from outside (a file, a stored document). A
    leading byte-order mark is dropped. False, with `result` left empty, when the bytes
    are not valid UTF-8 or hold a zero byte.
*/
bool stringFromUtf8 (const void* data, std::size_t size, juce::String& result);

/** Reads a whole text file through stringFromUtf8; false when it cannot be read or is not valid text. */
bool loadTextFile (const juce::File& file, juce::String& result);

} // namespace calderwyn
