#pragma once

#include <string>
#include <vector>

/**
    Builds the state chunk of a rack from --rack entries, one per slot in order:
    "ID[:param=value[:param=value...]]", an empty entry or "None" being an empty slot
    (see calderwyn::render::parseRackSlot for taking an entry apart). The rack is built
    by the plug-in's own processor and state code, so the chunk holds exactly what the
    plug-in itself would save for that rack; it is restored like a --preset file.

    Returns the chunk bytes, or an empty string with the reason in `error` when an
    entry names a module outside the module table, a parameter the module does not
    have, a value outside a parameter's range, or more slots than the rack holds.
*/
std::string buildRackState (const std::vector<std::string>& slotEntries, std::string& error);

/** The same with the accepted module ids given explicitly (for tests with stand-in modules). */
std::string buildRackState (const std::vector<std::string>& slotEntries, const std::vector<std::string>& moduleIds,
                            std::string& error);

/** The ids of the module table, in table order. */
std::vector<std::string> rackModuleIds();
