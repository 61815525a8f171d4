// A burst of NaN or Inf at the input of a built module: once the input is finite again, the
// output is finite again within one second, at the defaults and with every continuous
// parameter at its maximum.
#include "ConformanceSupport.h"

using namespace calderwyn::test;
using namespace calderwyn::test::conformance;

namespace
{
// At 48 kHz one second is 48000 samples, which sets how far past the burst the output must be
// finite again.
constexpr double rate = 48000.0;
constexpr int block = 512;

enum class Burst
{
    nan,
    positiveInfinity,
    negativeInfinity,
    mixed,
    leftOnly
};

const char* burstName (Burst b)
{
    switch (b)
    {
    case Burst::nan: return "NaN";
    case Burst::positiveInfinity: return "+Inf";
    case Burst::negativeInfinity: return "-Inf";
    case Burst::mixed: return "NaN, +Inf and -Inf";
    case Burst::leftOnly: return "NaN on the left channel";
    }
    return "";
}

// Returns the sample that replaces position i of the burst on one channel; clean is the noise
// already there. For mixed, i = 0, 1, 2, 3 give NaN, +Inf, -Inf, NaN; leftOnly leaves the right
// channel's noise in place.
float burstSample (Burst b, int i, int channel, float clean)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    switch (b)
    {
    case Burst::nan: return nan;
    case Burst::positiveInfinity: return inf;
    case Burst::negativeInfinity: return -inf;
    case Burst::mixed: return i % 3 == 0 ? nan : (i % 3 == 1 ? inf : -inf);
    case Burst::leftOnly: return channel == 0 ? nan : clean;
    }
    return clean;
}

class ModuleRecovery : public ::testing::TestWithParam<std::string>
{
protected:
    // Each burst kind gets a fresh, newly prepared module, so state left by one burst cannot
    // affect the next. With maximumSettings, only float parameters whose ids do not start with
    // "qx" are moved to their maximum.
    void runBursts (bool maximumSettings)
    {
        for (const auto burst :
             { Burst::nan, Burst::positiveInfinity, Burst::negativeInfinity, Burst::mixed, Burst::leftOnly })
        {
            ModuleDriver m (GetParam());
            m.prepare (rate, block);

            if (maximumSettings)
                for (const auto& p : ownParameters (*m.parameters))
                    if (dynamic_cast<juce::AudioParameterFloat*> (p.parameter) != nullptr && ! p.id.startsWith ("qx"))
                        setParameter (p, p.maximum);

            // 0.1 s of noise, the burst (300 samples, across a block boundary), then 1.25 s of noise.
            const int burstStart = 4800 + 100, burstLength = 300;
            // With these numbers total = 4900 + 300 + 60000 = 65200, and checking starts at 4900 +
            // 300 + 48000 = 53200. The burst covers 4900 to 5199, across the block boundary at
            // 5120.
            const int total = burstStart + burstLength + (int) (1.25 * rate);
            const int mustBeFiniteFrom = burstStart + burstLength + (int) rate;

            juce::AudioBuffer<float> audio (2, total);
            fillNoise (audio, 9, 0.5f);
            // The burst is written into the same buffer the module then processes in place.
            for (int i = 0; i < burstLength; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    audio.setSample (ch, burstStart + i,
                                     burstSample (burst, i, ch, audio.getSample (ch, burstStart + i)));

            // The last call gets the remainder: 65200 - 127 * 512 = 176 samples.
            for (int start = 0; start < total; start += block)
                m.process (audio, 2, start, std::min (block, total - start));

            const int bad = firstNonFinite (audio, 2, mustBeFiniteFrom, total);
            EXPECT_EQ (bad, -1) << burstName (burst) << (maximumSettings ? " at maximum settings" : " at the defaults")
                                << ": still non-finite " << (bad - burstStart - burstLength)
                                << " samples after the burst";

            // Nothing before the burst is touched by it.
            EXPECT_EQ (firstNonFinite (audio, 2, 0, burstStart), -1) << burstName (burst);
        }
    }
};
} // namespace

TEST_P (ModuleRecovery, FiniteWithinOneSecondAtTheDefaults)
{
    runBursts (false);
}

TEST_P (ModuleRecovery, FiniteWithinOneSecondAtMaximumSettings)
{
    runBursts (true);
}

CALDERWYN_FOR_EVERY_BUILT_MODULE (ModuleRecovery);
