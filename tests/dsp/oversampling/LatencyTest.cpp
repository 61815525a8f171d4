// The latency the oversampler reports against the delay measured on its output, at every
// factor, with the module on (the up/down path) and off (the bypass delay).

#include "dsp/AnalogOversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
using ModellingDSP::ZentrivoDSP::AnalogOversampler;

constexpr double sampleRate = 44100.0;

std::vector<float> render (AnalogOversampler& oversampler, std::vector<float> signal, bool powerOn, int blockSize)
{
    for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
    {
        const auto n = std::min ((size_t) blockSize, signal.size() - start);
        float* channels[] = { signal.data() + start };
        juce::dsp::AudioBlock<float> block (channels, 1, n);
        AnalogOversampler::Context context (block);

        if (powerOn)
            oversampler.process (context);
        else
            oversampler.processBypass (context);
    }

    return signal;
}

/** Delay of y against x: the lag at the peak of their cross-correlation, refined by the phase
    of the cross-correlation's spectrum at a low frequency (phase = -w * delay for a path of
    linear phase, and to within 1e-5 samples for a linear-interpolation delay). */
double measureDelay (const std::vector<float>& x, const std::vector<float>& y, int maximumLag)
{
    std::vector<double> correlation ((size_t) maximumLag + 1, 0.0);

    for (int lag = 0; lag <= maximumLag; ++lag)
    {
        double sum = 0.0;
        for (size_t n = (size_t) lag; n < y.size(); ++n)
            sum += (double) y[n] * (double) x[n - (size_t) lag];
        correlation[(size_t) lag] = sum;
    }

    const auto peak =
        (int) std::distance (correlation.begin(),
                             std::max_element (correlation.begin(), correlation.end(),
                                               [] (double a, double b) { return std::abs (a) < std::abs (b); }));

    const double w = juce::MathConstants<double>::twoPi * 50.0 / sampleRate;
    std::complex<double> spectrum { 0.0, 0.0 };

    for (int lag = 0; lag <= maximumLag; ++lag)
        spectrum += correlation[(size_t) lag] * std::polar (1.0, -w * (lag - peak));

    return peak - std::arg (spectrum) / w;
}

std::vector<float> impulse (size_t length, size_t at)
{
    std::vector<float> x (length, 0.0f);
    x[at] = 1.0f;
    return x;
}

struct LatencyCase
{
    int index;
    int blockSize;
};

class OversamplerLatency : public ::testing::TestWithParam<LatencyCase>
{
};

TEST_P (OversamplerLatency, ReportedLatencyIsTheMeasuredDelayOnAndOff)
{
    const auto [index, blockSize] = GetParam();
    const auto x = impulse (8192, 100);

    AnalogOversampler on (5), off (5);
    for (auto* o : { &on, &off })
    {
        o->setRequestedIndex ((float) index);
        o->prepare ({ sampleRate, (juce::uint32) blockSize, 1 });
    }

    ASSERT_EQ (on.getCurrentIndex(), index);

    const double measuredOn = measureDelay (x, render (on, x, true, blockSize), 4096);
    const double measuredOff = measureDelay (x, render (off, x, false, blockSize), 4096);

    std::printf ("factor %2dx  reported %.4f (host %d)  measured on %.4f  off %.4f\n",
                 AnalogOversampler::factors[index], (double) on.getLatencyInSamples(), on.getLatency(), measuredOn,
                 measuredOff);

    EXPECT_NEAR (on.getLatencyInSamples(), measuredOn, 1.0e-3);
    EXPECT_EQ (on.getLatency(), (int) std::floor (measuredOn + 1.0e-4));
    EXPECT_NEAR (measuredOff, measuredOn, 1.0e-3);

    if (index == 0)
        EXPECT_EQ (on.getLatency(), 0);
    else
        EXPECT_GT (on.getLatency(), 0);
}

INSTANTIATE_TEST_SUITE_P (EveryFactor, OversamplerLatency,
                          ::testing::Values (LatencyCase { 0, 512 }, LatencyCase { 1, 512 }, LatencyCase { 2, 512 },
                                             LatencyCase { 3, 512 }, LatencyCase { 4, 512 }, LatencyCase { 5, 512 },
                                             LatencyCase { 1, 37 }, LatencyCase { 3, 37 }, LatencyCase { 5, 37 }),
                          [] (const auto& info)
                          {
                              return std::to_string (AnalogOversampler::factors[info.param.index]) + "x_block"
                                  + std::to_string (info.param.blockSize);
                          });

TEST (OversamplerLatency, SomeFactorHasAFractionalLatency)
{
    // Otherwise the fractional checks above would prove nothing about interpolation.
    bool anyFractional = false;

    for (int index = 1; index < AnalogOversampler::numFactors; ++index)
    {
        AnalogOversampler o (5);
        o.setRequestedIndex ((float) index);
        o.prepare ({ sampleRate, 512, 1 });
        const float l = o.getLatencyInSamples();
        anyFractional = anyFractional || l != std::floor (l);
    }

    EXPECT_TRUE (anyFractional);
}

class OversamplerPowerSwitch : public ::testing::TestWithParam<int>
{
};

TEST_P (OversamplerPowerSwitch, PowerOffPlaysTheRecentInputAtTheLatencyAtOnce)
{
    // Each time the power goes off, the first bypassed sample is already the dry input delayed
    // by the latency (linear interpolation): no gap, and nothing left from an earlier time off.
    const int index = GetParam();
    constexpr int block = 256;
    AnalogOversampler o (5);
    o.setRequestedIndex ((float) index);
    o.prepare ({ sampleRate, block, 1 });
    ASSERT_LE (o.getLatency() + 2, AnalogOversampler::dryHistoryLength);

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> x (block * 60);
    for (auto& s : x)
        s = noise (rng);

    const double delay = o.getLatencyInSamples();
    const auto whole = (size_t) std::floor (delay);
    const double frac = delay - (double) whole;

    // On for 20 blocks, off for 10, on for 7 (a change of mind shorter than the history), off for 10, ...
    const std::pair<int, bool> periods[] = { { 20, true },  { 10, false }, { 7, true },
                                             { 10, false }, { 3, true },   { 10, false } };
    size_t position = 0;

    for (const auto& [blocks, powerOn] : periods)
    {
        const size_t length = (size_t) blocks * block;
        std::vector<float> part (x.begin() + (long) position, x.begin() + (long) (position + length));
        const auto out = render (o, part, powerOn, block);

        if (! powerOn)
        {
            for (size_t i = 0; i < out.size(); ++i)
            {
                const size_t n = position + i;
                const double expected = (1.0 - frac) * x[n - whole] + frac * x[n - whole - 1];
                ASSERT_NEAR (out[i], expected, 1.0e-5) << "sample " << i << " after the switch at " << position;
            }
        }

        position += length;
    }
}

INSTANTIATE_TEST_SUITE_P (Factors, OversamplerPowerSwitch, ::testing::Values (1, 2, 3, 4, 5));

} // namespace
