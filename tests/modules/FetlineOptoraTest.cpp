// Fetline and Optora: the knob maps against their formulas written out here, the settled
// compression of a steady sine against the compressor's fixed point solved here from the
// textbook curve, the dry path aligned with the oversampled wet path (mix 0 is power off bit
// for bit, mix 50 on white noise has no comb, the latency equals the impulse delay), the
// input/output link (never during a restore, never a host call off the message thread) and
// the ratio buttons' settings handed over as one set.
#include "ModuleTestSupport.h"

#include "dsp/HalfBandOversampler.h"
#include "modules/dynamics/FetlineProcessor.h"
#include "modules/dynamics/OptoraProcessor.h"
#include "support/AllocationTrap.h"
#include "support/TextbookCompressor.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <complex>
#include <cstring>
#include <random>
#include <thread>

using namespace calderwyn::test::modules;
using ModellingDSP::ZentrivoDSP::AnalogCompressorV2;
using ModellingDSP::ZentrivoDSP::CompressorSettings;
using ViduZuvodari2::FetlineProcessor;
using ViduZuvodari2::OptoraProcessor;

namespace
{
/** A value of a range from start to end skewed so that `centre` sits half way, at proportion p:
    start + (end - start) p^(1 / skew) with skew = ln 0.5 / ln ((centre - start) / (end - start)). */
double skewed (double start, double end, double centre, double p)
{
    const double skew = std::log (0.5) / std::log ((centre - start) / (end - start));
    return start + (end - start) * std::exp (std::log (p) / skew);
}

FetlineProcessor& fetline (Module& m)
{
    return dynamic_cast<FetlineProcessor&> (*m.module);
}

OptoraProcessor& optora (Module& m)
{
    return dynamic_cast<OptoraProcessor&> (*m.module);
}

const CompressorSettings& running (ModellingDSP::ZentrivoDSP::AnalogCompressorModel& model)
{
    return model.stereoCompressor.compressors[0]->getRunningSettings();
}

/** One short block, so the module takes its pending changes. */
void settle (Module& m)
{
    std::vector<std::vector<float>> silence (2, std::vector<float> (64, 0.0f));
    m.process (silence);
}

std::vector<std::vector<float>> whiteNoise (size_t length, float amplitude, unsigned seed = 7)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    std::vector<std::vector<float>> x (2, std::vector<float> (length));
    for (size_t n = 0; n < length; ++n)
        x[0][n] = x[1][n] = d (random);
    return x;
}

/** Parameters set, then prepared again as a slot does after a restore (no fades). */
void setAndPrepare (Module& m, std::initializer_list<std::pair<const char*, float>> values)
{
    for (const auto& [id, v] : values)
        m.set (id, v);
    m.module->prepareToPlay (juce::dsp::ProcessSpec { m.sampleRate, (juce::uint32) m.blockSize, 2 });
}
} // namespace

//==============================================================================
// Knob maps

TEST (FetlineKnobs, AttackAndReleaseFollowTheReversedSkewedRanges)
{
    Module m ("Fetline", 48000.0);
    auto& f = fetline (m);

    for (const int button : { 0, 4 })
        for (const float knob : { 1.0f, 2.5f, 4.0f, 5.5f, 7.0f })
        {
            m.set ("ratio", (float) button);
            m.set ("attack", knob);
            m.set ("release", knob);
            settle (m);

            const double p = 1.0 - (knob - 1.0) / 6.0;
            const double attack = skewed (0.03, 1.0, 0.8, p) * (button == 4 ? 2.5 : 1.0);
            const double release = skewed (30.0, 5000.0, 200.0, p) * (button == 4 ? 0.35 : 1.0);
            const double l = (std::clamp (1.0 - p, 0.5, 1.0) - 0.5) * 0.2;
            const double ceiling = button == 4 ? 0.21 : 0.61;

            SCOPED_TRACE ("button " + std::to_string (button) + " knob " + std::to_string (knob));
            const auto& s = running (f.getModel());
            EXPECT_NEAR (s.env1.attackMs, attack, attack * 1e-5);
            EXPECT_NEAR (s.env1.releaseMs, release, release * 1e-5);
            EXPECT_NEAR (s.autoMax, ceiling - ceiling * l, 1e-6);
        }
}

