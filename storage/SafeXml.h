#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace calderwyn
{

/** Deepest element nesting accepted in XML from outside; real documents use two levels. */
constexpr int maxXmlNesting = 64;

/**
    Parses XML that came from outside (module presets, the slots of a stored rack).

    Two things are refused before the framework's parser sees the text:
    - any processing instruction other than the leading XML declaration: the parser loops
      forever on one that follows whitespace inside an element (for example "<a> <?x?>y</a>");
    - elements nested deeper than maxXmlNesting: the parser recurses once per level and a
      few tens of thousands of levels overflow the stack.
    Returns null for anything that is not a well-formed document.
*/
std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text);

/** The same for raw bytes: they must be valid UTF-8 (see Utf8.h) before any string is built. */
std::unique_ptr<juce::XmlElement> parseXmlSafely (const void* data, std::size_t size);

/**
    True when no element in the text is nested deeper than maxDepth. A cheap scan that
    skips comments, CDATA sections, declarations and quoted attribute values; it may
    over-count in malformed text, which the parser would refuse anyway.
*/
bool isXmlNestingWithin (const juce::String& text, int maxDepth);

} // namespace calderwyn
