// Chorus, Delay and Delay (TS) against closed forms: the chorus's base delay and its dry share,
// the echo taps found by cross-correlation, the feedback series, the right channel's width
// offset, the skewed mix, the note table at two tempi, and the lines' memory held within the
// tempo bound (growth counted through the documented growth observer).
#include "ModuleTestSupport.h"

#include "conformance/ConformanceSupport.h"
#include "modules/time/RackChorusProcessor.h"
#include "modules/time/RackDelayProcessor.h"

#include <array>
#include <complex>
#include <iostream>

using namespace calderwyn::test::modules;
using ViduZuvodari2::RackDelayProcessor;
using ViduZuvodari2::RackDelayProcessorTS;

namespace
{
constexpr double rate = 48000.0;

/** Lag in [from, to) where the cross-correlation of `out` with `in` peaks (by magnitude). */
int correlationPeak (const std::vector<float>& in, const std::vector<float>& out, int from, int to)
{
    int best = from;
    double bestValue = -1.0;
    for (int lag = from; lag < to; ++lag)
    {
        double sum = 0.0;
        for (size_t n = 0; n + (size_t) lag < out.size(); ++n)
            sum += (double) in[n] * out[n + (size_t) lag];
        if (std::abs (sum) > bestValue)
        {
            bestValue = std::abs (sum);
            best = lag;
        }
    }
    return best;
}

std::vector<float> noiseBurst (size_t length, size_t burst, std::uint32_t seed)
{
    juce::Random random ((juce::int64) seed);
    std::vector<float> x (length, 0.0f);
    for (size_t n = 0; n < burst; ++n)
        x[n] = random.nextFloat() * 2.0f - 1.0f;
    return x;
}

/** Sets parameters, then prepares again so that every ramp starts at its value. */
void setAndPrepare (Module& m, std::initializer_list<std::pair<const char*, float>> settings)
{
    for (const auto& [id, v] : settings)
        m.set (id, v);
    m.module->prepareToPlay (juce::dsp::ProcessSpec { m.sampleRate, (juce::uint32) m.blockSize, 2 });
}

size_t argmaxAbs (const std::vector<double>& x, size_t from, size_t to)
{
    size_t best = from;
    for (size_t n = from; n < std::min (to, x.size()); ++n)
        if (std::abs (x[n]) > std::abs (x[best]))
            best = n;
    return best;
}
} // namespace

//==============================================================================
TEST (Chorus, DepthZeroDelaysByTheBaseDelayBesideTheDryShare)
{
    Module m ("Chorus", rate);
    setAndPrepare (m, { { "depth", 0.0f } });

    const auto ir = m.impulseResponse (4000);
    const auto lag = (int) std::lround (14.0 * rate / 1000.0);

    // Level 5: mix 0.5, equal power (π/4); the echo of the feedback is -0.12 of the first.
    EXPECT_NEAR (ir[0], std::cos (pi / 4.0), 1.0e-6);
    EXPECT_EQ ((int) argmaxAbs (ir, 1, ir.size()), lag);
    EXPECT_NEAR (ir[(size_t) lag], std::sin (pi / 4.0), 1.0e-5);

    const auto in = noiseBurst (8000, 2000, 3);
    std::vector<std::vector<float>> audio { in, in };
    m.module->prepareToPlay (juce::dsp::ProcessSpec { rate, 512, 2 });
    m.process (audio);
    EXPECT_EQ (correlationPeak (in, audio[0], 10, 2000), lag);
}

TEST (Chorus, LevelZeroEqualsTheInput)
{
    Module m ("Chorus", rate);
    setAndPrepare (m, { { "level", 0.0f }, { "depth", 10.0f }, { "rate", 10.0f } });

    const auto in = noiseBurst (20000, 20000, 4);
    std::vector<std::vector<float>> audio { in, in };
    m.process (audio);
    for (size_t n = 0; n < in.size(); ++n)
        ASSERT_EQ (audio[0][n], in[n]) << n;
}