TEST (FetlineKnobs, NamedPointsOfTheKnobs)
{
    struct Case
    {
        float knob;
        int button;
        float attack, release;
    };
    for (const auto& c : { Case { 1, 0, 1.0f, 5000.0f }, Case { 4, 0, 0.8f, 200.0f }, Case { 7, 0, 0.03f, 30.0f },
                           Case { 4, 4, 2.0f, 70.0f } })
    {
        EXPECT_NEAR (FetlineProcessor::attackMs (c.knob, c.button), c.attack, 1e-4f);
        EXPECT_NEAR (FetlineProcessor::releaseMs (c.knob, c.button), c.release, c.release * 1e-5f);
    }
}

TEST (FetlineKnobs, LinkSetsTheOutputFromTheInputOnTheMessageThread)
{
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());

    struct Case
    {
        float input, output;
    };
    for (const auto& c : { Case { -50, 0 }, Case { 0, -25 }, Case { -35, -7.5f }, Case { -20, -15 } })
    {
        Module m ("Fetline", 48000.0);
        m.set ("input", c.input);
        EXPECT_NEAR (m.get ("output"), c.output, 1e-4f) << c.input;
        EXPECT_NEAR (FetlineProcessor::linkedOutputDb (c.input), (1.0 - std::abs (c.input / 50.0)) * -25.0, 1e-5);

        Module unlinked ("Fetline", 48000.0);
        unlinked.set ("link", 0.0f);
        unlinked.set ("input", c.input);
        EXPECT_EQ (unlinked.get ("output"), -12.0f) << c.input;
    }
}

TEST (OptoraKnobs, ThresholdMakeUpAndLimit)
{
    Module m ("Optora", 48000.0);
    auto& o = optora (m);

    for (const float knob : { 0.0f, 25.0f, 50.0f, 75.0f, 100.0f })
    {
        m.set ("peakreduction", knob);
        settle (m);
        const double threshold = -0.5 * skewed (0.0, 100.0, 68.23, knob / 100.0);
        EXPECT_NEAR (running (o.getModel()).thresholdDb, threshold, 1e-4) << knob;

        const double d = 100.0 - skewed (0.0, 100.0, 81.21, knob / 100.0);
        const double gain = d < 100.0 ? std::pow (10.0, -d / 20.0) : 0.0;
        EXPECT_NEAR (OptoraProcessor::makeUpGain (knob), gain, 1e-6) << knob;
    }

    EXPECT_NEAR (OptoraProcessor::thresholdDb (50.0f), -34.115f, 1e-3f);
    EXPECT_NEAR (OptoraProcessor::makeUpGain (100.0f), 1.0f, 1e-6f);
    EXPECT_NEAR (toDb (OptoraProcessor::makeUpGain (50.0f)), -18.79, 1e-3);
    EXPECT_EQ (OptoraProcessor::makeUpGain (0.0f), 0.0f);

    for (const auto& [limit, ratio, knee] : { std::tuple { 1.0f, 4.0f, 7.5f }, std::tuple { 0.0f, 3.3f, 8.0f } })
    {
        m.set ("limit", limit);
        settle (m);
        EXPECT_EQ (running (o.getModel()).ratio, ratio);
        EXPECT_EQ (running (o.getModel()).knee, knee);
    }
}

TEST (OptoraKnobs, GainAndGainDBAreNotThePreampsInputGain)
{
    Module m ("Optora", 48000.0);
    auto noise = whiteNoise (4800, 0.3f);
    m.process (noise);
    EXPECT_EQ (optora (m).getPreamp().tubes.left.getInputGain(), 1.0f);
    EXPECT_EQ (optora (m).getPreamp().tubes.right.getInputGain(), 1.0f);
}

TEST (OptoraThroughModule, GainZeroIsSilentAfterTheRamp)
{
    Module m ("Optora", 48000.0);
    m.set ("gain", 0.0f);
    auto x = whiteNoise (48000, 0.5f);
    m.process (x);

    // After the 20 ms ramp only the tube stage's DC blocker settles (from the offset the
    // signal left it): far below the signal at once, and gone soon after.
    float afterRamp = 0.0f, tail = 0.0f;
    for (size_t n = 960; n < x[0].size(); ++n)
        for (int ch = 0; ch < 2; ++ch)
            (n < 24000 ? afterRamp : tail) = std::max (n < 24000 ? afterRamp : tail, std::abs (x[(size_t) ch][n]));
    std::printf ("Optora gain 0: peak %.3g after the ramp, %.3g after 0.5 s\n", afterRamp, tail);
    EXPECT_LT (afterRamp, 1.0e-3f);
    EXPECT_LT (tail, 1.0e-6f);
}

