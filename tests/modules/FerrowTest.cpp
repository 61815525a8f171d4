// Ferrow Tape against outside references: each reproduce-curve network against the same chain
// of cookbook filters in sox (magnitude and phase), the whole module's level at each speed
// against sox's network magnitude (the tubes below their knee scale with their input), the
// speed switch's fade (a linear ramp down, the change at the silent sample, the oversampler's
// latency held silent, a linear ramp up, no click), the switch driven from another thread, a
// restored speed taking effect from the first block, the LED law and the slot menu.
#include "ModuleTestSupport.h"

#include "modules/preamp/FerrowProcessor.h"
#include "rack/ParameterManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <thread>

using namespace calderwyn::test::modules;
using ViduZuvodari2::FerrowProcessor;

namespace
{
FerrowProcessor& ferrowOf (Module& m)
{
    auto* p = dynamic_cast<FerrowProcessor*> (m.module.get());
    EXPECT_NE (p, nullptr);
    return *p;
}

/** The same chains in sox, one per "ips" position: the cookbook all-pass, peaks and low-pass,
    and the state-variable high-pass as the cookbook high-pass (the same bilinear response).
    The 7.5 ips network has its low-pass switched off. */
const char* const soxChains[FerrowProcessor::numSpeeds] = {
    "allpass 50 0.8q",
    "allpass 50 0.8q equalizer 16 0.66723q 3.871502 highpass -2 4 0.7q equalizer 82.386 0.711603q -0.672423 "
    "equalizer 2248.18 0.7q -0.259358 lowpass -2 14718.762 0.7q equalizer 7692.482 0.7q 0.7",
    "allpass 50 0.8q equalizer 31.062 0.66723q 3.388505 highpass -2 8.324 0.7q equalizer 92.103 0.514995q -0.402531 "
    "equalizer 407.923 1.002646q 0.408651 equalizer 5578.77 0.7q -0.358987",
    "allpass 50 0.8q equalizer 55.401 0.66723q 2.9 highpass -2 16.834 0.7q equalizer 228.941 0.514995q -0.65035 "
    "equalizer 2312.248 0.614842q -0.341329 lowpass -2 21132.862 0.5q equalizer 831.556 1q 0.155113",
};

/** The transform of a response at f (a rotating phasor, in double). */
std::complex<double> transformAt (const std::vector<double>& h, double f, double fs)
{
    const std::complex<double> turn = std::polar (1.0, -2.0 * pi * f / fs);
    std::complex<double> z = 1.0, sum = 0.0;
    for (size_t n = 0; n < h.size(); ++n)
    {
        sum += h[n] * z;
        z *= turn;
        if ((n & 1023) == 1023)
            z /= std::abs (z);
    }
    return sum;
}

/** One speed's network on an impulse of `height`, in blocks of 512, both channels. */
std::vector<double> networkResponse (FerrowProcessor& f, int speed, size_t length, float height)
{
    std::vector<float> left (length, 0.0f), right (length, 0.0f);
    left[0] = right[0] = height;
    float* channels[] = { left.data(), right.data() };
    juce::dsp::AudioBlock<float> block (channels, 2, length);
    for (size_t start = 0; start < length; start += 512)
    {
        auto piece = block.getSubBlock (start, std::min<size_t> (512, length - start));
        f.processNetwork (speed, juce::dsp::ProcessContextReplacing<float> (piece));
    }
    EXPECT_EQ (left, right);
    std::vector<double> h (left.begin(), left.end());
    for (auto& v : h)
        v /= height;
    return h;
}

/** sox's response of a chain to an impulse of `height`, scaled to a unit impulse. */
std::vector<double> soxResponse (const std::string& chain, double rate, size_t length, float height,
                                 const std::string& tag)
{
    std::vector<float> impulse (length, 0.0f);
    impulse[0] = height;
    auto h = runSox (impulse, rate, chain, tag);
    for (auto& v : h)
        v /= height;
    return h;
}

/** Log-spaced frequencies from 10 Hz to 20 kHz. */
std::vector<double> testFrequencies()
{
    std::vector<double> f;
    for (int i = 0; i <= 90; ++i)
        f.push_back (10.0 * std::pow (2000.0, i / 90.0));
    return f;
}

//==============================================================================
struct NetworkCase
{
    int speed;
    double rate;
};

void PrintTo (const NetworkCase& c, std::ostream* os)
{
    *os << "ips " << c.speed << " at " << c.rate;
}

class FerrowNetwork : public ::testing::TestWithParam<NetworkCase>
{
};

TEST_P (FerrowNetwork, ResponseMatchesTheCookbookChainInSox)
{
    const auto& c = GetParam();
    Module m ("FerrowTape", c.rate);

    // Long enough for the 4 Hz high-pass to ring down far below the tolerances.
    constexpr size_t length = 1 << 17;
    constexpr float height = 0.25f;
    const auto module = networkResponse (ferrowOf (m), c.speed, length, height);
    const auto sox = soxResponse (soxChains[c.speed], c.rate, length, height,
                                  "ferrow-" + std::to_string (c.speed) + "-" + std::to_string ((int) c.rate));
    ASSERT_EQ (sox.size(), module.size());

    double worstDb = 0.0, worstDegrees = 0.0;
    for (const double f : testFrequencies())
    {
        const auto a = transformAt (module, f, c.rate), b = transformAt (sox, f, c.rate);
        const double db = toDb (std::abs (a)) - toDb (std::abs (b));
        const double degrees = std::arg (a / b) * 180.0 / pi;
        worstDb = std::max (worstDb, std::abs (db));
        worstDegrees = std::max (worstDegrees, std::abs (degrees));
        EXPECT_NEAR (db, 0.0, 0.01) << f << " Hz";
        EXPECT_NEAR (degrees, 0.0, 0.5) << f << " Hz";
    }
    std::printf ("ips %d at %.0f Hz: largest difference from sox %.2e dB, %.2e degrees\n", c.speed, c.rate, worstDb,
                 worstDegrees);
}

INSTANTIATE_TEST_SUITE_P (Speeds, FerrowNetwork,
                          ::testing::Values (NetworkCase { 0, 44100.0 }, NetworkCase { 1, 44100.0 },
                                             NetworkCase { 2, 44100.0 }, NetworkCase { 3, 44100.0 },
                                             NetworkCase { 0, 96000.0 }, NetworkCase { 1, 96000.0 },
                                             NetworkCase { 2, 96000.0 }, NetworkCase { 3, 96000.0 }),
                          [] (const auto& info) {
                              return "ips" + std::to_string (info.param.speed) + "_"
                                  + std::to_string ((int) info.param.rate);
                          });

TEST (FerrowNetwork, SevenAndAHalfIpsLeavesItsLowPassOut)
{
    Module m ("FerrowTape", 44100.0);
    auto& network = ferrowOf (m).getNetwork (2);
    ASSERT_EQ (network.getNumFilters(), 7);
    for (int k = 0; k < network.getNumFilters(); ++k)
    {
        const bool isLowPass = network.left[k]->getType() == 0;
        EXPECT_EQ (network.left[k]->enabled.load(), ! isLowPass) << "filter " << k;
        EXPECT_EQ (network.right[k]->enabled.load(), ! isLowPass) << "filter " << k;
    }
    EXPECT_FLOAT_EQ (network.left[5]->getFrequency(), 14718.762f);
}

//==============================================================================
/** A stereo sine of `amplitude`. */
std::vector<std::vector<float>> stereoSine (double frequency, double rate, size_t length, double amplitude)
{
    std::vector<std::vector<float>> s (2, std::vector<float> (length));
    for (size_t n = 0; n < length; ++n)
        s[0][n] = s[1][n] = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) n / rate));
    return s;
}

