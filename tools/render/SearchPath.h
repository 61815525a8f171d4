#pragma once

#include <string>

namespace calderwyn::render
{

/**
    An LV2 search path (folders separated by ':') with every relative folder made
    absolute against `workingFolder`; lilv cannot load bundles from relative folders.
    Folders starting with '/', '~' or '$' and empty entries are kept as they are.
*/
std::string absoluteSearchPath (const std::string& path, const std::string& workingFolder);

} // namespace calderwyn::render