//==============================================================================
// Settled compression against the fixed point of the compressor's loop

namespace
{
/** The gain change in dB the compressor's static curve gives a level in dB, with the limiting
    extension from 23.9:1 (slope running from 1/23.9 - 1 to -1.05 at 24). */
double staticCurveDb (double levelDb, double threshold, double ratio, double knee)
{
    if (ratio < 23.9)
        return calderwyn::test::textbookGainChangeDb (levelDb, threshold, ratio, knee);
    const double slope = -((std::min (ratio, 24.0) - 23.9) * 0.09184098 / 0.10000038 + 0.95815897);
    return calderwyn::test::textbookGainChangeDb (levelDb, threshold, 1.0 / (slope + 1.0), knee);
}

/**
    The settled level of a one-pole attack/release detector on a unit sine at 1 kHz, relative to
    the sine's peak: coefficients exp (-2 / (T fs / 1000)) for the attack and release times, the
    attack running while the input is above the state, `releaseAdd` added to the release
    coefficient (the release cast). With `rms` the detector hears the square root of a 100 Hz
    one-pole mean of the sine's square. The mean of the last 50 ms, once settled.
*/
double detectorLevel (double attackMs, double releaseMs, double releaseAdd, bool rms, double rate, double seconds)
{
    const double a = std::exp (-2.0 / (attackMs * rate / 1000.0));
    const double r = std::exp (-2.0 / (releaseMs * rate / 1000.0)) + releaseAdd;
    const double meanCoef = 1.0 - std::exp (-2.0 * pi * 100.0 / rate);
    const auto frames = (size_t) (seconds * rate), tail = (size_t) (0.05 * rate);
    double state = 0.0, square = 0.0, sum = 0.0;
    for (size_t n = 0; n < frames; ++n)
    {
        double x = std::sin (2.0 * pi * 1000.0 * (double) n / rate);
        if (rms)
        {
            square += (x * x - square) * meanCoef;
            x = std::sqrt (square);
        }
        else
        {
            x = std::abs (x);
        }
        state = x > state ? (state - x) * a + x : (state - x) * r + x;
        if (n >= frames - tail)
            sum += state;
    }
    return sum / (double) tail;
}

/**
    The settled gain G (dB) of the compressor on a sine of peak `amplitude` at `frequency`:
    the fixed point G = gainCurve C (L k(G)). The detector hears
    h = x (1 - cf + cf cfbgain sqrt G) (classic feedback), the main envelope
    o = fb G x[n-1] + (1 - fb) h (output feedback one sample late, fb = fgain 44100 / rate),
    the second envelope u = fb G x[n-1] + h; their levels are those sines' amplitudes times
    what their detectors settle to on a unit sine (the main one with the release cast at G),
    the main one raised to the attack curve, blended by the settled weight.
*/
double settledGainDb (const CompressorSettings& s, double amplitude, double frequency, double rate)
{
    const double w = 2.0 * pi * frequency / rate;
    const std::complex<double> late = std::polar (1.0, -w);
    const double fb = s.fgain * 44100.0 / rate;
    const double weight = s.isAuto ? 0.5 * s.autoMax : s.env2Mix;

    const double secondLevel =
        s.env2Enabled ? detectorLevel (s.env2.attackMs, s.env2.releaseMs, 0.0, false, rate, 20.0) : 0.0;

    const auto curveOf = [&] (double gDb)
    {
        const double g = std::pow (10.0, gDb / 20.0);
        const double k = 1.0 - s.classicFeedback + s.classicFeedback * s.cfbgain * std::sqrt (g);
        const double cast = s.isRelcast ? s.relcastAmount * (44100.0 / rate) * g * 0.001 : 0.0;
        const double main = amplitude * std::abs (fb * g * late + (1.0 - fb) * k)
            * detectorLevel (s.env1.attackMs, s.env1.releaseMs, cast, s.env1.detectionMode == 2, rate, 0.3);
        const double second = amplitude * std::abs (fb * g * late + k) * secondLevel;
        double level = std::pow (main, (double) s.attackcurve);
        if (s.env2Enabled)
            level = (1.0 - weight) * level + weight * second;
        return s.gainCurve * staticCurveDb (20.0 * std::log10 (level), s.thresholdDb, s.ratio, s.knee);
    };

    // g - curve (g) is positive at 0 dB and negative far down: bisection.
    double lo = -90.0, hi = 0.0;
    for (int i = 0; i < 60; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        (mid - curveOf (mid) > 0.0 ? hi : lo) = mid;
    }
    return 0.5 * (lo + hi);
}

/** Runs a stereo sine through the module's compressor pair at `rate` and returns the gain
    (dB) of the last 200 ms. */
double measuredGainDb (ModellingDSP::ZentrivoDSP::AnalogCompressorModel& model, double amplitude, double rate,
                       double seconds)
{
    model.prepare (juce::dsp::ProcessSpec { rate, 512, 2 });
    const auto frames = (size_t) (seconds * rate);
    const size_t tail = (size_t) (0.2 * rate);
    double in = 0.0, out = 0.0;
    std::vector<float> l (512), r (512);
    for (size_t start = 0; start < frames; start += 512)
    {
        for (size_t i = 0; i < 512; ++i)
            l[i] = r[i] = (float) (amplitude * std::sin (2.0 * pi * 1000.0 * (double) (start + i) / rate));
        std::vector<float> x = l;
        float* channels[] = { l.data(), r.data() };
        juce::dsp::AudioBlock<float> block (channels, 2, 512);
        model.stereoCompressor.processBlock (juce::dsp::ProcessContextReplacing<float> (block), nullptr);
        if (start + 512 > frames - tail)
            for (size_t i = 0; i < 512; ++i)
            {
                in += (double) x[i] * x[i];
                out += (double) l[i] * l[i];
            }
    }
    return 10.0 * std::log10 (out / in);
}
} // namespace

