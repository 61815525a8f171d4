// The change of factor: fade to silence, rebuild, fade back; and the cases that must not fade.

#include "dsp/AnalogOversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using ModellingDSP::ZentrivoDSP::AnalogOversampler;

/** Runs `numChannels` channels of `signal` through the oversampler in blocks and returns them. */
std::vector<std::vector<float>> render (AnalogOversampler& o, std::vector<std::vector<float>> signal, int blockSize,
                                        bool powerOn = true)
{
    // The channel count and length come from signal[0], so every channel must be at least that
    // long and the outer vector must not be empty. The copy taken by value is processed in place
    // and returned.
    const size_t length = signal[0].size();

    // The last block is shorter when the length is not a multiple of blockSize. For example, 44100
    // samples in 512-sample blocks gives 86 full blocks and one block of 68.
    for (size_t start = 0; start < length; start += (size_t) blockSize)
    {
        const auto n = std::min ((size_t) blockSize, length - start);
        // The pointers are rebuilt for each block so that each one points `start` samples into its
        // own channel.
        std::vector<float*> channels;
        for (auto& ch : signal)
            channels.push_back (ch.data() + start);

        juce::dsp::AudioBlock<float> block (channels.data(), channels.size(), n);
        AnalogOversampler::Context context (block);

        // Power off goes through processBypass instead of process; the tests below compare the two
        // paths.
        if (powerOn)
            o.process (context);
        else
            o.processBypass (context);
    }

    return signal;
}

std::vector<float> noise (size_t length, unsigned seed, float amplitude = 1.0f)
{
    // Seeding with `seed` makes the sequence the same on every run, so two oversamplers fed the
    // same call get identical input.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> x (length);
    for (auto& s : x)
        s = dist (rng);
    return x;
}

bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    // memcmp compares bit patterns, so 0.0 and -0.0 count as different here. A NaN matches only a
    // NaN with the same bits.
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

//==============================================================================
class OversamplerFade : public ::testing::TestWithParam<double>
{
};

