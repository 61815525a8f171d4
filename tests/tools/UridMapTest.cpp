/*
 * Tests UridMap: mapping URIs to LV2 ids and back through the LV2 map and unmap feature structs,
 * and through its own map and unmap calls. The tests also check that text returned by unmap keeps
 * its address as the table grows, and that threads mapping the same URIs together get the same
 * ids.
 */
#include "render/UridMap.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using calderwyn::render::UridMap;

TEST (UridMap, MapsEachUriToOneNonZeroIdAndBack)
{
    UridMap urids;
    auto* map = urids.mapFeature();
    auto* unmap = urids.unmapFeature();

    const auto a = map->map (map->handle, "http://lv2plug.in/ns/ext/atom#Float");
    const auto b = map->map (map->handle, "urn:zentrivo:calderwyn#inVolume");

    EXPECT_NE (a, 0u);
    EXPECT_NE (b, 0u);
    EXPECT_NE (a, b);
    EXPECT_EQ (map->map (map->handle, "http://lv2plug.in/ns/ext/atom#Float"), a);
    EXPECT_STREQ (unmap->unmap (unmap->handle, a), "http://lv2plug.in/ns/ext/atom#Float");
    EXPECT_STREQ (unmap->unmap (unmap->handle, b), "urn:zentrivo:calderwyn#inVolume");

    // Id 0 and an id never handed out both unmap to null, and a null URI maps to 0.
    EXPECT_EQ (unmap->unmap (unmap->handle, 0), nullptr);
    EXPECT_EQ (unmap->unmap (unmap->handle, 1000), nullptr);
    EXPECT_EQ (map->map (map->handle, nullptr), 0u);
}

TEST (UridMap, UnmappedTextStaysValidAsTheTableGrows)
{
    UridMap urids;
    const auto first = urids.map ("urn:first");
    const char* text = urids.unmap (first);

    for (int i = 0; i < 20000; ++i)
        urids.map (("urn:grow:" + std::to_string (i)).c_str());

    // Compares pointers, not text, so the 20000 added entries must not move the stored string.
    EXPECT_EQ (urids.unmap (first), text);
    EXPECT_STREQ (text, "urn:first");
}

TEST (UridMap, ThreadsMappingTogetherAgreeOnIds)
{
    UridMap urids;
    constexpr int count = 2000;
    std::vector<std::vector<LV2_URID>> seen (4, std::vector<LV2_URID> (count));
    std::vector<std::thread> threads;

    // Four threads map the same 2000 URIs in the same order at once; every thread must see
    // identical ids.
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back (
            [&, t]
            {
                for (int i = 0; i < count; ++i)
                    seen[t][(std::size_t) i] = urids.map (("urn:shared:" + std::to_string (i)).c_str());
            });

    for (auto& thread : threads)
        thread.join();

    for (std::size_t t = 1; t < seen.size(); ++t)
        EXPECT_EQ (seen[t], seen[0]);

    // Each shared id unmaps back to the URI it was made from.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ (std::string (urids.unmap (seen[0][(std::size_t) i])), "urn:shared:" + std::to_string (i));
}