TEST (Chorus, AOneChannelBlockLeavesTheRightInstanceAlone)
{
    Module a ("Chorus", rate), b ("Chorus", rate);

    // a hears a long one-channel block first; its right instance must not move meanwhile.
    a.processMono (noiseBurst (30000, 30000, 5));

    const auto in = noiseBurst (6000, 3000, 6);
    std::vector<std::vector<float>> outA { in, in }, outB { in, in };
    a.process (outA);
    b.process (outB);
    for (size_t n = 0; n < in.size(); ++n)
        ASSERT_EQ (outA[1][n], outB[1][n]) << n;
}

//==============================================================================
TEST (Delay, TapsSitWhereTheirTimesSay)
{
    Module m ("Delay", rate, 512);
    setAndPrepare (m,
                   { { "delay", 120.0f },
                     { "delay2", 45.0f },
                     { "level2", 100.0f },
                     { "delay3", 333.0f },
                     { "level3", 100.0f },
                     { "feedback", 0.0f },
                     { "mix", 100.0f } });

    const auto in = noiseBurst (24000, 1500, 7);
    std::vector<std::vector<float>> audio { in, in };
    m.process (audio);

    int previous = 0;
    for (const double ms : { 45.0, 120.0, 333.0 })
    {
        const int expected = (int) std::lround (ms * rate / 1000.0);
        const int found = correlationPeak (in, audio[0], previous + 20, expected + 200);
        EXPECT_EQ (found, expected) << ms << " ms";
        previous = expected;
    }
}

TEST (Delay, EchoNComesBackAtTheFeedbackShareToThePowerN)
{
    struct Case
    {
        float feedback, level2, level3;
    };
    // Taps 2 and 3 at time 0 add nothing, yet their levels divide the feedback.
    for (const auto c : { Case { 50.0f, 0.0f, 0.0f }, Case { 80.0f, 50.0f, 30.0f }, Case { 100.0f, 100.0f, 0.0f } })
    {
        Module m ("Delay", rate);
        setAndPrepare (m,
                       { { "delay", 100.0f },
                         { "delay2", 0.0f },
                         { "delay3", 0.0f },
                         { "level2", c.level2 },
                         { "level3", c.level3 },
                         { "feedback", c.feedback },
                         { "mix", 100.0f } });

        const auto ir = m.impulseResponse (30000);
        const double share = c.feedback / 100.0 * 0.99 / (1.0 + c.level2 / 100.0 + c.level3 / 100.0);
        const size_t d = 4800;
        for (int n = 1; n <= 5; ++n)
        {
            // Echo n leaves n - 1 samples late: the feedback enters one sample after the tap.
            const size_t at = (size_t) n * d + (size_t) (n - 1);
            EXPECT_NEAR (ir[at], std::pow (share, n - 1), 1.0e-5) << "feedback " << c.feedback << ", echo " << n;
        }
    }
}

TEST (Delay, WidthHundredPutsTheRightEchoTenMillisecondsLater)
{
    Module m ("Delay", rate);
    setAndPrepare (m, { { "width", 100.0f }, { "feedback", 0.0f }, { "mix", 100.0f } });

    std::vector<std::vector<float>> audio (2, std::vector<float> (12000, 0.0f));
    audio[0][0] = audio[1][0] = 1.0f;
    m.process (audio);

    const auto peak = [] (const std::vector<float>& x)
    { return (size_t) std::distance (x.begin(), std::max_element (x.begin(), x.end())); };
    EXPECT_EQ (peak (audio[0]), (size_t) (0.190 * rate));
    EXPECT_EQ (peak (audio[1]), (size_t) (0.200 * rate));
}

TEST (Delay, MixSkewBelowHalf)
{
    EXPECT_NEAR (RackDelayProcessor::mixForPercent (25.0f), 0.06f, 0.001f);
    EXPECT_NEAR (RackDelayProcessor::mixForPercent (50.0f), 0.5f, 1.0e-6f);
    EXPECT_NEAR (RackDelayProcessor::mixForPercent (80.0f), 0.8f, 1.0e-6f);
    EXPECT_EQ (RackDelayProcessor::mixForPercent (0.0f), 0.0f);

    // Mix 0: the input untouched.
    Module m ("Delay", rate);
    setAndPrepare (m, { { "mix", 0.0f }, { "feedback", 100.0f } });
    const auto in = noiseBurst (20000, 20000, 8);
    std::vector<std::vector<float>> audio { in, in };
    m.process (audio);
    for (size_t n = 0; n < in.size(); ++n)
        ASSERT_EQ (audio[0][n], in[n]) << n;
}

