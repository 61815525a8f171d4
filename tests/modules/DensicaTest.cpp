// Densica: the knob maps against the skew formula written out, a fresh module that is not
// silent, the hot-spot click table, the LED map, 1:1, the clip modes, the stereo-linked key
// and the release that recovers.
#include "ModuleTestSupport.h"
#include "dsp/AnalogOversampler.h"
#include "modules/dynamics/DensicaProcessor.h"
#include "support/AllocationTrap.h"

#include <algorithm>
#include <ostream>

using namespace calderwyn::test::modules;
using Densica = ViduZuvodari2::DensicaProcessor;

namespace
{
// Every helper and module in this file runs at this rate, including the cookbook filter formulas
// below, so the expected curves assume the module sees 48 kHz.
constexpr double rate = 48000.0;

// Starts at zero phase on every call, so two calls with the same arguments give identical samples;
// at 1 kHz one period is 48 samples.
std::vector<float> sine (double amplitude, double frequency, std::size_t length)
{
    std::vector<float> s (length);
    for (std::size_t n = 0; n < length; ++n)
        s[n] = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) n / rate));
    return s;
}

double rmsDb (const std::vector<float>& s, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += (double) s[n] * s[n];
    // Mean square over [from, to) in dB, where a full-scale sine reads about -3.01 dB; the 1e-30
    // floor turns silence into about -300 dB instead of the log of zero. The range must not be
    // empty.
    return 10.0 * std::log10 (sum / (double) (to - from) + 1e-30);
}

// Skips the settling head before `from`; returns 0 when `from` is at or past the end.
double peakOf (const std::vector<float>& s, std::size_t from)
{
    double peak = 0.0;
    for (std::size_t n = from; n < s.size(); ++n)
        peak = std::max (peak, (double) std::abs (s[n]));
    return peak;
}

Densica& densicaOf (Module& m)
{
    return *dynamic_cast<Densica*> (m.module.get());
}

/** The value of a range skewed so that `centre` sits at position 0.5, at position p. */
double skewed (double start, double end, double centre, double p)
{
    // The exponent solves ratio^skew = 0.5 with ratio = (centre - start) / span, so p = 0.5 lands
    // on centre. Input example: ratio 28.06 / 50 = 0.5612, skew ≈ 1.201, and 0.5^(1/1.201) ≈
    // 0.5612 gives -50 + 50 × 0.5612 = -21.94. At p = 0 the log is of zero, which is why callers
    // pass the start value directly.
    const double skew = std::log (0.5) / std::log ((centre - start) / (end - start));
    return start + (end - start) * std::exp (std::log (p) / skew);
}

/** Left output of a stereo sine through the module. */
std::vector<float> run (Module& m, const std::vector<float>& x)
{
    // Both channels carry the same signal and only the left comes back; the module keeps its state
    // between calls, which the release and preparation tests rely on.
    std::vector<std::vector<float>> channels { x, x };
    m.process (channels);
    return channels[0];
}
} // namespace

//==============================================================================
TEST (DensicaKnobs, MapsFollowTheSkewedRanges)
{
    struct Case
    {
        float knob;
        double input, output, release;
    };
    // p = knob / 10 maps the 0 to 10 panel onto the 0 to 1 position the skew expects.
    for (float knob : { 0.0f, 1.0f, 2.5f, 5.0f, 6.0f, 7.3f, 10.0f })
    {
        const double p = knob / 10.0;
        SCOPED_TRACE (knob);
        EXPECT_NEAR (Densica::inputDb (knob), p == 0.0 ? -50.0 : skewed (-50.0, 0.0, -21.94, p), 1e-3);
        EXPECT_NEAR (Densica::outputDb (knob), p == 0.0 ? 3.31 : skewed (3.31, 45.5, 33.5, p), 1e-3);
        EXPECT_NEAR (Densica::releaseMs (knob), p == 0.0 ? 1.0 : skewed (1.0, 2000.0, 180.0, p), 1e-2);
    }

    // The examples a mix engineer reads off the panel.
    EXPECT_NEAR (Densica::inputDb (5.0f), -21.94, 1e-3);
    EXPECT_NEAR (Densica::releaseMs (5.0f), 180.0, 1e-2);
    // Worked: ratio 30.19 / 42.19 ≈ 0.7156, skew ≈ 2.072, 0.6^(1/2.072) ≈ 0.7815, and 3.31 + 42.19
    // × 0.7815 ≈ 36.28 dB.
    EXPECT_NEAR (Densica::outputDb (6.0f), 36.28, 0.01);
}