TEST_P (OversamplerFade, OneToEightFadesOutRebuildsAndFadesBackOverTheSameLength)
{
    const double sampleRate = GetParam();
    const int blockSize = 512;
    // The fade length is a whole number of samples: at 44100 Hz it is floor(8820.0) = 8820, and at
    // 22050 Hz it is 4410.
    const auto ramp = (size_t) std::floor (0.2 * sampleRate);

    // Nothing has been requested yet, so this one starts at index 0. The ASSERT on the next step
    // expects that to carry no latency.
    AnalogOversampler o (3);
    o.prepare ({ sampleRate, (juce::uint32) blockSize, 3 });
    ASSERT_EQ (o.getLatency(), 0);

    // A second oversampler is prepared straight at index 3. Its latency is the value the switched
    // one must reach after its rebuild.
    AnalogOversampler eightTimes (3);
    eightTimes.setRequestedIndex (3.0f);
    eightTimes.prepare ({ sampleRate, (juce::uint32) blockSize, 3 });

    // Settle at 1x on a constant, then ask for 8x at the start of a block.
    const size_t settle = (size_t) blockSize * 4;
    const auto before = render (
        o, { std::vector<float> (settle, 1.0f), std::vector<float> (settle, 1.0f), std::vector<float> (settle, 1.0f) },
        blockSize);
    // At 1x the settled output must equal the input bit for bit, so the fade that follows starts
    // from exactly 1.
    ASSERT_TRUE (bitIdentical (before[0], std::vector<float> (settle, 1.0f)));

    o.setRequestedIndex (3.0f);
    // The length covers the fade-out, the fade-in and one more ramp of steady signal, plus four
    // blocks. At 44100 Hz that is 3 * 8820 + 2048 = 28508 samples.
    const size_t length = 3 * ramp + 4 * (size_t) blockSize;
    const auto out = render (
        o, { std::vector<float> (length, 1.0f), std::vector<float> (length, 1.0f), std::vector<float> (length, 1.0f) },
        blockSize);

    // Fade out: a straight line (to the precision of a single-precision ramp), never below 0,
    // from 1 down to silence at sample ramp - 1 (1x is the identity).
    for (size_t i = 0; i < ramp; ++i)
    {
        // Sample i is expected at 1 - (i + 1) / ramp. At 44100 Hz, sample 0 is about 0.99989 and
        // sample 8819 is exactly 0.
        ASSERT_NEAR (out[0][i], 1.0 - (double) (i + 1) / (double) ramp, 5.0e-4) << "fade-out sample " << i;
        ASSERT_GE (out[0][i], 0.0f) << "fade-out sample " << i;
    }
    EXPECT_EQ (out[0][ramp - 1], 0.0f);
    // This catches a fade that reaches silence too early: at 44100 Hz, the sample 88 before the
    // bottom must still be above zero.
    EXPECT_GT (out[0][ramp - 1 - ramp / 100], 0.0f);

    // The rebuild happened at that sample: the latency is now the 8x one.
    EXPECT_EQ (o.getCurrentIndex(), 3);
    EXPECT_EQ (o.getLatency(), eightTimes.getLatency());
    EXPECT_GT (o.getLatency(), 0);

    // Fade in over the same length. The rest of the block holding the silent sample was already
    // processed at 1x; from the next block the 8x path starts from silence, so skip its settling.
    const size_t bottom = ramp - 1;
    // This rounds the silent sample up to the next block boundary. At 44100 Hz, bottom = 8819 and
    // 8819 / 512 = 17, so nextBlock = 18 * 512 = 9216.
    const size_t nextBlock = ((bottom / (size_t) blockSize) + 1) * (size_t) blockSize;
    // Four latencies past that boundary, the 8x filters are taken to have settled from silence.
    const size_t settled = nextBlock + 4 * (size_t) o.getLatency();

    // Within the rest of the block that held the silent sample, the signal still runs at 1x, so
    // the fade-in is expected to be exact, k / ramp, to ramp precision.
    for (size_t k = 1; bottom + k < nextBlock; ++k)
        ASSERT_NEAR (out[0][bottom + k], (double) k / (double) ramp, 5.0e-4) << "fade-in sample " << k;

    for (size_t i = nextBlock; i < bottom + ramp; ++i)
    {
        const double rampValue = (double) (i - bottom) / (double) ramp;
        // Before the filters settle, the output may overshoot the ramp by up to 10 percent plus
        // 1e-3, but no further.
        ASSERT_LE (std::abs (out[0][i]), 1.1 * rampValue + 1.0e-3) << "sample " << i;
        if (i >= settled)
        {
            ASSERT_NEAR (out[0][i], rampValue, 1.0e-3) << "fade-in sample " << i - bottom;
        }
    }

    // Once a full ramp has passed since the bottom, the signal must be back at the constant.
    for (size_t i = bottom + ramp; i < length; ++i)
        ASSERT_NEAR (out[0][i], 1.0f, 1.0e-3) << "after the fade, sample " << i;

    EXPECT_FALSE (o.isFading());

    // Both channels of a pair fade alike; a third channel runs at the new factor but is not faded.
    EXPECT_TRUE (bitIdentical (out[0], out[1]));
    // The unfaded third channel is still at 1x before nextBlock, so it is expected to stay exactly
    // 1.0 there.
    for (size_t i = 0; i < nextBlock; ++i)
        ASSERT_EQ (out[2][i], 1.0f);
    EXPECT_NEAR (*std::min_element (out[2].begin() + (long) settled, out[2].end()), 1.0f, 1.0e-3);
}

// Each test instance is named after its sample rate cast to int, for example "44100".
INSTANTIATE_TEST_SUITE_P (SampleRates, OversamplerFade,
                          ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 192000.0),
                          [] (const auto& info) { return std::to_string ((int) info.param); });

//==============================================================================
class OversamplerSameFactor : public ::testing::TestWithParam<int>
{
};