/** The level of the component at f over a whole number of its periods (bin-exact). */
double fundamentalDb (const std::vector<float>& x, size_t from, size_t length, double f, double rate)
{
    std::vector<double> part (x.begin() + (std::ptrdiff_t) from, x.begin() + (std::ptrdiff_t) (from + length));
    return toDb (2.0 * std::abs (transformAt (part, f, rate)) / (double) length);
}

TEST (FerrowModule, LevelAtEachSpeedFollowsTheNetworkMagnitudeInSox)
{
    // Below their knee the tube stages scale with their input, so a sine's fundamental at
    // speed k over its level at speed 0 (the all-pass alone) is the network's magnitude.
    constexpr double rate = 48000.0;
    constexpr size_t settle = 72000, measure = 48000; // 1 Hz bins: every frequency below is whole
    const double frequencies[] = { 16, 31, 55, 82, 230, 2250, 8000, 15000 };

    constexpr size_t irLength = 1 << 17;
    std::vector<std::vector<double>> soxIr;
    for (int speed = 0; speed < FerrowProcessor::numSpeeds; ++speed)
        soxIr.push_back (
            soxResponse (soxChains[speed], rate, irLength, 0.25f, "ferrow-level-" + std::to_string (speed)));

    for (const int oversampling : { 0, 3 })
        for (const double f : frequencies)
        {
            double level[FerrowProcessor::numSpeeds] {};
            for (int speed = 0; speed < FerrowProcessor::numSpeeds; ++speed)
            {
                Module m ("FerrowTape", rate);
                m.set ("qxoversampling", (float) oversampling);
                m.set ("ips", (float) speed);
                m.module->prepareToPlay ({ rate, 512, 2 });

                auto audio = stereoSine (f, rate, settle + measure, std::pow (10.0, -30.0 / 20.0));
                m.process (audio);
                level[speed] = fundamentalDb (audio[0], settle, measure, f, rate);
            }

            for (int speed = 1; speed < FerrowProcessor::numSpeeds; ++speed)
            {
                const double expected = toDb (std::abs (transformAt (soxIr[(size_t) speed], f, rate)))
                    - toDb (std::abs (transformAt (soxIr[0], f, rate)));
                std::printf ("oversampling index %d, ips %d, %5.0f Hz: %+.4f dB, sox %+.4f dB\n", oversampling, speed,
                             f, level[speed] - level[0], expected);
                EXPECT_NEAR (level[speed] - level[0], expected, 0.05)
                    << "ips " << speed << " at " << f << " Hz, oversampling index " << oversampling;
            }
        }
}