TEST (DensicaKnobs, AttackAndItsOutputFeedback)
{
    struct Case
    {
        float knob, attackMs, feedback;
    };
    // The attack climbs from 0.04 ms to 2 ms by knob 5 and only 0.5 ms more by 10; output feedback
    // stays at 0 through knob 5 and is 0.4 at 7.5 and 0.8 at 10.
    const Case cases[] = {
        { 0.0f, 0.04f, 0.0f }, { 0.05f, 0.04f, 0.0f }, { 0.1f, 0.04f, 0.0f }, { 2.5f, 1.0f, 0.0f },
        { 5.0f, 2.0f, 0.0f },  { 7.5f, 2.25f, 0.4f },  { 10.0f, 2.5f, 0.8f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.knob);
        EXPECT_NEAR (Densica::attackMs (c.knob), c.attackMs, 1e-5);
        EXPECT_NEAR (Densica::feedbackGain (c.knob), c.feedback, 1e-5);
    }
}

TEST (DensicaKnobs, TheCompressorsRunTheKnobsAndTheRatioAsOneSet)
{
    Module m ("Densica", rate);
    auto& d = densicaOf (m);
    m.set ("attack", 10.0f);
    m.set ("release", 5.0f);
    m.set ("ratio", 6.0f);
    // One silent block lets the processor take up the new knob values; the checks read what each
    // compressor is running, not the parameters.
    run (m, std::vector<float> (512, 0.0f));

    for (auto* c : d.getModel().stereoCompressor.compressors)
    {
        const auto& s = c->getRunningSettings();
        // Attack 10 gives the table's 2.5 ms and 0.8 feedback, and release 5 is the skew centre,
        // 180 ms.
        EXPECT_NEAR (s.env1.attackMs, 2.5f, 1e-5);
        EXPECT_NEAR (s.fgain, 0.8f, 1e-5);
        EXPECT_NEAR (s.env1.releaseMs, 180.0f, 1e-2);
        EXPECT_NEAR (s.dAmount, 424.59836f, 1e-3);
        EXPECT_NEAR (s.dCurve, 7.42629f, 1e-5);
        EXPECT_EQ (s.env2Mix, 0.0f);
    }
    // Ratio knob 6 comes back as the integer ratio index 6.
    EXPECT_EQ (d.getRunningRatio(), 6);
}

//==============================================================================
TEST (DensicaDefaults, AFreshModuleIsNotSilentAndComesBackToTheSameLevel)
{
    const auto x = sine (0.1, 1000.0, (std::size_t) rate);
    // 0.1 is a -20 dBFS peak; only the second half second is measured, after the attack has
    // settled.
    const auto from = (std::size_t) (0.5 * rate), to = x.size();

    Module fresh ("Densica", rate);
    const double level = rmsDb (run (fresh, x), from, to);
    EXPECT_GT (level, -40.0) << "a fresh Densica passes sound";

    // This module is driven with other input and output settings, then returned to 5 and 6, which
    // the comparison treats as the fresh values; prepareToPlay must clear what the first run left
    // behind for its level to match within 0.05 dB.
    Module moved ("Densica", rate);
    moved.set ("input", 2.0f);
    moved.set ("output", 9.0f);
    run (moved, x);
    moved.set ("input", 5.0f);
    moved.set ("output", 6.0f);
    moved.module->prepareToPlay (juce::dsp::ProcessSpec { rate, 512, 2 });
    EXPECT_NEAR (rmsDb (run (moved, x), from, to), level, 0.05);
}

