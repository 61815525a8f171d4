// White noise through every built module with each parameter at its minimum, maximum and
// default in turn, then with random combinations of extreme and in-between settings, the
// changes arriving between blocks as host automation does (on the audio thread). The output
// stays finite, and neither processing nor a parameter change allocates (a change of
// oversampling factor included).
#include "ConformanceSupport.h"

#include <functional>

using namespace calderwyn::test;
using namespace calderwyn::test::conformance;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;

class ModuleParameterSweep : public ::testing::TestWithParam<std::string>
{
protected:
    ModuleParameterSweep()
        : m (GetParam()),
          noise (2, block)
    {
        m.prepare (rate, block);
        parameters = ownParameters (*m.parameters);
    }

    /** Sets `value` and runs `blocks` blocks of noise; the change happens under the trap. */
    void runWith (const std::vector<std::pair<const ParameterInfo*, float>>& settings, int blocks,
                  const std::string& what)
    {
        std::size_t changeAllocations = 0, processAllocations = 0;
        AllowDelayGrowth growth;

        {
            AllocationTrap trap;
            for (const auto& [info, value] : settings)
                setParameter (*info, value);
            changeAllocations = trap.count();
        }
        EXPECT_EQ (changeAllocations, 0u) << what << ": the parameter change allocated";

        for (int b = 0; b < blocks; ++b)
        {
            fillNoise (noise, seed++);
            {
                AllocationTrap trap;
                m.process (noise, 2, 0, block);
                processAllocations += trap.count();
            }
            const int bad = firstNonFinite (noise, 2, 0, block);
            ASSERT_EQ (bad, -1) << what << ": non-finite output in block " << b << ", sample " << bad;
        }
        EXPECT_EQ (processAllocations, 0u) << what;
        EXPECT_LE (growth.growths, allowedDelayGrowthsPerChange (rowFor (GetParam()))) << what;
    }

    static std::string describe (const ParameterInfo& p, float value)
    {
        return p.id.toStdString() + "=" + std::to_string (value);
    }

    ModuleDriver m;
    juce::AudioBuffer<float> noise;
    std::vector<ParameterInfo> parameters;
    std::uint32_t seed = 1;
};
} // namespace

TEST_P (ModuleParameterSweep, EachParameterAtItsExtremesAndDefault)
{
    // 0.1 s per setting: long enough for ramps, fades and filters to reach their new state.
    const int blocks = (int) (0.1 * rate) / block;

    for (const auto& p : parameters)
        for (const float value : { p.minimum, p.maximum, p.defaultValue })
        {
            runWith ({ { &p, value } }, blocks, describe (p, value));
            if (HasFatalFailure())
                return;
        }
}

TEST_P (ModuleParameterSweep, RandomCombinations)
{
    juce::Random random (0x5eed + (juce::int64) std::hash<std::string> {}(GetParam()) % 1000);
    const int blocks = (int) (0.05 * rate) / block;

    for (int combination = 0; combination < 40; ++combination)
    {
        std::vector<std::pair<const ParameterInfo*, float>> settings;
        std::string what = "combination " + std::to_string (combination) + ":";

        for (const auto& p : parameters)
        {
            // "power" stays on most of the time, so the module's own stages are what is tested.
            if (p.id == "power" && random.nextInt (4) != 0)
                continue;

            float value = p.defaultValue;
            switch (random.nextInt (4))
            {
            case 0: value = p.minimum; break;
            case 1: value = p.maximum; break;
            case 2: value = p.minimum + random.nextFloat() * (p.maximum - p.minimum); break;
            default: break;
            }
            settings.emplace_back (&p, value);
            what += " " + describe (p, value);
        }

        runWith (settings, blocks, what);
        if (HasFatalFailure())
            return;
    }
}

CALDERWYN_FOR_EVERY_BUILT_MODULE (ModuleParameterSweep);
