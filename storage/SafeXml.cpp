/*
 * Guards the framework's XML parser against text that would hang it or exhaust its stack.
 * parseXmlSafely strips a leading XML declaration, refuses any other processing instruction, and
 * runs the cheap nesting scan. Only then does it hand the text to juce::parseXML. The byte
 * overload first validates the bytes as UTF-8 and converts them.
 */
#include "storage/SafeXml.h"

#include "storage/Utf8.h"

#include <algorithm>
#include <cstring>

namespace calderwyn
{

bool isXmlNestingWithin (const juce::String& text, int maxDepth)
{
    // Works on the UTF-8 bytes: every character that matters here is ASCII.
    const char* p = text.toRawUTF8();
    const char* const end = p + text.getNumBytesAsUTF8();
    int depth = 0;

    // Moves p just past the next occurrence of marker, or to end when there is none, so an
    // unterminated comment or section ends the scan.
    auto skipPast = [&] (const char* marker)
    {
        const auto length = std::strlen (marker);
        for (; p + length <= end; ++p)
            if (std::memcmp (p, marker, length) == 0)
            {
                p += length;
                return;
            }
        p = end;
    };

    while (p < end)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        const auto rest = (size_t) (end - p);
        if (rest >= 4 && std::memcmp (p, "<!--", 4) == 0)
            skipPast ("-->");
        else if (rest >= 9 && std::memcmp (p, "<![CDATA[", 9) == 0)
            skipPast ("]]>");
        else if (rest >= 2 && (p[1] == '!' || p[1] == '?'))
            skipPast (">");
        else if (rest >= 2 && p[1] == '/')
        {
            // Clamped at zero because stray closing tags would otherwise push the count negative
            // and let deeper openings pass unnoticed.
            depth = std::max (0, depth - 1);
            skipPast (">");
        }
        else
        {
            // An opening tag: find its end outside quoted attribute values.
            char quote = 0;
            // The last non-whitespace character before '>' identifies a self-closing tag such as
            // "<a x='1' />", which adds no depth.
            char last = 0;
            for (++p; p < end; ++p)
            {
                if (quote != 0)
                {
                    if (*p == quote)
                        quote = 0;
                }
                else if (*p == '"' || *p == '\'')
                    quote = *p;
                else if (*p == '>')
                    break;
                if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
                    last = *p;
            }
            if (p < end)
                ++p;
            // With maxDepth 64, the 65th opening tag still open makes depth 65 and ends the scan
            // with false.
            if (last != '/' && ++depth > maxDepth)
                return false;
        }
    }
    return true;
}

std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text)
{
    auto body = text.trimStart();
    // Only a declaration at the very start is allowed; it is cut off so that the contains check
    // below sees the rest of the text alone.
    if (body.startsWith ("<?xml"))
    {
        const auto end = body.indexOf ("?>");
        if (end < 0)
            return nullptr;
        body = body.substring (end + 2);
    }

    if (body.contains ("<?"))
        return nullptr;

    if (! isXmlNestingWithin (body, maxXmlNesting))
        return nullptr;

    return juce::parseXML (body);
}

std::unique_ptr<juce::XmlElement> parseXmlSafely (const void* data, std::size_t size)
{
    juce::String text;
    if (! stringFromUtf8 (data, size, text))
        return nullptr;
    return parseXmlSafely (text);
}

} // namespace calderwyn