//==============================================================================
TEST (DensicaHotSpots, EveryClickOfTheTable)
{
    using S = Densica::HotSpotSwitch;
    // Rows: the value before; columns: hot spot 0 (cycle), 1, 2, 3.
    const int detector[8][4] = {
        { 1, 1, 2, 4 }, { 2, 0, 3, 5 }, { 3, 3, 0, 6 }, { 4, 2, 1, 7 },
        { 5, 5, 6, 0 }, { 6, 4, 7, 1 }, { 7, 7, 4, 2 }, { 0, 6, 5, 3 },
    };
    // The audio switch has six values, the detector eight. Detector spots 1 to 3 each flip one bit
    // (1, 2, 4), e.g. 5 at spot 2 gives 7. An audio value reads as bit 0, flipped by spot 1, and a
    // group v / 2: spot 2 swaps groups 0 and 1 and sends 2 to 1, and spot 3 sends groups 0 and 1
    // to 2 and group 2 to 0, keeping bit 0 each time.
    const int audio[6][4] = {
        { 1, 1, 2, 4 }, { 2, 0, 3, 5 }, { 3, 3, 0, 4 }, { 4, 2, 1, 5 }, { 5, 5, 2, 0 }, { 0, 4, 3, 1 },
    };
    for (int v = 0; v < 8; ++v)
        for (int spot = 0; spot < 4; ++spot)
            EXPECT_EQ (Densica::valueAfterClick (S::detector, v, spot), detector[v][spot])
                << "detector " << v << " spot " << spot;
    for (int v = 0; v < 6; ++v)
        for (int spot = 0; spot < 4; ++spot)
            EXPECT_EQ (Densica::valueAfterClick (S::audio, v, spot), audio[v][spot])
                << "audio " << v << " spot " << spot;

    // Out of range: the value is taken to the switch's range first; unknown spots change nothing.
    EXPECT_EQ (Densica::valueAfterClick (S::audio, 9, 0), 0);
    // The -3 is taken to 0 and spot 1 flips it to 1; in the same way 9 on the audio switch becomes
    // 5 and spot 0 wraps it to 0.
    EXPECT_EQ (Densica::valueAfterClick (S::detector, -3, 1), 1);
    // Spot 4 is past the four spots, so the value comes back unchanged.
    EXPECT_EQ (Densica::valueAfterClick (S::detector, 5, 4), 5);
}

//==============================================================================
TEST (DensicaMeter, ElevenStepMap)
{
    struct Case
    {
        double reductionDb;
        int ratio;
        int step;
    };
    const Case cases[] = {
        { 0.0, 3, 0 },   { 2.0, 3, 0 },   { 8.0, 3, 2 },  { 8.0, 4, 3 },  { 5.5, 4, 2 }, { 26.2, 4, 10 },
        { 40.0, 0, 10 }, { 40.0, 6, 10 }, { 11.5, 4, 4 }, { 25.5, 4, 9 }, { 1.5, 4, 1 },
    };
    for (const auto& c : cases)
    {
        // The reduction is the fraction of gain removed: 6 dB gives 1 - 10^(-0.3) ≈ 0.499.
        const float reduction = (float) (1.0 - std::pow (10.0, -c.reductionDb / 20.0));
        // The LED level is step / 11, so even the top step, 10, stays below 1. The same 8 dB reads
        // step 2 at ratio 3 but step 3 at ratio 4, so the map depends on the ratio.
        EXPECT_FLOAT_EQ (Densica::ledForGainReduction (reduction, c.ratio), (float) c.step / 11.0f)
            << c.reductionDb << " dB at ratio " << c.ratio;
    }
    // A negative or NaN reduction reads dark; a total reduction of 1 reads the top step.
    EXPECT_EQ (Densica::ledForGainReduction (-0.5f, 4), 0.0f);
    EXPECT_EQ (Densica::ledForGainReduction (std::numeric_limits<float>::quiet_NaN(), 4), 0.0f);
    EXPECT_FLOAT_EQ (Densica::ledForGainReduction (1.0f, 4), 10.0f / 11.0f);
}

TEST (DensicaMeter, OneToOneReadsNothingAndTakesNoGain)
{
    const auto x = sine (0.9, 1000.0, (std::size_t) rate);
    Module m ("Densica", rate);
    m.set ("is1to1", 1.0f);
    m.set ("input", 10.0f);
    run (m, x);
    // Input 10 is the hottest drive (0 dB on the input range); with 1:1 the LED stays dark, and
    // the second module shows the same drive does light it otherwise.
    EXPECT_EQ (m.module->getVU (0), 0.0f);

    Module c ("Densica", rate);
    c.set ("input", 10.0f);
    run (c, x);
    EXPECT_GT (c.module->getVU (0), 0.0f) << "the same input compresses without 1:1";
}