TEST (Delay, NeverGrowsWithinItsRanges)
{
    calderwyn::test::conformance::AllowDelayGrowth growth;
    Module m ("Delay", rate);
    setAndPrepare (m, { { "delay", 1000.0f }, { "delay2", 1000.0f }, { "delay3", 1000.0f }, { "width", 100.0f } });
    m.processMono (std::vector<float> (48000, 0.1f));
    std::vector<std::vector<float>> audio (2, std::vector<float> (48000, 0.1f));
    m.process (audio);
    EXPECT_EQ (growth.growths, 0);
}

//==============================================================================
TEST (DelayTS, NoteTableAtTwoTempi)
{
    for (const int bpm : { 120, 90, 999 })
        for (int n = -1; n <= 16; ++n)
        {
            Module m ("DelayTS", rate);
            m.module->setTempo (bpm);
            if (n >= 0 && n <= 15)
                setAndPrepare (m, { { "delay", (float) n }, { "feedback", 0.0f }, { "mix", 100.0f } });
            else
                setAndPrepare (m, { { "feedback", 0.0f }, { "mix", 100.0f } });

            const double beats = RackDelayProcessorTS::beatsForNote (n);
            if (n >= 0 && n <= 15)
            {
                constexpr double table[] = { 4,       6,   8.0 / 3, 2,       3,    4.0 / 3, 1,       1.5,
                                             2.0 / 3, 0.5, 0.75,    1.0 / 3, 0.25, 0.375,   1.0 / 6, 0.125 };
                EXPECT_NEAR (beats, table[n], 1.0e-6) << n;
            }
            else
            {
                EXPECT_EQ (beats, 1.0) << n;
                continue; // the parameter holds 0 … 15 only
            }

            // A fractional delay shares the echo between the two samples around it.
            const double expected = 60.0 / bpm * beats * rate;
            const auto ir = m.impulseResponse ((int) expected + 100);
            const auto whole = (size_t) expected;
            const double fraction = expected - (double) whole;
            EXPECT_NEAR (ir[whole], 1.0 - fraction, 0.01) << bpm << " BPM, note " << n;
            EXPECT_NEAR (ir[whole + 1], fraction, 0.01) << bpm << " BPM, note " << n;
        }
}

TEST (DelayTS, ATempoChangeClearsTheEchoesAndMovesTheTaps)
{
    Module m ("DelayTS", rate);
    m.module->setTempo (120);
    setAndPrepare (m, { { "delay", 6.0f }, { "feedback", 50.0f }, { "mix", 100.0f } });

    std::vector<std::vector<float>> audio (2, std::vector<float> (12000, 0.0f));
    audio[0][0] = audio[1][0] = 1.0f;
    m.process (audio);
    EXPECT_NEAR (audio[0][0], 0.0f, 1.0e-6f);

    // The echo of the impulse is due at 24000; a change to 90 BPM clears it.
    m.module->setTempo (90);
    std::vector<std::vector<float>> later (2, std::vector<float> (60000, 0.0f));
    m.process (later);
    for (const auto& channel : later)
        for (size_t n = 0; n < channel.size(); ++n)
            ASSERT_EQ (channel[n], 0.0f) << n;

    // A new impulse comes back a quarter at 90 BPM later (after the 0.2 s glide of the taps).
    std::vector<std::vector<float>> fresh (2, std::vector<float> (40000, 0.0f));
    fresh[0][0] = fresh[1][0] = 1.0f;
    m.process (fresh);
    const auto peak =
        (size_t) std::distance (fresh[0].begin() + 1,
                                std::max_element (fresh[0].begin() + 1, fresh[0].end(),
                                                  [] (float a, float b) { return std::abs (a) < std::abs (b); }))
        + 1;
    EXPECT_EQ (peak, (size_t) (60.0 / 90.0 * rate));
}

