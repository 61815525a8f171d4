#pragma once

// What the Host's files share: lilv node ownership and text, and the number and type
// names the host prints. Not part of the host's interface.

#include <lilv/lilv.h>

#include <string>

namespace calderwyn::render
{

/** The text of a lilv node: the URI of a URI node, the string of any other, empty for none. */
std::string nodeText (const LilvNode* node);

/** Takes ownership of a node returned by lilv and frees it. */
struct OwnedNode
{
    explicit OwnedNode (LilvNode* n)
        : node (n)
    {
    }
    ~OwnedNode() { lilv_node_free (node); }
    OwnedNode (const OwnedNode&) = delete;
    OwnedNode& operator= (const OwnedNode&) = delete;

    LilvNode* node;
};

/** A number as the host prints it ("%g"). */
std::string formatNumber (double v);

/** The last part of a type URI ("Float" for atom:Float). */
std::string shortType (const std::string& typeUri);

} // namespace calderwyn::render
