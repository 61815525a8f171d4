#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace calderwyn::render
{

/**
    Reads the state chunk a JUCE-made plug-in keeps in its "<plugin URI>#StateString" (or
    ":StateString") property from a saved lilv state: a folder holding state.ttl (as
    calderwyn-render --state-out writes it) or a .ttl file. The state must belong to
    `pluginUri`. Returns false with the reason in `error` when the file cannot be read, is
    not a state of that plug-in, or holds no chunk text.
*/
bool readStateFileChunk (const std::string& path, const std::string& pluginUri, std::vector<std::uint8_t>& chunk,
                         std::string& error);

/** True when `path` names a folder or a file whose text starts like Turtle (a lilv state),
    false for anything else (such as the raw bytes of a chunk). */
bool looksLikeStateFile (const std::string& path);

} // namespace calderwyn::render
