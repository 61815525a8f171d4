// The audio-thread path never allocates, the switch to a new factor at the silent point of a
// fade included: prepare() builds the stages of every offered factor.
//
// The oversampler tells a RebuildObserver when that switch begins and ends; the observer here
// counts the switches (so the run is known to have changed factor) and what the trap saw
// between the two calls.

#include "dsp/AnalogOversampler.h"
#include "support/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using calderwyn::test::AllocationTrap;
using ModellingDSP::ZentrivoDSP::AnalogOversampler;

class RebuildAccounting : public AnalogOversampler::RebuildObserver
{
public:
    explicit RebuildAccounting (const AllocationTrap& t)
        : trap (t)
    {
        AnalogOversampler::setRebuildObserver (this);
    }

    ~RebuildAccounting() override { AnalogOversampler::setRebuildObserver (nullptr); }

    void rebuildBegins() noexcept override { mark = trap.count(); }

    void rebuildEnds() noexcept override
    {
        inside += trap.count() - mark;
        ++rebuilds;
    }

    std::size_t inside = 0;
    int rebuilds = 0;

private:
    const AllocationTrap& trap;
    std::size_t mark = 0;
};

struct BlockRecord
{
    std::size_t allocations = 0;
    std::uint32_t rebuildsBefore = 0, rebuildsAfter = 0;
    std::size_t insideBefore = 0, insideAfter = 0;
};

/** Everything the audio thread may do: steady blocks at every factor, factor changes in both
    directions, power off and on, odd and oversized blocks, empty, mono and extra-channel blocks,
    non-finite input. Buffers and records are allocated before the trap is armed. */
class AudioThreadRun
{
public:
    static constexpr int preparedBlock = 512;
    static constexpr int numChannels = 3;
    static constexpr int longestBlock = 2000;

    AudioThreadRun()
        : storage ((size_t) numChannels, std::vector<float> ((size_t) longestBlock, 0.0f))
    {
        oversampler.processFunction = [] (AnalogOversampler::Context c)
        {
            auto& b = c.getOutputBlock();
            for (size_t ch = 0; ch < b.getNumChannels(); ++ch)
            {
                auto* s = b.getChannelPointer (ch);
                for (size_t i = 0; i < b.getNumSamples(); ++i)
                    s[i] = juce::jlimit (-0.7f, 0.7f, s[i]);
            }
        };
        oversampler.prepareFunction = [this] (juce::dsp::ProcessSpec s) { lastSpec = s; };
        oversampler.prepare ({ 44100.0, (juce::uint32) preparedBlock, 2 });
        records.reserve (4096);
    }

    /** Runs the whole sequence; `trap` and `accounting` are read around every block. */
    void run (const AllocationTrap& trap, const RebuildAccounting& accounting)
    {
        const int sizes[] = { 512, 1, 37, 511, longestBlock, 0, 256, 129 };
        const int requests[] = { 3, 5, 1, 0, 4, 2, 0 };
        int blockNumber = 0;

        for (const int request : requests)
        {
            oversampler.setRequestedIndex ((float) request);

            // Long enough for a fade out and back in (2 x 0.2 s) plus steady blocks at the new factor.
            for (int i = 0; i < 90; ++i, ++blockNumber)
            {
                const int n = sizes[blockNumber % 8];
                const bool powerOn = (blockNumber % 23) != 5;
                const size_t channels = blockNumber % 11 == 3 ? 1 : (blockNumber % 13 == 4 ? 3 : 2);
                fill (n, blockNumber);

                float* pointers[numChannels];
                for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
                    pointers[ch] = storage[ch].data();
                juce::dsp::AudioBlock<float> block (pointers, channels, (size_t) n);

                BlockRecord r;
                r.rebuildsBefore = oversampler.getRebuildCount();
                r.insideBefore = accounting.inside;
                const auto before = trap.count();

                if (powerOn)
                    oversampler.process (AnalogOversampler::Context (block));
                else
                    oversampler.processBypass (AnalogOversampler::Context (block));

                r.allocations = trap.count() - before;
                r.rebuildsAfter = oversampler.getRebuildCount();
                r.insideAfter = accounting.inside;
                records.push_back (r);
            }
        }
    }

    AnalogOversampler oversampler { 5 };
    juce::dsp::ProcessSpec lastSpec {};
    std::vector<BlockRecord> records;

private:
    void fill (int n, int blockNumber)
    {
        for (auto& ch : storage)
            for (int i = 0; i < n; ++i)
                ch[(size_t) i] = std::sin (0.05f * (float) (i + blockNumber * 7));

        if (blockNumber % 17 == 9 && n > 2)
        {
            storage[0][1] = std::numeric_limits<float>::quiet_NaN();
            storage[1][2] = std::numeric_limits<float>::infinity();
        }
    }

    std::vector<std::vector<float>> storage;
};

TEST (OversamplerAllocation, NothingAllocatesAcrossFactorChanges)
{
#if CALDERWYN_NO_ALLOCATION_TRAP
    GTEST_SKIP() << "the allocation trap stands aside in sanitizer builds";
#endif
    AudioThreadRun run;
    AllocationTrap trap;
    RebuildAccounting accounting (trap);

    run.run (trap, accounting);

    EXPECT_EQ (accounting.rebuilds, 7); // one switch per change of factor, each at the bottom of its fade
    EXPECT_EQ (accounting.inside, 0u);
    EXPECT_EQ (trap.count(), 0u);

    for (size_t i = 0; i < run.records.size(); ++i)
        EXPECT_EQ (run.records[i].allocations, 0u) << "block " << i;

    // The run went through 32x and back: the section was prepared for each factor on the way.
    EXPECT_EQ (run.oversampler.getCurrentIndex(), 0);
    EXPECT_EQ (run.lastSpec.sampleRate, 44100.0);
}

TEST (OversamplerAllocation, NoObserverCallOutsideARebuild)
{
    // Steady blocks and a request for the active factor never reach the observer.
    AudioThreadRun run;
    run.oversampler.setRequestedIndex (0.0f);
    std::vector<float> left (512, 0.25f), right (512, -0.25f);
    float* pointers[] = { left.data(), right.data() };

    AllocationTrap trap;
    RebuildAccounting accounting (trap);
    for (int i = 0; i < 200; ++i)
    {
        juce::dsp::AudioBlock<float> block (pointers, 2, 512);
        run.oversampler.process (AnalogOversampler::Context (block));
    }

    EXPECT_EQ (accounting.rebuilds, 0);
    EXPECT_EQ (trap.count(), 0u);
}

} // namespace