TEST (DelayTS, MemoryStaysWithinTheTempoBound)
{
    // At the slowest usable tempo (20 BPM) a line holds two bars (24 s) and a dotted whole
    // (18 s) grows it to 1.5 × 18 s; nothing ever allocates more than that, plus the two
    // samples of margin.
    for (const double fs : { 48000.0, 192000.0 })
        for (const int bpm : { 11, 20, 120, 999 })
        {
            Module m ("DelayTS", fs, 512);
            m.module->setTempo (bpm);
            m.module->prepareToPlay (juce::dsp::ProcessSpec { fs, 512, 2 });

            calderwyn::test::conformance::AllowDelayGrowth growth;
            for (const char* tap : { "delay", "delay2", "delay3" })
                m.set (tap, 1.0f); // dotted whole: 1.5 bars, past the one-bar maximum time

            std::vector<std::vector<float>> audio (2, std::vector<float> ((size_t) (0.5 * fs), 0.1f));
            m.process (audio);

            // (The line keeps the sample being written besides the capacity and its margin.)
            const double bound = 1.5 * 6.0 * 60.0 / RackDelayProcessorTS::slowestTempo * fs
                + ModellingDSP::ZentrivoDSP::GrowingDelayLine::margin + 1.0;
            const auto& echo = dynamic_cast<RackDelayProcessor&> (*m.module).getEcho();
            for (size_t ch = 0; ch < 2; ++ch)
            {
                EXPECT_LE ((double) echo[ch].getLine().getAllocatedSamples(), bound) << bpm << " BPM";
                EXPECT_GE (echo[ch].getMaximumTime(),
                           6.0f * 60000.0f / (float) RackDelayProcessorTS::usableTempo (bpm));
            }
            EXPECT_LE ((double) growth.largest, bound * sizeof (float)) << bpm << " BPM";

            // The three taps glide to the note together: one growth a channel at most.
            EXPECT_LE (growth.growths, 2) << bpm << " BPM at " << fs;

            // Steady state: nothing more.
            const int before = growth.growths;
            m.process (audio);
            EXPECT_EQ (growth.growths, before);
        }
}

//==============================================================================
TEST (ChorusBlock, SineLfoSwingsTheFrequencyByTheClosedFormWithTheRightChannelAhead)
{
    using ModellingDSP::ZentrivoDSP::Chorus;

    const double f0 = 2000.0, lfo = 5.0;
    ModellingDSP::ZentrivoDSP::StereoProcessor<Chorus> chorus;
    chorus.setParameter (Chorus::delayIndex, 14.0f);
    chorus.setParameter (Chorus::depthScaleIndex, 25.0f);
    chorus.setParameter (Chorus::feedbackIndex, 0.0f);
    chorus.setParameter (Chorus::rateIndex, (float) lfo);
    chorus.setParameter (Chorus::depthIndex, 1.0f);
    chorus.setParameter (Chorus::shapeIndex, 1.0f);
    chorus.setParameter (Chorus::mixIndex, 0.5f);
    chorus[1].setParameter (Chorus::phaseOffsetIndex, 0.4f);
    chorus.reset ((float) rate);

    const size_t length = (size_t) (1.3 * rate);
    std::vector<float> x (length);
    for (size_t n = 0; n < length; ++n)
        x[n] = (float) std::sin (2.0 * pi * f0 * (double) n / rate);
    std::vector<std::vector<float>> audio { x, x };
    std::vector<float*> pointers { audio[0].data(), audio[1].data() };
    juce::dsp::AudioBlock<float> block (pointers.data(), 2, length);
    chorus.process (juce::dsp::ProcessContextReplacing<float> (block));

    // The wet part, from its rising zero crossings: the frequency's swing at the LFO rate.
    const double expectedSwing = f0 * 25.0 * 1.0 * pi * lfo / rate;
    std::array<double, 2> phase {};
    for (size_t ch = 0; ch < 2; ++ch)
    {
        std::vector<double> wet (length);
        for (size_t n = 0; n < length; ++n)
            wet[n] = (double) audio[ch][n] - std::cos (pi / 4.0) * x[n];

        std::vector<double> crossings;
        for (size_t n = (size_t) (0.1 * rate); n + 1 < length; ++n)
            if (wet[n] < 0.0 && wet[n + 1] >= 0.0)
                crossings.push_back ((double) n + wet[n] / (wet[n] - wet[n + 1]));

        // One whole number of LFO cycles of the instantaneous frequency, against the LFO.
        std::complex<double> sum;
        int count = 0;
        double peak = 0.0;
        for (size_t k = 0; k + 1 < crossings.size(); ++k)
        {
            const double t = 0.5 * (crossings[k] + crossings[k + 1]) / rate;
            if (t > 0.1 + 1.0)
                break;
            const double deviation = rate / (crossings[k + 1] - crossings[k]) - f0;
            peak = std::max (peak, std::abs (deviation));
            sum += deviation * std::exp (std::complex<double> (0.0, -2.0 * pi * lfo * t));
            ++count;
        }
        const double swing = 2.0 * std::abs (sum) / count;
        EXPECT_NEAR (swing, expectedSwing, 0.05 * expectedSwing) << "channel " << ch;
        EXPECT_NEAR (peak, expectedSwing, 0.05 * expectedSwing) << "channel " << ch;
        phase[ch] = std::arg (sum) / (2.0 * pi);
    }

    double ahead = phase[1] - phase[0];
    ahead -= std::floor (ahead);
    EXPECT_NEAR (ahead, 0.4, 0.02);
}