//==============================================================================
TEST (FerrowSpeedSwitch, EnvelopeIsALinearRampDownTheHoldAndALinearRampUp)
{
    // The switch alone on a constant: the gain is k / steps on the way down and up, exactly 0
    // at the silent sample and through the hold.
    for (const int hold : { 0, 37 })
    {
        ModellingDSP::ZentrivoDSP::QuickSwitch s;
        s.prepare (44100.0);
        ASSERT_EQ (s.getStepsPerRamp(), 3527);
        s.fadeOut();
        EXPECT_EQ (s.silentSampleWithin (4000), 3526);
        EXPECT_EQ (s.silentSampleWithin (3526), -1);

        std::vector<float> ones (3 * 3527 + (size_t) hold + 100, 1.0f);
        float* channels[] = { ones.data() };
        juce::dsp::AudioBlock<float> block (channels, 1, ones.size());
        for (size_t start = 0; start < ones.size(); start += 100)
            s.process (block.getSubBlock (start, std::min<size_t> (100, ones.size() - start)), hold);

        for (size_t n = 0; n < ones.size(); ++n)
        {
            double expected = 1.0;
            if (n <= 3526)
                expected = 1.0 - (double) (n + 1) / 3527.0;
            else if (n <= 3526 + (size_t) hold)
                expected = 0.0;
            else if (n <= 3526 + (size_t) hold + 3527)
                expected = (double) (n - 3526 - (size_t) hold) / 3527.0;
            ASSERT_NEAR (ones[n], expected, 1.0e-6) << "sample " << n << ", hold " << hold;
            if (expected == 0.0)
            {
                ASSERT_EQ (ones[n], 0.0f) << "sample " << n;
            }
        }
        EXPECT_FALSE (s.isActive());
    }
}