TEST (FetlineSettledCompression, EveryButtonAtThreeLevelsMatchesTheFixedPoint)
{
    constexpr double rate = 48000.0;
    for (int button = 0; button < 5; ++button)
        for (const double peakDb : { -40.0, -30.0, -20.0 })
        {
            Module m ("Fetline", rate);
            m.set ("ratio", (float) button);
            settle (m);
            auto& model = fetline (m).getModel();
            const double amplitude = std::pow (10.0, peakDb / 20.0);
            const double measured = measuredGainDb (model, amplitude, rate, button == 4 ? 14.0 : 5.0);
            const double expected = settledGainDb (running (model), amplitude, 1000.0, rate);
            std::printf ("Fetline button %d at %5.1f dB: settled %7.2f dB, fixed point %7.2f dB\n", button, peakDb,
                         measured, expected);
            EXPECT_NEAR (measured, expected, 0.5) << "button " << button << " at " << peakDb << " dB";
        }
}

TEST (OptoraSettledCompression, BothModesAtThreeLevelsMatchTheFixedPoint)
{
    constexpr double rate = 48000.0;
    for (const float limit : { 0.0f, 1.0f })
        for (const double peakDb : { -30.0, -20.0, -10.0 })
        {
            Module m ("Optora", rate);
            m.set ("limit", limit);
            settle (m);
            auto& model = optora (m).getModel();
            const double amplitude = std::pow (10.0, peakDb / 20.0);
            const double measured = measuredGainDb (model, amplitude, rate, 12.0);
            const double expected = settledGainDb (running (model), amplitude, 1000.0, rate);
            std::printf ("Optora limit %d at %5.1f dB: settled %7.2f dB, fixed point %7.2f dB\n", (int) limit, peakDb,
                         measured, expected);
            EXPECT_NEAR (measured, expected, 0.5) << "limit " << limit << " at " << peakDb << " dB";
        }
}

//==============================================================================
// The dry path aligned with the oversampled wet path