//==============================================================================
TEST (DensicaClip, ModesOnAHotInput)
{
    const auto x = sine (0.9, 220.0, (std::size_t) (0.5 * rate));
    const auto from = (std::size_t) (0.2 * rate);
    struct Case
    {
        int clip;
        double minPeak, maxPeak;
    };
    // Clip 0 is the menu's "Clip 1" and must hold the peak at 0.4; clip 2 is "No Clip" and must
    // pass above it. 1:1 keeps compression out of the peak, and measuring from 0.2 s skips the
    // start.
    for (const auto& c : { Case { 0, 0.4, 0.4 }, Case { 2, 0.4001, 100.0 } })
    {
        Module m ("Densica", rate);
        m.set ("clip", (float) c.clip);
        m.set ("input", 10.0f);
        m.set ("output", 10.0f);
        m.set ("is1to1", 1.0f);
        const double peak = peakOf (run (m, x), from);
        SCOPED_TRACE (c.clip);
        EXPECT_GE (peak, c.minPeak - 1e-6);
        EXPECT_LE (peak, c.maxPeak + 1e-6);
    }
}

//==============================================================================
TEST (DensicaKey, StereoLinkedDetectorGivesBothChannelsTheSameGain)
{
    Module m ("Densica", rate);
    // Detector 7 has all three detector bits set; the loud 200 Hz left and the quiet 3 kHz right
    // must still get one shared gain, and a gain other than 1 shows it compressed.
    m.set ("detector", 7.0f);
    m.set ("input", 9.0f);
    const auto length = (std::size_t) rate;
    std::vector<std::vector<float>> channels { sine (0.5, 200.0, length), sine (0.05, 3000.0, length) };
    m.process (channels);
    const auto& s = densicaOf (m).getModel().stereoCompressor.compressors;
    EXPECT_NEAR (s[0]->lastGain, s[1]->lastGain, 1e-6);
    EXPECT_NE (s[0]->lastGain, 1.0f);
}

TEST (DensicaRelease, LongestReleaseRecoversAfterALoudKey)
{
    Module m ("Densica", rate);
    m.set ("release", 10.0f);
    m.set ("ratio", 6.0f);
    m.set ("input", 10.0f);
    // Two seconds of a loud 60 Hz sine at the longest release build the reduction the recovery
    // starts from.
    run (m, sine (0.9, 60.0, (std::size_t) (2.0 * rate)));
    const float during = m.module->getVU (0);
    EXPECT_GT (during, 0.0f);

    // Far below the threshold even through the detector's bass shelf: the reduction falls
    // step by step (never climbs: no runaway) and is gone within a few seconds.
    const auto quiet = sine (1e-5, 5000.0, (std::size_t) (0.5 * rate));
    float previous = during;
    // Twenty-four half-second blocks make 12 s; the LED must never rise from one block to the
    // next.
    for (int i = 0; i < 24; ++i)
    {
        const auto y = run (m, quiet);
        for (float v : y)
            ASSERT_TRUE (std::isfinite (v));
        const float now = m.module->getVU (0);
        EXPECT_LE (now, previous) << "after " << (i + 1) * 0.5 << " s";
        previous = now;
    }
    EXPECT_EQ (m.module->getVU (0), 0.0f) << "the reduction has recovered";
    const auto& c = densicaOf (m).getModel().stereoCompressor.compressors;
    // The detector envelope still holds a positive state, so the dark LED comes from the release
    // and not from the envelope being cleared.
    EXPECT_GT (c[0]->env1.state, 0.0f);
}

//==============================================================================
namespace
{
/** Counts what the trap sees between the start and the end of each factor switch. */
class RebuildWindow : public ModellingDSP::ZentrivoDSP::AnalogOversampler::RebuildObserver
{
public:
    // Registers itself through the class-wide setter on construction and clears it on destruction,
    // so it must outlive every rebuild it watches and only one can be registered at a time.
    explicit RebuildWindow (const calderwyn::test::AllocationTrap& t)
        : trap (t)
    {
        ModellingDSP::ZentrivoDSP::AnalogOversampler::setRebuildObserver (this);
    }
    ~RebuildWindow() override { ModellingDSP::ZentrivoDSP::AnalogOversampler::setRebuildObserver (nullptr); }