/** A module at 44.1 kHz, oversampling index and speed set before it is prepared. */
Module preparedAt (int oversampling, int speed, double rate = 44100.0)
{
    Module m ("FerrowTape", rate);
    m.set ("qxoversampling", (float) oversampling);
    m.set ("ips", (float) speed);
    m.module->prepareToPlay ({ rate, 512, 2 });
    return m;
}

/** The largest absolute sample of sox's `highpass -2 10000` of x. */
double peakAbove10kHz (const std::vector<double>& x, double rate, const std::string& tag)
{
    const std::vector<float> in (x.begin(), x.end());
    const auto out = runSox (in, rate, "highpass -2 10000", tag);
    double peak = 0.0;
    for (const double v : out)
        peak = std::max (peak, std::abs (v));
    return peak;
}

TEST (FerrowSpeedSwitch, TwoToThreeFadesOutChangesAtSilenceHoldsTheLatencyAndFadesIn)
{
    constexpr double rate = 44100.0;
    constexpr int steps = 3527;
    constexpr size_t change = 86 * 512; // a block boundary, after the start has settled
    const double amplitude = std::pow (10.0, -20.0 / 20.0);

    for (const int oversampling : { 0, 3 })
    {
        auto m = preparedAt (oversampling, 2);
        auto old = preparedAt (oversampling, 2);   // the old curve, never switched
        auto fresh = preparedAt (oversampling, 3); // the new curve, from the start

        const int hold = ferrowOf (m).getSwitchHoldSamples();
        const float latency = (float) m.module->getLatency();
        if (oversampling == 0)
        {
            EXPECT_EQ (hold, 0);
        }
        else
        {
            EXPECT_GE ((float) hold, latency);
        }
        EXPECT_EQ (ferrowOf (m).getSwitchSteps(), steps);

        const size_t length = change + 2 * (size_t) steps + (size_t) hold + 8192;
        const auto input = stereoSine (997.0, rate, length, amplitude);
        auto out = input, oldOut = input, freshOut = input;
        old.process (oldOut);
        fresh.process (freshOut);

        std::vector<std::vector<float>> head { { out[0].begin(), out[0].begin() + change },
                                               { out[1].begin(), out[1].begin() + change } };
        m.process (head);
        m.set ("ips", 3.0f);
        std::vector<std::vector<float>> tail { { out[0].begin() + change, out[0].end() },
                                               { out[1].begin() + change, out[1].end() } };
        m.process (tail);
        EXPECT_EQ (ferrowOf (m).getSpeedInForce(), 3);

        std::vector<float> result (head[0]);
        result.insert (result.end(), tail[0].begin(), tail[0].end());

        const size_t silent = change + steps - 1;
        std::vector<double> difference (length, 0.0);
        double worstDown = 0.0, worstUp = 0.0;
        for (size_t n = 0; n < length; ++n)
        {
            double envelope = 1.0;
            bool newCurve = n > silent;
            if (n >= change && n <= silent)
                envelope = 1.0 - (double) (n - change + 1) / steps;
            else if (n > silent && n <= silent + (size_t) hold)
                envelope = 0.0;
            else if (n > silent + (size_t) hold && n <= silent + (size_t) hold + steps)
                envelope = (double) (n - silent - (size_t) hold) / steps;

            const double ideal = envelope * (newCurve ? freshOut[0][n] : oldOut[0][n]);
            difference[n] = result[n] - ideal;

            if (n < change)
            {
                ASSERT_EQ (result[n], oldOut[0][n]) << "sample " << n;
            }
            else if (! newCurve)
                worstDown = std::max (worstDown, std::abs (difference[n]));
            else
                worstUp = std::max (worstUp, std::abs (difference[n]));

            if (n >= silent && n <= silent + (size_t) hold)
            {
                ASSERT_EQ (result[n], 0.0f) << "sample " << n << ": silent through the hold";
            }
        }
        EXPECT_NE (result[silent - 1], 0.0f);
        EXPECT_NE (result[silent + (size_t) hold + 1], 0.0f);

        // Down: the same processing as the unswitched module, times the ramp.
        EXPECT_LT (worstDown, 1.0e-6) << "oversampling index " << oversampling;
        // Up: the new curve times the ramp; the network starting from silence leaves a small
        // low-frequency difference from a network that ran the new curve all along.
        EXPECT_LT (worstUp, 2.0e-3 * amplitude) << "oversampling index " << oversampling;

        const double click = peakAbove10kHz (difference, rate, "ferrow-click-" + std::to_string (oversampling));
        std::printf ("oversampling index %d: hold %d samples (latency %.2f), worst difference down %.2e, up %.2e, "
                     "above 10 kHz %.1f dBFS\n",
                     oversampling, hold, latency, worstDown, worstUp, toDb (click));
        EXPECT_LT (toDb (click), -80.0) << "oversampling index " << oversampling;
    }
}