TEST (DelayTS, TapsLandOnTheNoteAfterATempoChangeWhileRunning)
{
    for (const int bpm : { 90, 500, 999 })
    {
        Module m ("DelayTS", rate);
        setAndPrepare (m, { { "delay", 6.0f }, { "feedback", 0.0f }, { "mix", 100.0f } });
        std::vector<std::vector<float>> quiet (2, std::vector<float> (24000, 0.0f));
        m.process (quiet);
        m.module->setTempo (bpm);
        m.process (quiet);

        const double expected = 60.0 / bpm * rate;
        const auto ir = m.impulseResponse ((int) expected + 100);
        const auto whole = (size_t) expected;
        const double fraction = expected - (double) whole;
        EXPECT_NEAR (ir[whole], 1.0 - fraction, 0.01) << bpm << " BPM";
        EXPECT_NEAR (ir[whole + 1], fraction, 0.01) << bpm << " BPM";
    }
}

TEST (SimpleDelayBlock, ATapPassingTheMaximumGrowsTheLineAndClearsIt)
{
    using ModellingDSP::ZentrivoDSP::SimpleDelay;
    SimpleDelay d;
    d.setParameter (SimpleDelay::tap1Index, 50.0f);
    d.setParameter (SimpleDelay::feedbackIndex, 0.0f);
    d.setParameter (SimpleDelay::mixIndex, 1.0f);
    d.reset ((float) rate);
    d.setParameter (SimpleDelay::maximumIndex, 100.0f);
    EXPECT_EQ (d.getLine().getCapacity(), (int) (2 * 100 * rate / 1000));

    // 100 ms of noise, then silence; at 100 ms tap 1 starts its glide to 150 ms and passes
    // the 100 ms maximum half way.
    const auto noise = noiseBurst (30000, 4800, 9);
    std::vector<float> out (noise.size());
    int grewAt = -1;
    for (size_t n = 0; n < noise.size(); ++n)
    {
        if (n == 4800)
            d.setParameter (SimpleDelay::tap1Index, 150.0f);
        out[n] = d.process (noise[n]);
        if (grewAt < 0 && d.growths > 0)
            grewAt = (int) n;
    }

    ASSERT_GT (grewAt, 4800 + 4700);
    EXPECT_LT (grewAt, 4800 + 4900);
    EXPECT_EQ (d.growths, 1);
    EXPECT_FLOAT_EQ (d.getMaximumTime(), 1.5f * 150.0f); // 1.5 × where the tap is going
    EXPECT_GE (d.getLine().getCapacity(), (int) (1.5 * 150.0 * rate / 1000) - 1);

    // Before the growth the tap still reads the noise; from the growth on the line is empty.
    double before = 0.0;
    for (int n = grewAt - 200; n < grewAt; ++n)
        before += std::abs (out[(size_t) n]);
    EXPECT_GT (before, 1.0);
    for (size_t n = (size_t) grewAt; n < out.size(); ++n)
        ASSERT_EQ (out[n], 0.0f) << n;
}