    // Remembers the trap's count at the start of a rebuild so that its end can add only the
    // allocations made in between.
    void rebuildBegins() noexcept override { mark = trap.count(); }
    void rebuildEnds() noexcept override
    {
        // Adds up across every rebuild, so one switch that allocates makes the total non-zero.
        inside += trap.count() - mark;
        ++rebuilds;
    }

    std::size_t inside = 0;
    int rebuilds = 0;

private:
    const calderwyn::test::AllocationTrap& trap;
    std::size_t mark = 0;
};
} // namespace

TEST (DensicaAllocation, SwitchingTo32xAndBackAllocatesNothingOnTheAudioThread)
{
    Module m ("Densica", rate);
    m.set ("input", 8.0f);

    juce::AudioBuffer<float> buffer (2, 512);
    const auto runSeconds = [&] (double seconds)
    {
        // Steps of 512 until the length is reached: 0.2 s (9600 samples) runs 19 blocks, 1 s runs
        // 94. The phase uses done + i so the blocks join without a jump.
        for (int done = 0; done < (int) (seconds * rate); done += 512)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, 0.3f * (float) std::sin (2.0 * pi * 440.0 * (done + i) / rate));
            juce::dsp::AudioBlock<float> block (buffer);
            m.module->process (juce::dsp::ProcessContextReplacing<float> (block));
        }
    };
    // The warm-up runs before the trap exists, so allocations made the first time audio runs are
    // not counted.
    runSeconds (0.2);

    calderwyn::test::AllocationTrap trap;
    RebuildWindow window (trap);
    std::size_t whileProcessing = 0;

    // Factor 5 is 2^5 = 32x and 0 is 1x, the same factor the preparation test reads back as rate ×
    // (1 << factor).
    for (float factor : { 5.0f, 0.0f })
    {
        m.set ("qxoversampling", factor);
        const auto before = trap.count();
        runSeconds (1.0);
        // Counts everything allocated during each second of processing, rebuild included; the
        // window counts the rebuild on its own.
        whileProcessing += trap.count() - before;
    }

    EXPECT_EQ (window.rebuilds, 2) << "1x to 32x and back";
    EXPECT_EQ (window.inside, 0u) << "the switch only re-tunes and resets";
    EXPECT_EQ (whileProcessing, 0u);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
}

//==============================================================================
TEST (DensicaCharacter, HarmonicsOfTheCurvesMatchTheirFourierCoefficients)
{
    // A sine of amplitude A through y = f(x): the k-th harmonic's amplitude is
    // (2 / pi) * integral over [0, pi] of f(A cos t) cos (k t) dt (odd f: odd k only),
    // evaluated here by Simpson's rule on a fine grid, against the DFT of f applied to a
    // sampled sine over whole periods.
    struct Curve
    {
        const char* name;
        float (*f) (float);
    };
    const Curve curves[] = { { "atan", &Densica::atanCharacter }, { "tanh", &Densica::tanhCharacter } };

    for (const auto& c : curves)
        for (double amplitude : { 0.5, 2.0, 6.0 })
        {
            // 8 whole periods of 256 samples put harmonic k exactly in one DFT bin, so no leakage
            // enters the measured level.
            const int period = 256, periods = 8, n = period * periods;
            for (int k : { 1, 3, 5 })
            {
                double re = 0.0, im = 0.0;
                for (int i = 0; i < n; ++i)
                {
                    const double phase = 2.0 * pi * i / period;
                    const double y = c.f ((float) (amplitude * std::sin (phase)));
                    re += y * std::cos (k * phase);
                    im += y * std::sin (k * phase);
                }
                // For a bin at a whole number of cycles, 2|X| / n is the amplitude of that
                // sinusoid.
                const double measured = 2.0 * std::hypot (re, im) / n;

                // An even step count is needed for Simpson's rule; weights run 1, 4, 2, …, 4, 1
                // and the sum is multiplied by h / 3 with h = pi / steps.
                const int steps = 20000;
                double sum = 0.0;
                for (int j = 0; j <= steps; ++j)
                {
                    const double t = pi * j / steps;
                    const double w = (j == 0 || j == steps) ? 1.0 : (j % 2 == 1 ? 4.0 : 2.0);
                    const double x = amplitude * std::cos (t);
                    // The second letter picks the curve: 't' in "atan", 'a' in "tanh". These
                    // closed forms are written out here, apart from the module's functions.
                    const double f = c.name[1] == 't' ? 0.3 * x + std::atan (0.65 * x) / 0.52
                                                      : 0.3 * x + std::tanh (0.91 * x) / 0.728;
                    sum += w * f * std::cos (k * t);
                }
                // The sign of the coefficient depends on sin against cos phase, so only its size
                // is compared.
                const double expected = std::abs (2.0 / pi * sum * (pi / steps) / 3.0);

                EXPECT_NEAR (toDb (measured), toDb (expected), 0.1)
                    << c.name << " amplitude " << amplitude << " harmonic " << k;
            }
        }
}

