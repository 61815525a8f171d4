// Every block at frequencies up to and past Nyquist, at every host rate, on white noise; and
// recovery from NaN and Inf input.

#include "FilterBlockCatalogue.h"
#include "FilterTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace
{
using namespace calderwyn::test::filters;

// Float copies of the host rates. The blocks are driven in single precision.
const float rates[] = { 22050.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f };

struct Setting
{
    float q, gainDb;
};

// Each setting pairs a Q with a gain: a neutral one and three extremes, including the lowest Q of
// 0.1 and the highest of 40.
const Setting settings[] = { { 0.7f, 0.0f }, { 0.1f, -24.0f }, { 10.0f, 24.0f }, { 40.0f, -6.0f } };

/** Runs noise through a block; returns an empty string when every output is finite and bounded. */
std::string runNoise (SingleSampleProcess& block, const std::vector<float>& noise, float bound)
{
    // Stops at the first output that is non-finite or exceeds the bound, and reports that sample's
    // index and value.
    for (size_t i = 0; i < noise.size(); ++i)
    {
        const float y = block.process (noise[i]);
        if (! std::isfinite (y) || std::abs (y) > bound)
        {
            std::ostringstream s;
            s << "sample " << i << " gives " << y;
            return s.str();
        }
    }
    // An empty string is the pass signal that callers test with empty().
    return {};
}

TEST (FilterStability, EveryBlockStaysFiniteOnWhiteNoiseUpToAndPastNyquist)
{
    const auto noise = whiteNoise (8192);
    const float inf = std::numeric_limits<float>::infinity();

    int failures = 0, runs = 0;
    std::ostringstream report;

    for (const auto& kind : blockCatalogue())
    {
        for (float fs : rates)
        {
            // Besides audio-band values, the list feeds infinity, zero, a negative value and NaN.
            std::vector<float> frequencies = { 16000.0f,  20000.0f, 22000.0f, 24000.0f, 30000.0f,
                                               100000.0f, inf,      0.0f,     -50.0f,   std::nanf ("") };
            // These ratios add rate-relative points around Nyquist, out to twice the sample rate.
            for (float ratio : { 0.45f, 0.49f, 0.4999f, 0.5f, 0.5001f, 0.51f, 0.75f, 1.0f, 2.0f })
                frequencies.push_back (ratio * fs);

            for (float f : frequencies)
                for (const auto& s : settings)
                    for (int t : kind.types)
                    {
                        // A fresh block is built for every combination, so no run inherits state
                        // from an earlier one.
                        auto block = kind.make (t, f, s.q, s.gainDb, fs);
                        ++runs;
                        // Resonant settings ring well above the input; an unstable one runs to
                        // Inf within these 8192 samples (the design tests check pole radii).
                        const auto problem = runNoise (*block, noise, 1.0e5f);
                        // Because of the short-circuit, failures is only incremented when there is
                        // a problem. Every failure is counted, but only the first twelve are
                        // reported.
                        if (! problem.empty() && failures++ < 12)
                            report << kind.name << " type " << t << " " << f << " Hz Q " << s.q << " " << s.gainDb
                                   << " dB at " << fs << ": " << problem << "\n";
                    }
        }
    }

    // This guards against an empty catalogue or empty type lists, which would pass trivially.
    EXPECT_GT (runs, 1000);
    EXPECT_EQ (failures, 0) << report.str();
}

TEST (FilterStability, SweepingTheFrequencyPastNyquistWhileRunningStaysFinite)
{
    const auto noise = whiteNoise (1 << 15);

    for (float fs : { 22050.0f, 44100.0f, 192000.0f })
    {
        for (int t = 0; t <= 13; ++t)
        {
            Filter f (FilterDesign::filterTypeFromCode (t), 1000.0f, 4.0f, 12.0f);
            f.reset (fs);
            // FilterMatched is given t % 9 because the matched designs cover codes 0 to 8.
            FilterMatched m (FilterDesign::filterTypeFromCode (t % 9), 1000.0f, 4.0f, 12.0f);
            m.reset (fs);

            for (size_t i = 0; i < noise.size(); ++i)
            {
                // Redesigns every 64 samples. phase wraps every 8192 samples, so the 32768-sample
                // run sweeps up and back four times.
                if (i % 64 == 0)
                {
                    // Up to 1.2 fs and back, logarithmically.
                    const float phase = (float) (i % 8192) / 8192.0f;
                    // At phase 0.5 the exponent reaches 1 and the frequency hits 1.2 fs, for
                    // example 52920 Hz at 44100 Hz. The sweep then falls back toward 20 Hz.
                    const float freq =
                        20.0f * std::pow (1.2f * fs / 20.0f, phase < 0.5f ? 2.0f * phase : 2.0f - 2.0f * phase);
                    f.setParameter (Filter::Parameter::frequency, freq);
                    m.setParameter (FilterMatched::Parameter::frequency, freq);
                }

                const float a = f.process (noise[i]);
                const float b = m.process (noise[i]);
                // The bound of 1000 is much tighter than the 1e5 used on static settings, so a
                // sweep must not build up large transients.
                ASSERT_TRUE (std::isfinite (a) && std::abs (a) < 1000.0f) << "Filter type " << t << " at " << fs;
                ASSERT_TRUE (std::isfinite (b) && std::abs (b) < 1000.0f)
                    << "FilterMatched type " << (t % 9) << " at " << fs;
            }
        }
    }
}

TEST (FilterStability, AfterNaNOrInfTheBlockContinuesLikeAFreshOne)
{
    const auto noise = whiteNoise (512);
    const float bad[] = { std::nanf (""), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    for (const auto& kind : blockCatalogue())
    {
        for (int t : kind.types)
        {
            for (float x : bad)
            {
                auto block = kind.make (t, 1000.0f, 0.7f, 6.0f, 48000.0f);
                auto fresh = kind.make (t, 1000.0f, 0.7f, 6.0f, 48000.0f);

                // Only block is warmed up; fresh has processed nothing.
                for (int i = 0; i < 256; ++i)
                    block->process (noise[(size_t) i]);

                block->process (x);

                // Settle both the same way after the bad sample: from here on they must agree.
                for (size_t i = 256; i < noise.size(); ++i)
                {
                    const float y = block->process (noise[i]);
                    const float expected = fresh->process (noise[i]);
                    ASSERT_TRUE (std::isfinite (y)) << kind.name << " type " << t << " after " << x;
                    // Exact equality with an untouched block means the bad sample must return the
                    // block to its initial state, not just keep it finite.
                    ASSERT_EQ (y, expected) << kind.name << " type " << t << " after " << x << ", sample " << i;
                }
            }
        }
    }
}

} // namespace
