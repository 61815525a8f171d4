#include "storage/SafeXml.h"

namespace calderwyn
{

std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text)
{
    auto body = text.trimStart();
    if (body.startsWith ("<?xml"))
    {
        const auto end = body.indexOf ("?>");
        if (end < 0)
            return nullptr;
        body = body.substring (end + 2);
    }

    if (body.contains ("<?"))
        return nullptr;

    return juce::parseXML (body);
}

} // namespace calderwyn
