#pragma once

#include <string>

namespace calderwyn::binarydata
{
/** The C++ name of a resource: every character other than a letter, a digit or "_" becomes
    "_" (so "My Icon.png" is My_Icon_png), and a leading digit gets a "_" in front ("3d.png"
    is _3d_png). */
inline std::string identifierFor (const std::string& fileName)
{
    std::string id;
    for (unsigned char c : fileName)
    {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        id += (letterOrDigit || c == '_') ? static_cast<char> (c) : '_';
    }
    if (id.empty() || (id[0] >= '0' && id[0] <= '9'))
        id = "_" + id;
    return id;
}
} // namespace calderwyn::binarydata
