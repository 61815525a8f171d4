#pragma once

#include <string>
#include <vector>

namespace calderwyn::render
{

/**
    Which channel of a file feeds each of a group of plug-in input ports: element k is
    the file channel for port k, or -1 for silence.

    Main inputs: channel k feeds port k; ports past the file's channels get silence,
    except that a mono file feeds every port when `duplicateMono` is set.
    Side-chain inputs use the same rule with `duplicateMono` always set.

    Returns an empty vector and sets `error` when the file has more channels than there
    are ports (nothing would receive them) or has no channels at all.
*/
std::vector<int> mapChannels (int fileChannels, int ports, bool duplicateMono, std::string& error);

} // namespace calderwyn::render