TEST_P (OversamplerSameFactor, ChoosingTheActiveFactorStartsNoFade)
{
    const int index = GetParam();
    AnalogOversampler asked (5), untouched (5);

    // The two oversamplers are set up identically. The process function is attached after prepare,
    // and both see the same tanh(3x) shaping.
    for (auto* o : { &asked, &untouched })
    {
        o->setRequestedIndex ((float) index);
        o->prepare ({ 48000.0, 256, 2 });
        o->processFunction = [] (AnalogOversampler::Context c)
        {
            auto& b = c.getOutputBlock();
            for (size_t ch = 0; ch < b.getNumChannels(); ++ch)
                for (size_t i = 0; i < b.getNumSamples(); ++i)
                    b.setSample ((int) ch, (int) i, std::tanh (3.0f * b.getSample ((int) ch, (int) i)));
        };
    }

    const auto rebuilds = asked.getRebuildCount();
    const auto x = noise (256 * 60, 3);

    // Each oversampler renders twice. The second pass takes as input the output of the first, so
    // both halves run through a settled state.
    std::vector<std::vector<float>> a { x, x }, b { x, x };
    a = render (asked, a, 256);
    // Between the two halves, the factor already active is requested again. The output must then
    // be bit-identical to the untouched oversampler's, with no fade and no rebuild.
    asked.setRequestedIndex ((float) index);
    const auto outAsked = render (asked, a, 256);
    b = render (untouched, b, 256);
    const auto outUntouched = render (untouched, b, 256);

    EXPECT_TRUE (bitIdentical (outAsked[0], outUntouched[0]));
    EXPECT_TRUE (bitIdentical (outAsked[1], outUntouched[1]));
    EXPECT_FALSE (asked.isFading());
    // The rebuild count is compared with its value from before any rendering, so it must not have
    // moved at all.
    EXPECT_EQ (asked.getRebuildCount(), rebuilds);
}

INSTANTIATE_TEST_SUITE_P (Factors, OversamplerSameFactor, ::testing::Values (0, 1, 3, 5));

//==============================================================================
TEST (OversamplerOneTimes, PowerOffAndPowerOnAreBitExact)
{
    AnalogOversampler o (3);
    o.prepare ({ 44100.0, 512, 2 });

    // Amplitude 4 pushes the noise far beyond full scale. The next lines add a denormal, a
    // negative zero, the largest float and negative infinity.
    auto x = noise (4096, 11, 4.0f);
    x[5] = std::numeric_limits<float>::denorm_min();
    x[6] = -0.0f;
    x[7] = std::numeric_limits<float>::max();
    x[8] = -std::numeric_limits<float>::infinity();

    // With power off at 1x, every one of those values must come back bit for bit.
    const auto off = render (o, { x, x }, 512, false);
    EXPECT_TRUE (bitIdentical (off[0], x));
    EXPECT_TRUE (bitIdentical (off[1], x));

    auto finite = x;
    finite[8] = 0.0f;
    // The powered pass gets a copy with the infinity replaced by 0, and its output must equal that
    // copy exactly.
    const auto on = render (o, { finite, finite }, 512, true);
    EXPECT_TRUE (bitIdentical (on[0], finite));
    EXPECT_TRUE (bitIdentical (on[1], finite));
}

TEST (OversamplerChange, FirstPrepareBuildsTheRequestedFactorWithoutAFade)
{
    AnalogOversampler o (3);
    // A request made before the first prepare is built directly by that prepare. The rebuild count
    // is then 1 and no fade is pending.
    o.setRequestedIndex (2.0f);
    o.prepare ({ 44100.0, 128, 1 });

    EXPECT_EQ (o.getCurrentIndex(), 2);
    EXPECT_EQ (o.getRebuildCount(), 1u);
    EXPECT_FALSE (o.isFading());
}

TEST (OversamplerChange, TheRebuildTakesTheLatestRequest)
{
    AnalogOversampler o (5);
    o.prepare ({ 44100.0, 512, 1 });

    o.setRequestedIndex (3.0f);
    // 2048 samples is shorter than the 8820-sample fade at this rate, so the fade-out is still
    // under way.
    render (o, { std::vector<float> (2048, 0.5f) }, 512);
    EXPECT_TRUE (o.isFading());
    o.setRequestedIndex (1.0f); // changed mind half-way down

    // One second covers the rest of the fade-out and the fade-in. The single rebuild must use
    // index 1, the last request.
    render (o, { std::vector<float> (44100, 0.5f) }, 512);
    EXPECT_EQ (o.getCurrentIndex(), 1);
    EXPECT_EQ (o.getRebuildCount(), 2u); // the first prepare, then one rebuild
    EXPECT_FALSE (o.isFading());
}