namespace
{
constexpr int fftOrder = 12, fftLength = 1 << fftOrder;

/** Pxy / Pxx per bin (Welch: Hann segments of 4096, half overlapping, after the first 4096 samples). */
std::vector<std::complex<double>> transfer (const std::vector<float>& x, const std::vector<float>& y)
{
    juce::dsp::FFT fft (fftOrder);
    std::vector<std::complex<double>> pxy (fftLength / 2);
    std::vector<double> pxx (fftLength / 2);
    std::vector<float> bx (2 * fftLength), by (2 * fftLength);
    for (size_t start = fftLength; start + fftLength <= x.size(); start += fftLength / 2)
    {
        std::fill (bx.begin(), bx.end(), 0.0f);
        std::fill (by.begin(), by.end(), 0.0f);
        for (int n = 0; n < fftLength; ++n)
        {
            const auto w = (float) (0.5 - 0.5 * std::cos (2.0 * pi * n / fftLength));
            bx[(size_t) n] = w * x[start + (size_t) n];
            by[(size_t) n] = w * y[start + (size_t) n];
        }
        fft.performRealOnlyForwardTransform (bx.data());
        fft.performRealOnlyForwardTransform (by.data());
        for (size_t k = 0; k < fftLength / 2; ++k)
        {
            const std::complex<double> X (bx[2 * k], bx[2 * k + 1]), Y (by[2 * k], by[2 * k + 1]);
            pxy[k] += std::conj (X) * Y;
            pxx[k] += std::norm (X);
        }
    }
    std::vector<std::complex<double>> h (fftLength / 2);
    for (size_t k = 0; k < h.size(); ++k)
        h[k] = pxy[k] / pxx[k];
    return h;
}

/** |a / b| in dB per band of 16 bins from 100 Hz to 18 kHz (power averaged); b = 1 when empty. */
std::vector<double> bandsDb (const std::vector<std::complex<double>>& a, const std::vector<std::complex<double>>& b,
                             double rate)
{
    std::vector<double> bands;
    const int first = (int) std::ceil (100.0 * fftLength / rate), last = (int) std::floor (18000.0 * fftLength / rate);
    for (int k = first; k + 16 <= last; k += 16)
    {
        double num = 0.0, den = 0.0;
        for (int i = k; i < k + 16; ++i)
        {
            num += std::norm (a[(size_t) i]);
            den += b.empty() ? 1.0 : std::norm (b[(size_t) i]);
        }
        bands.push_back (10.0 * std::log10 (num / den));
    }
    return bands;
}

double spreadDb (const std::vector<double>& bands)
{
    const auto [lo, hi] = std::minmax_element (bands.begin(), bands.end());
    return *hi - *lo;
}

/** The lag of the largest cross-correlation of y against x, between 0 and maxLag. */
int correlationLag (const std::vector<float>& x, const std::vector<float>& y, int maxLag)
{
    int best = 0;
    double bestValue = -1.0;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (size_t n = 0; n + (size_t) lag < y.size(); ++n)
            sum += (double) x[n] * y[n + (size_t) lag];
        if (sum > bestValue)
        {
            bestValue = sum;
            best = lag;
        }
    }
    return best;
}

struct AlignmentCase
{
    const char* id;
    std::initializer_list<std::pair<const char*, float>> linear; // settings that keep the wet path near linear
};

const AlignmentCase alignmentCases[] = {
    { "Fetline", { { "link", 0.0f }, { "input", -50.0f }, { "output", -12.0f } } },
    { "Optora", { { "peakreduction", 0.0f }, { "gain", 40.0f } } },
};
} // namespace

TEST (DryPathAlignment, MixZeroIsPowerOffBitForBit)
{
    for (const auto& c : alignmentCases)
        for (float os = 1; os <= 3; ++os)
        {
            Module mixed (c.id, 48000.0), off (c.id, 48000.0);
            setAndPrepare (mixed, { { "qxoversampling", os }, { "mix", 0.0f } });
            setAndPrepare (off, { { "qxoversampling", os }, { "power", 0.0f } });
            ASSERT_GT (mixed.module->getLatency(), 0) << c.id;

            auto a = whiteNoise (20000, 0.5f), b = a;
            mixed.process (a, 480);
            off.process (b, 480);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (a[(size_t) ch].data(), b[(size_t) ch].data(), a[0].size() * sizeof (float)), 0)
                    << c.id << " at " << (1 << (int) os) << "x, channel " << ch;
        }
}