TEST (FerrowSpeedSwitch, ParameterThreadMovingTheSpeedLeavesTheOutputOnTheLastCurve)
{
    // The parameter thread only stores the request; the audio thread owns the fade. However
    // the moves interleave with the blocks, the output is back at full level through the
    // last requested curve within two ramps and the hold after the last move.
    constexpr double rate = 44100.0;
    for (const int oversampling : { 0, 3 })
    {
        auto m = preparedAt (oversampling, 2);
        auto& f = ferrowOf (m);
        const int hold = f.getSwitchHoldSamples();
        const auto sine = stereoSine (997.0, rate, 512, 0.1);

        // Groups of eight moves, each group after the audio thread has run another block: the
        // moves land between and during blocks at every point of the fades.
        std::atomic<bool> done { false };
        std::atomic<int> last { 2 }, blocks { 0 };
        std::thread parameters (
            [&]
            {
                std::mt19937 random (oversampling + 1);
                for (int i = 0; i < 1000; ++i)
                {
                    const int speed = (int) (random() % 4);
                    m.set ("ips", (float) speed);
                    last.store (speed);
                    if (i % 8 == 7)
                    {
                        const int seen = blocks.load();
                        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (5);
                        while (blocks.load() == seen && std::chrono::steady_clock::now() < giveUp)
                            std::this_thread::yield();
                    }
                }
                done.store (true);
            });

        while (! done.load())
        {
            auto block = sine;
            m.process (block);
            blocks.fetch_add (1);
        }
        parameters.join();

        // The last move is seen at the next block; from there two ramps and the hold.
        const size_t after = 512 + 2 * (size_t) f.getSwitchSteps() + (size_t) hold;
        std::vector<std::vector<float>> settle (2, std::vector<float> (after));
        for (size_t n = 0; n < after; ++n)
            settle[0][n] = settle[1][n] = sine[0][n % 512];
        m.process (settle);

        EXPECT_EQ (f.getSpeedInForce(), last.load()) << "oversampling index " << oversampling;
        EXPECT_GE (blocks.load(), 1000 / 8);

        // At full level through the last curve: the same level as a module that ran it all along.
        auto reference = preparedAt (oversampling, last.load());
        const auto longSine = stereoSine (1000.0, rate, 44100, 0.1);
        auto a = longSine, b = longSine;
        m.process (a);
        reference.process (b);
        EXPECT_NEAR (fundamentalDb (a[0], 44100 - 4410, 4410, 1000.0, rate),
                     fundamentalDb (b[0], 44100 - 4410, 4410, 1000.0, rate), 0.01);
    }
}

