/*
 * Hands out URIDs 1, 2, 3… in order of first mapping, keeping each URI in a map for lookup and in
 * a deque indexed by URID minus 1 for unmap, both under one mutex.
 */
#include "render/UridMap.h"

namespace calderwyn::render
{

UridMap::UridMap()
{
    // The C callbacks get the object back from handle, so the object must stay at one address;
    // copying is deleted for this reason.
    mapData.handle = this;
    mapData.map = [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
    { return static_cast<UridMap*> (handle)->map (uri); };

    unmapData.handle = this;
    unmapData.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) -> const char*
    { return static_cast<UridMap*> (handle)->unmap (urid); };
}

LV2_URID UridMap::map (const char* uri)
{
    if (uri == nullptr)
        return 0;

    const std::lock_guard<std::mutex> guard (lock);
    // The candidate id is uris.size() + 1; a URI seen before keeps its old id and nothing is
    // added.
    const auto [it, inserted] = ids.try_emplace (uri, static_cast<LV2_URID> (uris.size() + 1));

    if (inserted)
        uris.emplace_back (uri);

    return it->second;
}

const char* UridMap::unmap (LV2_URID urid) const
{
    const std::lock_guard<std::mutex> guard (lock);

    if (urid == 0 || urid > uris.size())
        return nullptr;

    return uris[urid - 1].c_str();
}

} // namespace calderwyn::render