TEST (DryPathAlignment, MixFiftyOnWhiteNoiseHasNoComb)
{
    constexpr double rate = 48000.0;
    for (const auto& c : alignmentCases)
        for (int os = 1; os <= 3; ++os)
        {
            const auto x = whiteNoise (48000 * 4, 0.05f);
            const auto run = [&] (float mix)
            {
                Module m (c.id, rate);
                for (const auto& [id, v] : c.linear)
                    m.set (id, v);
                setAndPrepare (m, { { "qxoversampling", (float) os }, { "mix", mix } });
                auto y = x;
                m.process (y);
                return transfer (x[0], y[0]);
            };
            const auto half = run (50.0f), wet = run (100.0f);

            // The dry part as the bypass delays it: the whole latency and a linear interpolation of its fraction.
            const double latency = ModellingDSP::ZentrivoDSP::HalfBandOversampler::getLatencyInSamples (os);
            const double whole = std::floor (latency), fraction = latency - whole;
            std::vector<std::complex<double>> aligned (half.size()), late (half.size());
            for (size_t k = 0; k < half.size(); ++k)
            {
                const double w = 2.0 * pi * (double) k / fftLength;
                const auto dry = std::polar (1.0, -w * whole) * ((1.0 - fraction) + fraction * std::polar (1.0, -w));
                aligned[k] = 0.5 * wet[k] + 0.5 * dry;
                late[k] = 0.5 * wet[k] + 0.5; // the dry part not delayed: a comb
            }

            const auto name = std::string (c.id) + " at " + std::to_string (1 << os) + "x";
            const auto againstAligned = bandsDb (half, aligned, rate);
            const auto [lo, hi] = std::minmax_element (againstAligned.begin(), againstAligned.end());
            EXPECT_LT (std::max (std::abs (*lo), std::abs (*hi)), 0.5) << name;
            EXPECT_GT (spreadDb (bandsDb (late, {}, rate)), 3.0) << name << ": the test would see a comb";

            // With a whole-sample latency the dry part is a plain delay: the blend itself is flat.
            if (fraction == 0.0)
            {
                EXPECT_LT (spreadDb (bandsDb (half, {}, rate)), 1.0) << name;
            }
            std::printf ("%s: blend against the aligned sum %.2f ... %.2f dB, blend spread %.2f dB\n", name.c_str(),
                         *lo, *hi, spreadDb (bandsDb (half, {}, rate)));
        }
}

TEST (DryPathAlignment, LatencyEqualsTheImpulseDelayOfBothPaths)
{
    for (const auto& c : alignmentCases)
        for (float os = 0; os <= 3; ++os)
            for (const float mix : { 0.0f, 100.0f })
            {
                Module m (c.id, 48000.0);
                for (const auto& [id, v] : c.linear)
                    m.set (id, v);
                setAndPrepare (m, { { "qxoversampling", os }, { "mix", mix } });

                auto x = whiteNoise (24000, 0.05f);
                const auto input = x[0];
                m.process (x);
                EXPECT_EQ (correlationLag (input, x[0], 200), m.module->getLatency())
                    << c.id << " at " << (1 << (int) os) << "x, mix " << mix;
            }
}

//==============================================================================
// The input/output link

namespace
{
/** A stored Fetline state with PARAM entries in the given order. */
juce::ValueTree storedState (std::initializer_list<std::pair<const char*, float>> entries)
{
    juce::ValueTree tree ("Fetline");
    for (const auto& [id, v] : entries)
    {
        juce::ValueTree p ("PARAM");
        p.setProperty ("id", id, nullptr);
        p.setProperty ("value", v, nullptr);
        tree.appendChild (p, nullptr);
    }
    return tree;
}

/** Records every change of one parameter and the thread it came on. */
struct Probe : juce::AudioProcessorValueTreeState::Listener
{
    void parameterChanged (const juce::String&, float v) override
    {
        ++calls;
        last = v;
        onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    }
    std::atomic<int> calls { 0 };
    std::atomic<float> last { 0.0f };
    std::atomic<bool> onMessageThread { false };
};
} // namespace

