#pragma once

#include <lv2/urid/urid.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace calderwyn::render
{

/**
    The host's URI ↔ URID table, offered to plug-ins as urid:map and urid:unmap.
    URIDs start at 1 and are handed out in order of first use; 0 is never a valid URID.
    Safe to call from any thread (a plug-in may map from its own threads).
*/
class UridMap
{
public:
    UridMap();

    UridMap (const UridMap&) = delete;
    UridMap& operator= (const UridMap&) = delete;

    LV2_URID map (const char* uri);

    /** The URI of `urid`, or nullptr when it was never handed out. */
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map* mapFeature() noexcept { return &mapData; }
    LV2_URID_Unmap* unmapFeature() noexcept { return &unmapData; }

private:
    mutable std::mutex lock;
    std::unordered_map<std::string, LV2_URID> ids;
    std::deque<std::string> uris; // a deque keeps the returned c_str() pointers stable
    LV2_URID_Map mapData {};
    LV2_URID_Unmap unmapData {};
};

} // namespace calderwyn::render
