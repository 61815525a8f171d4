/*
 * Renders lilv nodes, numbers and type URIs as the short text the host prints.
 */
#include "render/HostSupport.h"

#include <cstdio>

namespace calderwyn::render
{

std::string nodeText (const LilvNode* node)
{
    if (node == nullptr)
        return {};

    if (lilv_node_is_uri (node))
        return lilv_node_as_uri (node);

    if (const char* s = lilv_node_as_string (node))
        return s;

    return {};
}

std::string formatNumber (double v)
{
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%g", v);
    return buffer;
}

std::string shortType (const std::string& typeUri)
{
    // Keeps what follows the last '#' or '/', so a URI ending "#Float" gives "Float"; text with
    // neither comes back whole.
    const auto cut = typeUri.find_last_of ("#/");
    return cut == std::string::npos ? typeUri : typeUri.substr (cut + 1);
}

} // namespace calderwyn::render