TEST (FetlineLink, ARestoredStateKeepsItsOutputInEitherOrder)
{
    const auto orders = { storedState ({ { "output", -40.0f }, { "input", -20.0f }, { "link", 1.0f } }),
                          storedState ({ { "input", -20.0f }, { "output", -40.0f }, { "link", 1.0f } }),
                          storedState ({ { "link", 1.0f }, { "input", -20.0f }, { "output", -40.0f } }) };
    for (const auto& tree : orders)
    {
        Module m ("Fetline", 48000.0);
        m.module->getParameterManager()->replaceStoredState (tree);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        EXPECT_EQ (m.get ("output"), -40.0f) << tree.toXmlString();
        EXPECT_EQ (m.get ("input"), -20.0f);
        EXPECT_EQ (m.get ("link"), 1.0f);
    }
}

TEST (FetlineLink, AnInputChangeOffTheMessageThreadMakesNoHostCallThere)
{
    Module m ("Fetline", 48000.0);
    auto& state = m.module->getParameterManager()->state;
    Probe probe;
    state.addParameterListener ("output", &probe);

    const juce::String id ("input");
    std::size_t allocations = 1;
    std::thread audio (
        [&]
        {
            calderwyn::test::AllocationTrap trap;
            m.module->parameterChanged (id, -10.0f);
            allocations = trap.count();
        });
    audio.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (probe.calls.load(), 0);
    EXPECT_EQ (m.get ("output"), -12.0f);

    // The message thread then sets it, through the host.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (probe.calls.load(), 1);
    EXPECT_TRUE (probe.onMessageThread.load());
    EXPECT_NEAR (m.get ("output"), FetlineProcessor::linkedOutputDb (-10.0f), 1e-4f);
    state.removeParameterListener ("output", &probe);
}

TEST (FetlineLink, TheMenuItemTogglesTheLinkAndIsTickedByIt)
{
    Module m ("Fetline", 48000.0);
    for (const float expected : { 0.0f, 1.0f })
    {
        juce::PopupMenu menu;
        m.module->makeCalderwynMenu (menu);
        bool found = false;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();
            if (item.text == "Input/Output Link")
            {
                found = true;
                EXPECT_EQ (item.isTicked, expected == 0.0f);
                item.action();
            }
        }
        ASSERT_TRUE (found);
        EXPECT_EQ (m.get ("link"), expected);
    }
}

//==============================================================================
// Ratio buttons