TEST (DensicaClip, Clip2ClipsBeforeTheCharacters)
{
    // With the atan character, Clip 2 hard-limits ahead of it: the output's peak is the curve
    // applied to the clip level, times 0.26. Without clipping, a hotter signal goes further up
    // the curve.
    const auto x = sine (0.9, 220.0, (std::size_t) (0.5 * rate));
    const auto from = (std::size_t) (0.2 * rate);
    const auto peakFor = [&] (int clipMode)
    {
        Module m ("Densica", rate);
        // Clip 1 is the menu's "Clip 2" and clip 2 is "No Clip"; audio 2 selects the atan
        // character.
        m.set ("clip", (float) clipMode);
        m.set ("audio", 2.0f);
        m.set ("input", 10.0f);
        m.set ("output", 10.0f);
        m.set ("is1to1", 1.0f);
        return peakOf (run (m, x), from);
    };
    // 3.846154 is 1 / 0.26, so the limit ahead of the character is 0.4 divided by the 0.26 output
    // factor, and the output peak is 0.26 times the curve at that limit.
    const double clipLevel = 0.4 * 3.846154;
    const double expected = 0.26 * (0.3 * clipLevel + std::atan (0.65 * clipLevel) / 0.52);
    EXPECT_NEAR (peakFor (1), expected, 1e-5);
    EXPECT_GT (peakFor (2), expected + 0.01);
}

//==============================================================================
namespace
{
/** |H| of the cookbook biquad with the given coefficients at f. */
double biquadMagnitude (const double (&b)[3], const double (&a)[3], double f)
{
    // Evaluates H at z^-1 = e^(-j 2 pi f / rate) with unnormalised coefficients; the ratio makes
    // a0 scaling unnecessary.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * f / rate), z2 = z1 * z1;
    return std::abs ((b[0] + b[1] * z1 + b[2] * z2) / (a[0] + a[1] * z1 + a[2] * z2));
}

double cookbookLowShelfDb (double f0, double q, double gainDb, double f)
{
    // A = 10^(gain / 40) is the square root of the linear gain, as the cookbook shelf and peak
    // formulas use it.
    const double A = std::pow (10.0, gainDb / 40.0), w0 = 2.0 * pi * f0 / rate, cw = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q), s = 2.0 * std::sqrt (A) * alpha;
    const double b[3] = { A * ((A + 1) - (A - 1) * cw + s), 2 * A * ((A - 1) - (A + 1) * cw),
                          A * ((A + 1) - (A - 1) * cw - s) };
    const double a[3] = { (A + 1) + (A - 1) * cw + s, -2 * ((A - 1) + (A + 1) * cw), (A + 1) + (A - 1) * cw - s };
    return toDb (biquadMagnitude (b, a, f));
}

double cookbookHighPassDb (double f0, double q, double f)
{
    const double w0 = 2.0 * pi * f0 / rate, cw = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);
    const double b[3] = { (1 + cw) / 2, -(1 + cw), (1 + cw) / 2 };
    const double a[3] = { 1 + alpha, -2 * cw, 1 - alpha };
    return toDb (biquadMagnitude (b, a, f));
}

double cookbookPeakDb (double f0, double q, double gainDb, double f)
{
    const double A = std::pow (10.0, gainDb / 40.0), w0 = 2.0 * pi * f0 / rate, cw = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);
    const double b[3] = { 1 + alpha * A, -2 * cw, 1 - alpha * A };
    const double a[3] = { 1 + alpha / A, -2 * cw, 1 - alpha / A };
    return toDb (biquadMagnitude (b, a, f));
}

