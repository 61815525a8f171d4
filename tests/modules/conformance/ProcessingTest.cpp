// Every built module prepared and run at every supported rate, with every block size a host
// may send (1 to 4096, sizes that vary from block to block, and blocks longer than the
// prepared maximum), on one and two channels, and inside the rack with every routing. The
// output stays finite and the audio thread never allocates.
#include "ConformanceSupport.h"

#include "support/ProcessorFixture.h"

using namespace calderwyn::test;
using namespace calderwyn::test::conformance;

namespace
{
constexpr double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };

/** Fixed sizes first, then sizes drawn anew for every block. */
std::vector<int> blockSequence (std::uint32_t seed, int maximum, int randomBlocks)
{
    std::vector<int> sizes;
    for (const int n : { 1, 2, 3, 5, 16, 64, 127, 256, 441, 512, 1000, 2048, 4096 })
        if (n <= maximum)
            sizes.push_back (n);

    juce::Random random ((juce::int64) seed);
    for (int i = 0; i < randomBlocks; ++i)
        sizes.push_back (1 + random.nextInt (maximum));
    return sizes;
}

class ModuleProcessing : public ::testing::TestWithParam<std::string>
{
protected:
    /** Runs the sizes on `channels` channels of noise; returns false on the first failure. */
    void run (ModuleDriver& m, int channels, const std::vector<int>& sizes, const std::string& what)
    {
        int longest = 0;
        for (const int n : sizes)
            longest = std::max (longest, n);

        juce::AudioBuffer<float> buffer (2, longest);
        AllowDelayGrowth growth;
        std::uint32_t seed = 1;

        for (const int n : sizes)
        {
            fillNoise (buffer, seed++);
            std::size_t allocations = 0;
            {
                AllocationTrap trap;
                m.process (buffer, channels, 0, n);
                allocations = trap.count();
            }
            ASSERT_EQ (allocations, 0u) << what << ", block of " << n;
            ASSERT_EQ (firstNonFinite (buffer, channels, 0, n), -1) << what << ", block of " << n;
        }
        // Steady settings: no delay line grows.
        EXPECT_EQ (growth.growths, 0) << what;
    }
};
} // namespace

TEST_P (ModuleProcessing, EveryRateBlockSizeAndChannelCount)
{
    // One module for the whole run: preparing again at another rate is part of the contract.
    ModuleDriver m (GetParam());

    for (const double rate : rates)
    {
        m.prepare (rate, 4096);
        for (const int channels : { 2, 1 })
            run (m, channels, blockSequence ((std::uint32_t) rate, 4096, 12),
                 std::to_string ((int) rate) + " Hz, " + std::to_string (channels) + " channel(s)");
    }
}

TEST_P (ModuleProcessing, BlocksShorterAndLongerThanPrepared)
{
    // Hosts may send fewer samples than they announced, and some send more.
    ModuleDriver m (GetParam());

    for (const int prepared : { 1, 64, 500 })
    {
        m.prepare (44100.0, prepared);
        for (const int channels : { 2, 1 })
            run (m, channels, { prepared, 1, prepared * 3 + 1, 4096, std::max (1, prepared / 2), 1000 },
                 "prepared for " + std::to_string (prepared) + ", " + std::to_string (channels) + " channel(s)");
    }
}

//==============================================================================
namespace
{
class ModuleInRack : public ProcessorFixture,
                     public ::testing::WithParamInterface<std::string>
{
};

float mid (float l, float r)
{
    return (l + r) * 0.5f;
}
float side (float l, float r)
{
    return (r - l) * 0.5f;
}
} // namespace

TEST_P (ModuleInRack, EveryRoutingLeavesTheOtherSignalAlone)
{
    const auto& row = rowFor (GetParam());
    if (! mixesThroughSlotParameters (row))
        GTEST_SKIP() << "mixed by the slot in stereo only";

    prepare (48000.0, 4096);
    slot (0).setGear (GetParam(), nullptr, false);
    settle (0.3);

    auto* pm = slot (0).getParameterManager();
    ASSERT_NE (pm, nullptr);

    const auto sizes = blockSequence (5, 4096, 8);
    int longest = 0;
    for (const int n : sizes)
        longest = std::max (longest, n);

    for (int routing = 0; routing <= 4; ++routing)
    {
        setValue (*pm, "qxrouting", (float) routing);
        std::uint32_t seed = 100;

        for (const int n : sizes)
        {
            juce::AudioBuffer<float> buffer (channels(), n), input (2, n);
            buffer.clear();
            fillNoise (input, seed++, 0.25f);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input, ch, 0, n);

            run (buffer);
            ASSERT_EQ (firstNonFinite (buffer, 2, 0, n), -1) << "routing " << routing << ", block of " << n;

            const auto* inL = input.getReadPointer (0);
            const auto* inR = input.getReadPointer (1);
            const auto* outL = buffer.getReadPointer (0);
            const auto* outR = buffer.getReadPointer (1);

            for (int i = 0; i < n; ++i)
            {
                switch (routing)
                {
                case 1: ASSERT_EQ (outR[i], inR[i]) << "routing left, sample " << i; break;
                case 2: ASSERT_EQ (outL[i], inL[i]) << "routing right, sample " << i; break;
                case 3:
                    ASSERT_NEAR (side (outL[i], outR[i]), side (inL[i], inR[i]), 1.0e-6f)
                        << "routing mid, sample " << i;
                    break;
                case 4:
                    ASSERT_NEAR (mid (outL[i], outR[i]), mid (inL[i], inR[i]), 1.0e-6f) << "routing side, sample " << i;
                    break;
                default: break;
                }
            }
        }

        // The rack reports what the module reports.
        EXPECT_EQ (processor->getLatencySamples(), slot (0).getCurrent()->getLatency()) << "routing " << routing;
    }
}

CALDERWYN_FOR_EVERY_BUILT_MODULE (ModuleProcessing);
CALDERWYN_FOR_EVERY_BUILT_MODULE (ModuleInRack);