TEST (FetlineRatio, EachButtonIsOneHandOverAndNoBlockRunsAMixedSet)
{
    Module m ("Fetline", 48000.0);
    auto& compressor = *fetline (m).getModel().stereoCompressor.compressors[0];

    for (int button : { 3, 4, 0, 2, 1 })
    {
        const auto before = compressor.getPublishCount();
        m.set ("ratio", (float) button);
        settle (m);
        EXPECT_EQ (compressor.getPublishCount() - before, 1u) << button;
    }

    // An audio thread checks the running set after every block while buttons change.
    std::atomic<bool> stop { false };
    std::atomic<int> mixed { 0 }, blocks { 0 };
    std::thread audio (
        [&]
        {
            std::vector<std::vector<float>> x (2, std::vector<float> (256, 0.1f));
            while (! stop.load())
            {
                m.process (x);
                const auto& s = compressor.getRunningSettings();
                const auto& table = FetlineProcessor::ratioTable();
                int button = -1;
                for (int b = 0; b < 5; ++b)
                    if (s.ratio == table[1].values[(size_t) b])
                        button = b;
                const bool whole = button >= 0 && s.fgain == table[17].values[(size_t) button]
                    && s.classicFeedback == table[22].values[(size_t) button]
                    && s.gainCurve == table[9].values[(size_t) button]
                    && s.env2.attackMs == table[11].values[(size_t) button]
                    && s.env1.attackMs == FetlineProcessor::attackMs (4.0f, button);
                mixed += whole ? 0 : 1;
                ++blocks;
            }
        });
    for (int i = 0; i < 400; ++i)
    {
        m.set ("ratio", (float) (i % 5));
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (mixed.load(), 0);
}

//==============================================================================
// The compressor's full block path against its sample-by-sample path

namespace
{
/** Noise whose level swings over 40 dB in half-second waves, so both envelopes attack and release. */
std::vector<std::vector<float>> swingingNoise (size_t length, double rate, float peak)
{
    auto x = whiteNoise (length, 1.0f, 19);
    for (size_t n = 0; n < length; ++n)
    {
        const double phase = 2.0 * pi * (double) n / (0.5 * rate);
        const auto level = (float) (peak * std::pow (10.0, -1.0 + std::sin (phase))); // -40 ... 0 dB under peak
        x[0][n] *= level;
        x[1][n] *= level * 0.5f;
    }
    return x;
}

/** Runs a model's pair on `x` in 512-sample blocks (one channel when mono). */
void runPair (ModellingDSP::ZentrivoDSP::StereoCompressorModelling& pair, std::vector<std::vector<float>>& x, bool mono)
{
    for (size_t start = 0; start < x[0].size(); start += 512)
    {
        const auto n = std::min<size_t> (512, x[0].size() - start);
        float* channels[] = { x[0].data() + start, x[1].data() + start };
        juce::dsp::AudioBlock<float> block (channels, mono ? 1 : 2, n);
        pair.processBlock (juce::dsp::ProcessContextReplacing<float> (block), nullptr);
    }
}
} // namespace

TEST (CompressorFullPath, WithinOneHundredthOfADecibelOfTheSampleBySamplePath)
{
    constexpr double rate = 96000.0;
    struct Case
    {
        const char* id;
        const char* parameter;
        float value;
    };
    const Case cases[] = { { "Fetline", "ratio", 0 }, { "Fetline", "ratio", 1 }, { "Fetline", "ratio", 2 },
                           { "Fetline", "ratio", 3 }, { "Fetline", "ratio", 4 }, { "Optora", "limit", 0 },
                           { "Optora", "limit", 1 } };

    for (const auto& c : cases)
        for (const bool linked : { true, false })
            for (const bool mono : { false, true })
            {
                Module reference (c.id, rate), fast (c.id, rate);
                for (auto* m : { &reference, &fast })
                {
                    m->set (c.parameter, c.value);
                    settle (*m);
                }
                const auto model = [] (Module& m) -> ModellingDSP::ZentrivoDSP::AnalogCompressorModel&
                {
                    if (auto* f = dynamic_cast<FetlineProcessor*> (m.module.get()))
                        return f->getModel();
                    return dynamic_cast<OptoraProcessor&> (*m.module).getModel();
                };
                auto& slow = model (reference).stereoCompressor;
                auto& quick = model (fast).stereoCompressor;
                slow.plainPathAllowed = false;
                for (auto* pair : { &slow, &quick })
                {
                    pair->linked = linked;
                    pair->reset ((float) rate);
                    pair->fullPathBlocks = 0;
                }

                auto a = swingingNoise ((size_t) rate * 3, rate, c.id[0] == 'F' ? 0.05f : 0.5f), b = a;
                const auto input = a;
                runPair (slow, a, mono);
                runPair (quick, b, mono);

                double worst = 0.0;
                bool anyBitDiffers = false;
                for (int ch = 0; ch < (mono ? 1 : 2); ++ch)
                    for (size_t n = 0; n < a[0].size(); ++n)
                    {
                        const float x = input[(size_t) ch][n], ra = a[(size_t) ch][n], fa = b[(size_t) ch][n];
                        anyBitDiffers = anyBitDiffers || ra != fa;
                        if (std::abs (x) > 1.0e-6f && std::abs (ra) > 1.0e-9f)
                            worst = std::max (worst, std::abs (toDb (std::abs ((double) fa / ra))));
                    }
                const auto name = std::string (c.id) + " " + c.parameter + "=" + std::to_string ((int) c.value)
                    + (linked ? " linked" : " unlinked") + (mono ? " mono" : " stereo");
                EXPECT_LE (worst, 0.01) << name;
                EXPECT_GT (quick.fullPathBlocks, 0u) << name << ": the full path did not run";
                EXPECT_EQ (slow.fullPathBlocks, 0u) << name;
                std::printf ("%s: worst %.2g dB%s\n", name.c_str(), worst, anyBitDiffers ? "" : " (bit for bit)");
                EXPECT_NEAR (quick.gainReductionValue.load(), slow.gainReductionValue.load(), 1.0e-3) << name;
            }
}
