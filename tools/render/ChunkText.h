#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace calderwyn::render
{

/**
    The text form in which JUCE-made LV2 plug-ins keep their state chunk: the chunk
    is stored as one atom:String property holding "<byte count>.<characters>", where
    the characters carry the bytes six bits at a time, least significant bits first,
    drawn from the alphabet ".A-Za-z0-9+". It is not RFC 4648 base64 (no padding, a
    different alphabet and bit order), so a host that wants the plug-in to read its
    bytes back must write exactly this form.
*/
std::string encodeChunkText (const std::vector<std::uint8_t>& bytes);

/**
    Decodes text made by encodeChunkText. Strict: returns false (and leaves `bytes`
    empty) when the count prefix is missing or not a number, a character is outside
    the alphabet, or the number of characters does not match the count.
*/
bool decodeChunkText (const std::string& text, std::vector<std::uint8_t>& bytes);

} // namespace calderwyn::render
