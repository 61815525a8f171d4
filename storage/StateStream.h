#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace calderwyn
{

/**
    Checks that `data` holds one complete tree in the framework's binary value-tree
    format, walking it exactly as the framework's reader would, without building
    anything. Truncated or corrupted data (counts or sizes that run past the end,
    negative counts, nesting deeper than any real state) is refused, so the reader
    is never asked to make sense of it. Names and string values must be valid UTF-8.
    Bytes after the tree are allowed.
*/
bool isCompleteValueTreeStream (const void* data, std::size_t size) noexcept;

/**
    Reads a tree from stored bytes; an invalid tree when the bytes are not a complete tree
    or a type or property name is not valid UTF-8. A string value that is not valid UTF-8
    reads as an empty string (so a damaged slot document is an empty slot).
*/
juce::ValueTree readValueTreeSafely (const void* data, std::size_t size);

} // namespace calderwyn
