#pragma once

#include <string>
#include <vector>

namespace calderwyn::render
{

/** Something `--set NAME=VALUE` can address: a patch:writable property of the plug-in
    or one of its control input ports. */
struct ParameterTarget
{
    enum class Kind
    {
        property,
        controlPort
    };

    Kind kind = Kind::property;
    std::string uri;   ///< the property's URI (properties only)
    std::string id;    ///< the property's URI fragment, or the port's symbol
    std::string label; ///< rdfs:label of the property, or the port's name
};

/**
    The identifier part of a property URI. A URI that extends the plug-in URI by one
    separator ('#', ':' or '/') gives what follows it ("<plugin>#inVolume" and
    "<plugin>:inVolume" both give "inVolume"); any other URI gives what follows its
    last '#', or failing that its last '/' or ':'.
*/
std::string propertyId (const std::string& propertyUri, const std::string& pluginUri);

struct ParameterMatch
{
    int index = -1;    ///< into the target list, -1 when there is no single match
    std::string error; ///< why there is no match, for the user
};

/**
    Finds the target a name addresses. Looks in this order and stops at the first tier
    with a match: property id, control port symbol, property label, control port name
    (all exact), then the same four ignoring letter case. Two or more matches within
    the deciding tier are an error that names them.
*/
ParameterMatch findParameter (const std::vector<ParameterTarget>& targets, const std::string& name);

} // namespace calderwyn::render