TEST (FerrowSpeedSwitch, MonoBlockRunsTheLeftChainAndFadesItAlike)
{
    // One channel: the left network, the left tube stage and the fade on channel 0, the same
    // samples as the left channel of a stereo block.
    constexpr double rate = 44100.0;
    for (const int oversampling : { 0, 2 })
    {
        auto stereo = preparedAt (oversampling, 2);
        Module mono ("FerrowTape", rate, 512, 1);
        mono.set ("qxoversampling", (float) oversampling);
        mono.module->prepareToPlay ({ rate, 512, 1 });

        const size_t length = 40 * 512;
        auto two = stereoSine (331.0, rate, length, 0.3);
        for (auto& v : two[1])
            v = -v;
        auto one = std::vector<std::vector<float>> { two[0] };

        std::vector<std::vector<float>> twoHead { { two[0].begin(), two[0].begin() + 4096 },
                                                  { two[1].begin(), two[1].begin() + 4096 } },
            twoTail { { two[0].begin() + 4096, two[0].end() }, { two[1].begin() + 4096, two[1].end() } };
        std::vector<std::vector<float>> oneHead { { one[0].begin(), one[0].begin() + 4096 } },
            oneTail { { one[0].begin() + 4096, one[0].end() } };

        stereo.process (twoHead);
        mono.process (oneHead);
        stereo.set ("ips", 1.0f);
        mono.set ("ips", 1.0f);
        stereo.process (twoTail);
        mono.process (oneTail);

        EXPECT_EQ (oneHead[0], twoHead[0]) << "oversampling index " << oversampling;
        EXPECT_EQ (oneTail[0], twoTail[0]) << "oversampling index " << oversampling;
        EXPECT_EQ (ferrowOf (mono).getSpeedInForce(), 1);
    }
}

//==============================================================================
TEST (FerrowRestore, RestoredSpeedPlaysFromTheFirstBlockAtFullLevel)
{
    constexpr double rate = 44100.0;
    const auto input = stereoSine (997.0, rate, 512, 0.1);

    // The state a session saved: "ips" 3.
    juce::ValueTree saved;
    {
        Module source ("FerrowTape", rate);
        source.set ("ips", 3.0f);
        saved = source.module->getParameterManager()->state.copyState();
    }

    // As a slot restores it: prepared first, then the state, then audio.
    for (const bool announced : { true, false })
    {
        Module restored ("FerrowTape", rate);
        restored.module->getParameterManager()->replaceStoredState (saved);
        if (announced)
            restored.module->setStateCalled();
        EXPECT_EQ (restored.get ("ips"), 3.0f);

        auto reference = preparedAt (0, 3);
        auto a = input, b = input;
        restored.process (a);
        reference.process (b);
        EXPECT_EQ (a, b) << (announced ? "with" : "without") << " setStateCalled";
        EXPECT_EQ (ferrowOf (restored).getSpeedInForce(), 3);
    }

    // Once audio has run, a change fades.
    Module playing ("FerrowTape", rate);
    auto a = input;
    playing.process (a);
    playing.set ("ips", 0.0f);
    a = input;
    playing.process (a);
    EXPECT_EQ (ferrowOf (playing).getSpeedInForce(), 2);
}

//==============================================================================
/** The peak of |(L + R) / 2|, what the meters read from a stereo block. */
float blockPeak (const std::vector<std::vector<float>>& audio)
{
    float peak = 0.0f;
    for (size_t n = 0; n < audio[0].size(); ++n)
        peak = std::max (peak, std::abs ((audio[0][n] + audio[1][n]) * 0.5f));
    return peak;
}

