// A one-channel block (the rack's left, right, mid or side routing) runs only the left filters
// of an equaliser: the right ones keep their state, so a later stereo block's right channel
// comes out as from a module that never saw the one-channel block.
#include "ModuleTestSupport.h"

#include "support/AudioHelpers.h"

using namespace calderwyn::test::modules;

namespace
{
std::vector<std::vector<float>> stereoNoise (size_t length, std::uint32_t seed)
{
    juce::AudioBuffer<float> noise (2, (int) length);
    calderwyn::test::fillNoise (noise, seed, 0.5f);
    return { { noise.getReadPointer (0), noise.getReadPointer (0) + length },
             { noise.getReadPointer (1), noise.getReadPointer (1) + length } };
}
} // namespace

TEST (OneChannelBlocks, RunOnlyTheLeftFilters)
{
    struct Case
    {
        const char* id;
        std::vector<std::pair<const char*, float>> settings;
    };

    const Case cases[] = {
        { "G-EQ", { { "63", 9.0f }, { "1k", -6.0f }, { "8k", 4.0f }, { "q", 0.0f } } },
        { "VidedazirI", { { "b2gain", 8.0f }, { "lsgain", -6.0f }, { "hsgain", 5.0f } } },
        { "HPLP", { { "hphz", 400.0f }, { "lphz", 3000.0f } } },
    };

    for (const auto& c : cases)
    {
        Module mono (c.id, 48000.0), fresh (c.id, 48000.0);
        for (auto* m : { &mono, &fresh })
            for (const auto& [id, value] : c.settings)
                m->set (id, value);

        const auto left = mono.processMono (stereoNoise (1200, 30)[0], 100);
        EXPECT_NE (left, stereoNoise (1200, 30)[0]) << c.id << ": the left channel was filtered";

        auto a = stereoNoise (2400, 31), b = a;
        mono.process (a);
        fresh.process (b);
        EXPECT_EQ (a[1], b[1]) << c.id;
        EXPECT_NE (a[0], b[0]) << c.id;
    }
}
