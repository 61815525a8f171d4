/*
 * Builds the table that says which file channel feeds each plug-in input port, and refuses a file
 * with no channels or with more channels than there are ports.
 */
#include "render/ChannelMap.h"

namespace calderwyn::render
{

std::vector<int> mapChannels (int fileChannels, int ports, bool duplicateMono, std::string& error)
{
    error.clear();

    if (fileChannels <= 0)
    {
        error = "the file has no audio channels";
        return {};
    }

    if (fileChannels > ports)
    {
        error = "the file has " + std::to_string (fileChannels) + " channel" + (fileChannels == 1 ? "" : "s")
            + " but the plug-in has " + std::to_string (ports) + " input" + (ports == 1 ? "" : "s") + " to feed";
        return {};
    }

    std::vector<int> map ((std::size_t) ports, -1);

    // With one file channel, three ports and duplicateMono set, the map is {0, 0, 0}; with
    // duplicateMono clear it is {0, -1, -1}.
    for (int k = 0; k < ports; ++k)
    {
        if (k < fileChannels)
            map[(std::size_t) k] = k;
        else if (fileChannels == 1 && duplicateMono)
            map[(std::size_t) k] = 0;
    }

    return map;
}

} // namespace calderwyn::render