TEST (FerrowLed, FollowsOneMinusTheRootOfTheTubesLevelRatio)
{
    constexpr double rate = 48000.0;
    struct Case
    {
        float gain, trim, bias, amplitude;
    };

    for (const auto& c : { Case { 0, 0, 0, 0.1f }, Case { 16, -24, 0, 0.3f }, Case { 32, 24, 0.5f, 0.5f },
                           Case { 24, 6, 1, 0.05f }, Case { 8, -6, 0.2f, 0.9f } })
    {
        Module m ("FerrowTape", rate);
        m.set ("gain", c.gain);
        m.set ("trim", c.trim);
        m.set ("bias", c.bias);

        std::vector<std::vector<float>> in, out;
        for (int i = 0; i < 40; ++i) // the ramps settle
        {
            in = stereoSine (440.0, rate, 512, c.amplitude);
            for (auto& v : in[1])
                v *= 0.5f;
            out = in;
            m.process (out);
        }

        // The output meter sits before the trim: the trim is divided out of the output's peak.
        const float pIn = blockPeak (in);
        const float pOut = blockPeak (out) / std::pow (10.0f, c.trim / 20.0f);
        const float expected = 1.0f - std::sqrt (juce::jlimit (0.0f, 1.0f, 0.6f * pOut / pIn));
        EXPECT_NEAR (m.module->getVU (0), expected, 1.0e-3)
            << "gain " << c.gain << " trim " << c.trim << " bias " << c.bias;
    }
}

TEST (FerrowLed, DarkWhenOffSilentOrNotFinite)
{
    constexpr double rate = 48000.0;
    Module m ("FerrowTape", rate);

    std::vector<std::vector<float>> silence (2, std::vector<float> (512, 0.0f));
    m.process (silence);
    EXPECT_EQ (m.module->getVU (0), 0.0f) << "silent";

    auto sine = stereoSine (440.0, rate, 512, 0.5);
    m.process (sine);
    EXPECT_GT (m.module->getVU (0), 0.0f);

    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto broken = stereoSine (440.0, rate, 512, 0.5);
        broken[0][100] = broken[1][100] = bad;
        m.process (broken);
        const float led = m.module->getVU (0);
        EXPECT_TRUE (std::isfinite (led)) << bad;
        EXPECT_GE (led, 0.0f);
        EXPECT_LE (led, 1.0f);
    }

    m.set ("power", 0.0f);
    auto again = stereoSine (440.0, rate, 512, 0.5);
    m.process (again);
    EXPECT_EQ (m.module->getVU (0), 0.0f) << "off";
}

//==============================================================================
TEST (FerrowModule, GainDrivesTheTubesAndTheMenuOffersOversampling)
{
    Module m ("FerrowTape", 48000.0);
    m.set ("gain", 32.0f);
    std::vector<std::vector<float>> audio (2, std::vector<float> (4096, 0.0f));
    m.process (audio);
    EXPECT_NEAR (toDb (ferrowOf (m).getPreamp().tubes.left.getInputGain()), 24.0, 1.0e-4);
    EXPECT_NEAR (toDb (ferrowOf (m).getPreamp().tubes.right.getInputGain()), 24.0, 1.0e-4);

    juce::PopupMenu menu;
    m.module->makeCalderwynMenu (menu);
    juce::StringArray items;
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
    {
        const auto& item = it.getItem();
        items.add (item.isSectionHeader ? "[" + item.text + "]" : (item.isSeparator ? "-" : item.text));
    }
    EXPECT_EQ (items.joinIntoString ("|"),
               "[Ferrow Tape]|-|[Oversampling]|No Oversampling|2x Linear Phase|4x Linear Phase|8x Linear Phase");
    EXPECT_EQ (m.module->getName(), "Ferrow Tape");
    EXPECT_EQ (ferrowOf (m).getProductName(), "FERROW TAPE");
    EXPECT_TRUE (m.module->hasVU());
}

} // namespace