TEST (OversamplerChange, ARequestWhilePoweredOffWaitsForPower)
{
    AnalogOversampler o (3);
    o.prepare ({ 44100.0, 512, 1 });
    o.setRequestedIndex (3.0f);

    const auto x = noise (44100, 5);
    // While bypassed, the pending request to index 3 is not acted on. The output still equals the
    // input because 1x has no latency.
    const auto bypassed = render (o, { x }, 512, false);
    EXPECT_TRUE (bitIdentical (bypassed[0], x)); // still 1x: no latency
    EXPECT_EQ (o.getCurrentIndex(), 0);

    // The first powered second carries out the waiting change.
    render (o, { x }, 512, true);
    EXPECT_EQ (o.getCurrentIndex(), 3);
}

TEST (OversamplerRequest, IsClampedToTheModuleRange)
{
    struct Case
    {
        int maximum;
        float value;
        int expected;
    };

    // The table expects fractions to round down (2.7 gives 2) and values to clamp to the range 0
    // to maximum. NaN gives 0, and a maximum of 9 is held to index 5.
    const Case cases[] = {
        { 3, 0.0f, 0 },
        { 3, 2.0f, 2 },
        { 3, 2.7f, 2 },
        { 3, 3.0f, 3 },
        { 3, 5.0f, 3 },
        { 3, 1e9f, 3 },
        { 3, -1.0f, 0 },
        { 3, -1e9f, 0 },
        { 5, 5.0f, 5 },
        { 5, 99.0f, 5 },
        { 9, 9.0f, 5 },
        { 3, std::numeric_limits<float>::quiet_NaN(), 0 },
        { 3, std::numeric_limits<float>::infinity(), 3 },
        { 3, -std::numeric_limits<float>::infinity(), 0 },
    };

    for (const auto& c : cases)
    {
        AnalogOversampler o (c.maximum);
        o.setRequestedIndex (c.value);
        EXPECT_EQ (o.getRequestedIndex(), c.expected) << "maximum " << c.maximum << ", value " << c.value;
    }
}

//==============================================================================
TEST (OversamplerInput, BlocksLongerThanPreparedMatchPreparedBlocks)
{
    AnalogOversampler chunked (3), reference (3);
    for (auto* o : { &chunked, &reference })
    {
        o->setRequestedIndex (2.0f);
        o->prepare ({ 44100.0, 64, 2 });
    }

    const auto x = noise (64 * 50, 21);
    // 1000-sample blocks are larger than the 64 prepared for. The 3200 samples run as three of
    // them and a 200-sample tail, and the result must match 64-sample blocks bit for bit.
    const auto big = render (chunked, { x, x }, 1000);
    const auto small = render (reference, { x, x }, 64);

    EXPECT_TRUE (bitIdentical (big[0], small[0]));
    EXPECT_TRUE (bitIdentical (big[1], small[1]));
}

TEST (OversamplerInput, HugePreparedBlocksAreProcessedInBoundedChunks)
{
    AnalogOversampler huge (3), reference (3);
    juce::uint32 preparedBlock = 0;
    size_t largestBlock = 0;
    huge.prepareFunction = [&] (juce::dsp::ProcessSpec s) { preparedBlock = s.maximumBlockSize; };
    huge.processFunction = [&] (AnalogOversampler::Context c)
    { largestBlock = std::max (largestBlock, c.getOutputBlock().getNumSamples()); };
    // Neither process function writes to its block, so both paths amount to the up and down
    // filters alone.
    reference.processFunction = [] (AnalogOversampler::Context) {};

    for (auto* o : { &huge, &reference })
        o->setRequestedIndex (3.0f);
    huge.prepare ({ 44100.0, 1u << 24, 1 });
    reference.prepare ({ 44100.0, (juce::uint32) AnalogOversampler::largestChunk, 1 });

    // The prepared block is capped at largestChunk and then scaled by 8, the factor at index 3.
    EXPECT_EQ (preparedBlock, (juce::uint32) AnalogOversampler::largestChunk * 8);

    const auto x = noise (20000, 13);
    EXPECT_TRUE (bitIdentical (render (huge, { x }, 20000)[0], render (reference, { x }, 20000)[0]));
    // A single 20000-sample block is expected to reach the section in chunks of exactly
    // largestChunk * 8 samples.
    EXPECT_EQ (largestBlock, (size_t) AnalogOversampler::largestChunk * 8);
}