/** The compressor's mean gain in dB over the last second of a stereo sine held for 8 s. */
double settledGainDb (int detectorValue, double frequency, double levelDb)
{
    // Blocks of 32 samples, so the compressor's last gain is read every 32 samples.
    Module m ("Densica", rate, 32);
    m.set ("input", 10.0f); // 0 dB: the key is the input
    m.set ("detector", (float) detectorValue);
    // Only the left compressor is read; both channels carry the same sine.
    auto& c = *densicaOf (m).getModel().stereoCompressor.compressors[0];

    const auto x = sine (std::pow (10.0, levelDb / 20.0), frequency, (std::size_t) (8.0 * rate));
    std::vector<std::vector<float>> channels (2, std::vector<float> (32));
    double sum = 0.0;
    int count = 0;
    for (std::size_t start = 0; start + 32 <= x.size(); start += 32)
    {
        for (auto& ch : channels)
            std::copy (x.begin() + (long) start, x.begin() + (long) start + 32, ch.begin());
        m.process (channels);
        // Averages the dB gain over the final second (7 s to 8 s), 1500 readings, after release
        // and attack have settled; the 1e-9 floor keeps a full cut at -180 dB instead of the log
        // of zero.
        if (start >= (std::size_t) (7.0 * rate))
        {
            sum += toDb (std::max (c.lastGain, 1e-9f));
            ++count;
        }
    }
    return sum / count;
}
} // namespace

TEST (DensicaDetector, BassHeavyShelfAndKeyBitsAgainstTheirClosedForms)
{
    // The detector hears the key through an 80 Hz +74.51 dB shelf: a 200 Hz sine compresses
    // like a 2 kHz sine raised by the shelf's difference between the two frequencies.
    const double l2 = -40.0 - cookbookLowShelfDb (80.0, 0.69, 74.51, 2000.0) + 10.0;
    // The 200 Hz level is shifted by the shelf's difference between the frequencies, so both keys
    // arrive at the same shelved level.
    const double l1 =
        l2 + cookbookLowShelfDb (80.0, 0.69, 74.51, 2000.0) - cookbookLowShelfDb (80.0, 0.69, 74.51, 200.0);
    const double at2k = settledGainDb (0, 2000.0, l2);
    std::printf ("2 kHz at %.2f dBFS: %.2f dB; 200 Hz at %.2f dBFS\n", l2, at2k, l1);
    EXPECT_LT (at2k, -3.0) << "the case compresses";
    const double at200 = settledGainDb (0, 200.0, l1);
    std::printf ("200 Hz: %.2f dB\n", at200);
    EXPECT_NEAR (at200, at2k, 0.5);

    // Bit 0: the key's 30 Hz high-pass; bit 1: its 8 kHz +6 dB peak. Each compresses like the
    // plain key raised by the filter's magnitude at the tone.
    struct Case
    {
        int bits;
        double frequency, filterDb;
    };
    const Case cases[] = {
        { 1, 45.0, cookbookHighPassDb (30.0, 0.7, 45.0) },
        { 2, 8000.0, cookbookPeakDb (8000.0, 0.3, 6.0, 8000.0) },
        { 2, 3000.0, cookbookPeakDb (8000.0, 0.3, 6.0, 3000.0) },
    };
    for (const auto& c : cases)
    {
        // Each tone is placed like the 2 kHz one; the plain run adds the extra filter's gain by
        // hand, so the two agree only if that filter acts as its closed form says.
        const double level = -40.0 - cookbookLowShelfDb (80.0, 0.69, 74.51, c.frequency) + 10.0;
        const double keyed = settledGainDb (c.bits, c.frequency, level);
        const double plain = settledGainDb (0, c.frequency, level + c.filterDb);
        std::printf ("detector %d, %.0f Hz: %.2f dB; plain key raised by %.2f dB: %.2f dB\n", c.bits, c.frequency,
                     keyed, c.filterDb, plain);
        EXPECT_NEAR (keyed, plain, 0.5) << "detector " << c.bits << " at " << c.frequency << " Hz";
    }
}

