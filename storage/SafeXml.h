#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace calderwyn
{

/**
    Parses XML that came from outside (module presets, the slots of a stored rack).

    The framework's parser loops forever on a processing instruction that follows
    whitespace inside an element (for example "<a> <?x?>y</a>"), so any processing
    instruction other than the leading XML declaration is refused before parsing.
    Returns null for anything that is not a well-formed document.
*/
std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text);

} // namespace calderwyn