TEST (OversamplerInput, ChannelsBeyondThePreparedOnesAreCleared)
{
    AnalogOversampler o (3);
    o.setRequestedIndex (3.0f);
    o.prepare ({ 44100.0, 256, 2 });

    const auto x = noise (1024, 4);
    // Four channels are sent through a two-channel preparation. Channels 2 and 3 must come out as
    // silence, in both the powered pass and the bypassed one.
    const auto out = render (o, { x, x, x, x }, 256);

    EXPECT_TRUE (bitIdentical (out[2], std::vector<float> (1024, 0.0f)));
    EXPECT_TRUE (bitIdentical (out[3], std::vector<float> (1024, 0.0f)));
    EXPECT_TRUE (bitIdentical (out[0], out[1]));

    const auto bypassed = render (o, { x, x, x }, 256, false);
    EXPECT_TRUE (bitIdentical (bypassed[2], std::vector<float> (1024, 0.0f)));
}

TEST (OversamplerInput, MonoBlockThroughAStereoPreparation)
{
    AnalogOversampler mono (3), stereo (3);
    for (auto* o : { &mono, &stereo })
    {
        o->setRequestedIndex (1.0f);
        o->prepare ({ 44100.0, 256, 2 });
    }

    const auto x = noise (2048, 8);
    // A mono block must give the same result as channel 0 of a stereo block fed the same signal.
    EXPECT_TRUE (bitIdentical (render (mono, { x }, 256)[0], render (stereo, { x, x }, 256)[0]));
}

TEST (OversamplerInput, NonFiniteInputLeavesWithinTheFilterLength)
{
    for (int index = 0; index < AnalogOversampler::numFactors; ++index)
    {
        for (bool powerOn : { true, false })
        {
            AnalogOversampler o (5);
            o.setRequestedIndex ((float) index);
            o.prepare ({ 44100.0, 128, 1 });

            auto x = noise (4096, 9);
            // The inserted samples alternate: NaN on even indices, infinity on odd ones.
            for (size_t i = 1000; i < 1010; ++i)
                x[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();

            const auto out = render (o, { x }, 128, powerOn);

            // The longest path has a latency of about 75 samples and an impulse response twice that.
            for (size_t i = 1010 + 400; i < out[0].size(); ++i)
                ASSERT_TRUE (std::isfinite (out[0][i]))
                    << "factor index " << index << " power " << powerOn << " sample " << i;
        }
    }
}

TEST (OversamplerInput, BlocksBeforePrepareAreLeftUntouched)
{
    AnalogOversampler o (3);
    const auto x = noise (512, 2);
    // Without a prepare call, both process and processBypass must leave the samples exactly as
    // they were.
    EXPECT_TRUE (bitIdentical (render (o, { x }, 512, true)[0], x));
    EXPECT_TRUE (bitIdentical (render (o, { x }, 512, false)[0], x));
}

TEST (OversamplerInput, NonLinearSectionSeesTheOversampledRateAndBlock)
{
    for (int index = 0; index < AnalogOversampler::numFactors; ++index)
    {
        AnalogOversampler o (5);
        juce::dsp::ProcessSpec seen {};
        size_t largestBlock = 0;
        o.prepareFunction = [&] (juce::dsp::ProcessSpec s) { seen = s; };
        o.processFunction = [&] (AnalogOversampler::Context c)
        { largestBlock = std::max (largestBlock, c.getOutputBlock().getNumSamples()); };

        o.setRequestedIndex ((float) index);
        o.prepare ({ 48000.0, 300, 2 });
        render (o, { noise (900, 1), noise (900, 2) }, 300);

        const auto factor = (juce::uint32) AnalogOversampler::factors[index];
        // The section is prepared at the host rate times the factor. At index 5 with factor 32
        // this is 1,536,000 Hz, with a block of 9600 samples.
        EXPECT_EQ (seen.sampleRate, 48000.0 * factor);
        EXPECT_EQ (seen.maximumBlockSize, 300u * factor);
        EXPECT_EQ (seen.numChannels, 2u);
        EXPECT_EQ (largestBlock, (size_t) (300u * factor));
    }
}

} // namespace