//==============================================================================
TEST (DensicaMenu, SectionsTicksAndChoicesGoThroughTheParameters)
{
    Module m ("Densica", rate);
    m.set ("clip", 1.0f);
    // Clip 1 and oversampling index 4 should tick "Clip 2" and "16x" in the listing.
    m.set ("qxoversampling", 4.0f);

    // Section headers are bracketed, separators become "-" and ticked items end in "*".
    const auto listing = [&m]
    {
        juce::PopupMenu menu;
        m.module->makeCalderwynMenu (menu);
        juce::StringArray items;
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
        {
            const auto& item = it.getItem();
            items.add (item.isSectionHeader ? "[" + item.text + "]"
                                            : (item.isSeparator ? "-" : item.text + (item.isTicked ? "*" : "")));
        }
        return items.joinIntoString ("|");
    };
    EXPECT_EQ (listing(),
               "[Densica]|-|[Oversampling]|No Oversampling|2x Linear Phase|4x Linear Phase|8x Linear Phase|"
               "16x Linear Phase*|32x Linear Phase|-|[Clipping]|Clip 1|Clip 2*|No Clip|-|[Ratio]|1:1|-|"
               "[Filter]|Filter*");

    // Runs the action of every item with matching text; items without an action, such as headers,
    // are passed over.
    const auto choose = [&m] (const juce::String& text)
    {
        juce::PopupMenu menu;
        m.module->makeCalderwynMenu (menu);
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
            if (it.getItem().text == text && it.getItem().action)
                it.getItem().action();
    };
    // "No Clip" sets clip 2, "1:1" sets is1to1 to 1, and "Filter", ticked before, turns filter to
    // 0.
    choose ("No Clip");
    choose ("1:1");
    choose ("Filter");
    EXPECT_EQ (m.get ("clip"), 2.0f);
    EXPECT_EQ (m.get ("is1to1"), 1.0f);
    EXPECT_EQ (m.get ("filter"), 0.0f);
    EXPECT_EQ (listing().fromFirstOccurrenceOf ("[Clipping]", true, false),
               "[Clipping]|Clip 1|Clip 2|No Clip*|-|[Ratio]|1:1*|-|[Filter]|Filter");
    EXPECT_EQ (m.module->getName(), "Densica");
    EXPECT_EQ (densicaOf (m).getProductName(), "DENSICA");
}

//==============================================================================
TEST (DensicaPrepare, BothCompressorsStartFromTheSettledCondition)
{
    for (float factor : { 0.0f, 5.0f })
    {
        Module m ("Densica", rate);
        m.set ("qxoversampling", factor);
        m.module->prepareToPlay (juce::dsp::ProcessSpec { rate, 512, 2 });
        SCOPED_TRACE (factor);
        for (auto* c : densicaOf (m).getModel().stereoCompressor.compressors)
        {
            EXPECT_EQ (c->env1.state, 0.93703604f);
            EXPECT_EQ (c->env2.state, 0.99867594f);
            EXPECT_EQ (c->previousOutput, -3.2792279e-21f);
            EXPECT_EQ (c->gainReduction, 0.059952635f);
            EXPECT_EQ (c->previousGain, 1.1895180e-7f);
            // The compressors run at the oversampled rate: factor 5 gives 48000 × 32 = 1536000.
            EXPECT_EQ (c->getRunningSettings().sampleRate, (float) (rate * (1 << (int) factor)));
        }
    }
}

TEST (DensicaKnobs, ARatioChangeReachesEachCompressorAsOneSet)
{
    Module m ("Densica", rate);
    // A first block publishes the starting settings, so the counts taken next are the base.
    run (m, std::vector<float> (512, 0.0f));
    auto& compressors = densicaOf (m).getModel().stereoCompressor.compressors;
    std::vector<std::uint32_t> before;
    for (auto* c : compressors)
        before.push_back (c->getPublishCount());

    m.set ("ratio", 4.0f);
    m.set ("attack", 7.5f);
    run (m, std::vector<float> (512, 0.0f));
    for (size_t i = 0; i < before.size(); ++i)
    {
        // Two parameter changes between blocks must reach each compressor as one publish, never as
        // a half-changed set.
        EXPECT_EQ (compressors[(int) i]->getPublishCount(), before[i] + 1) << "both changes, one set";
        const auto& s = compressors[(int) i]->getRunningSettings();
        EXPECT_NEAR (s.dAmount, 1809.0f, 1e-3);
        EXPECT_NEAR (s.thresholdDb, -46.0f, 1e-5);
        // Attack 7.5 gives the 2.25 ms and 0.4 feedback of the attack table.
        EXPECT_NEAR (s.env1.attackMs, 2.25f, 1e-5);
        EXPECT_NEAR (s.fgain, 0.4f, 1e-5);
    }
}
