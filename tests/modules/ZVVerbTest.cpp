// ZV-Verb against closed forms: the reverberation time measured from the Schroeder decay
// curve against the tank's loop delay and feedback, the dry path at blend 0, width 0, a tank
// that stays bounded at every rate (22.05 kHz included) at the longest decay, a size move in
// the middle of a tail, a restored size, shrinking at the longest predelay, and the settings
// that change nothing.
#include "ModuleTestSupport.h"

#include "modules/time/ZVVerbProcessor.h"

#include <iostream>

using namespace calderwyn::test::modules;
using ViduZuvodari2::ZVVerbProcessor;

namespace
{
// The sample rate for every test that does not loop over its own rates.
constexpr double rate = 48000.0;

// The settings go in first and prepareToPlay runs after them, always for two channels at the
// module's own block size.
void setAndPrepare (Module& m, std::initializer_list<std::pair<const char*, float>> settings)
{
    for (const auto& [id, v] : settings)
        m.set (id, v);
    m.module->prepareToPlay (juce::dsp::ProcessSpec { m.sampleRate, (juce::uint32) m.blockSize, 2 });
}

// The cast to a reference throws std::bad_cast if the module is not a ZVVerbProcessor.
const ModellingDSP::Dverb<float>& reverbOf (Module& m)
{
    return dynamic_cast<ZVVerbProcessor&> (*m.module).getReverb();
}

/** Fourth-order Butterworth low-pass (two sections), in double precision. */
std::vector<double> lowPass (const std::vector<double>& x, double fc, double fs)
{
    // The input is copied, and both sections then filter the copy in place.
    std::vector<double> y = x;
    // These are the Q values of a fourth-order Butterworth split into two biquads: 1/(2·cos(π/8))
    // and 1/(2·cos(3π/8)).
    for (const double q : { 0.54119610, 1.3065630 })
    {
        // These are the cookbook low-pass coefficients, normalised by a0; for 2000 Hz at 48 kHz, w
        // is about 0.262 rad.
        const double w = 2.0 * pi * fc / fs, alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
        const double a0 = 1.0 + alpha;
        const double b0 = (1.0 - c) / 2.0 / a0, b1 = (1.0 - c) / a0, b2 = b0;
        const double a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
        // Each section starts from rest, so the second one filters the first one's output from
        // silence.
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& v : y)
        {
            // Direct form I: the new output comes from the current input, two past inputs and two
            // past outputs.
            const double out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    return y;
}

/** RT60 from the T30 of the Schroeder decay curve (−5 to −35 dB, least-squares slope). */
double rt60FromT30 (const std::vector<double>& h, double fs)
{
    // Backward integration: edc[n] holds the energy of h from n to the end, so edc[0] is the total
    // energy and the curve never rises.
    std::vector<double> edc (h.size());
    double sum = 0.0;
    for (size_t n = h.size(); n-- > 0;)
    {
        sum += h[n] * h[n];
        edc[n] = sum;
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (size_t n = 0; n < h.size(); ++n)
    {
        // The curve is normalised to 0 dB at the start; since it never rises, the first point
        // below -35 dB ends the fit.
        const double db = 10.0 * std::log10 (edc[n] / edc[0]);
        if (db > -5.0)
            continue;
        if (db < -35.0)
            break;
        // Time is the regression's x and level in dB its y.
        const double t = (double) n / fs;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx); // dB per second
    // A slope of -120 dB/s gives an RT60 of 0.5 s.
    return -60.0 / slope;
}

// Two channels of seeded juce::Random noise, uniform in [-amplitude, amplitude), so equal seeds
// give equal signals.
std::vector<std::vector<float>> noise (size_t length, std::uint32_t seed, float amplitude = 0.5f)
{
    juce::Random random ((juce::int64) seed);
    std::vector<std::vector<float>> x (2, std::vector<float> (length));
    for (auto& ch : x)
        for (auto& v : ch)
            v = amplitude * (random.nextFloat() * 2.0f - 1.0f);
    return x;
}

// Once a non-finite sample is seen, the peak becomes infinity and stays there, because std::max
// never drops below it; every "peak < 20" check then fails.
float peakOf (const std::vector<std::vector<float>>& audio)
{
    float peak = 0.0f;
    for (const auto& ch : audio)
        for (const float v : ch)
            peak = std::isfinite (v) ? std::max (peak, std::abs (v)) : std::numeric_limits<float>::infinity();
    return peak;
}
} // namespace

TEST (ZVVerb, ReverberationTimeFollowsTheLoopDelayAndDecay)
{
    std::cout << "decay  size  loop(ms)  RT60 closed form (s)  RT60 measured (s)\n";
    for (const float size : { 40.0f, 100.0f })
        for (const float decay : { 25.0f, 50.0f, 100.0f })
        {
            Module m ("ZVVerb", rate, 512);
            setAndPrepare (m, { { "decay", decay }, { "size", size }, { "blend", 100.0f } });

            // `g` scales decay linearly: decay 100 gives 0.9, and decay 50 gives 0.45.
            const double g = decay / 100.0 * 0.9;
            const double loop = reverbOf (m).loopLength() / rate;
            // The closed form counts -40·log10(g) dB lost per trip round the loop. With g = 0.45
            // that is 13.87 dB, so a 0.1 s loop would give 60 × 0.1 / 13.87 ≈ 0.43 s.
            const double expected = 60.0 * loop / (-40.0 * std::log10 (g));

            // The response lasts three quarters of the expected RT60 plus one second.
            const auto ir = m.impulseResponse ((int) (expected * 0.75 * rate) + (int) rate);
            // The decay is measured on the response below 2 kHz, and a measurement within 25 % of
            // the closed form passes.
            const double measured = rt60FromT30 (lowPass (ir, 2000.0, rate), rate);
            std::cout << decay << "  " << size << "  " << loop * 1000.0 << "  " << expected << "  " << measured << "\n";
            EXPECT_NEAR (measured, expected, 0.25 * expected) << "decay " << decay << ", size " << size;
        }
}

TEST (ZVVerb, BlendZeroPassesTheInputAndWidthZeroGivesIdenticalChannels)
{
    {
        // With blend at 0, even at the longest decay, every output sample must equal its input
        // exactly.
        Module m ("ZVVerb", rate);
        setAndPrepare (m, { { "blend", 0.0f }, { "decay", 100.0f } });
        const auto in = noise (20000, 1);
        auto audio = in;
        m.process (audio);
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t n = 0; n < in[ch].size(); ++n)
                ASSERT_EQ (audio[ch][n], in[ch][n]) << ch << ", " << n;
    }
    {
        Module m ("ZVVerb", rate);
        // With width 0 and a partly wet blend, both output channels must be bit-identical.
        setAndPrepare (m, { { "width", 0.0f }, { "blend", 70.0f } });
        auto audio = noise (20000, 2);
        m.process (audio);
        for (size_t n = 0; n < audio[0].size(); ++n)
            ASSERT_EQ (audio[0][n], audio[1][n]) << n;
    }
}

TEST (ZVVerb, LongestDecayStaysBoundedAtEveryRate)
{
    // 60 s of noise at decay 100 and the largest size; the damping filter's cutoff is held
    // within its stable range at 22.05 and 32 kHz.
    for (const double fs : { 22050.0, 32000.0, 44100.0, 96000.0, 192000.0 })
    {
        // Blocks of 4096 samples, the same size the loop below processes in.
        Module m ("ZVVerb", fs, 4096);
        setAndPrepare (m, { { "decay", 100.0f }, { "size", 100.0f }, { "blend", 100.0f } });
        float peak = 0.0f;
        // Sixty one-second blocks of fresh noise (seeds 10 to 69) keep the tank fed for a full
        // minute.
        for (int second = 0; second < 60; ++second)
        {
            auto audio = noise ((size_t) fs, (std::uint32_t) second + 10);
            m.process (audio, 4096);
            peak = std::max (peak, peakOf (audio));
        }
        // The input's amplitude is 0.5, and the output must stay below 20 throughout.
        EXPECT_LT (peak, 20.0f) << fs << " Hz";
    }
}

TEST (ZVVerb, SizeMoveInTheMiddleOfATailLeavesNoJump)
{
    // The size moves in both directions, from large to small and back.
    for (const auto& [from, to] : { std::pair { 100.0f, 40.0f }, std::pair { 40.0f, 100.0f } })
    {
        Module m ("ZVVerb", rate, 480);
        setAndPrepare (m, { { "decay", 100.0f }, { "size", from }, { "blend", 100.0f } });

        // 0.3 s of noise, then the tail; the size moves 0.5 s into the tail.
        auto audio = noise ((size_t) (3.0 * rate), 20);
        // Only the first 0.3 s (14400 samples) stay noise; the rest becomes the tail.
        for (auto& ch : audio)
            std::fill (ch.begin() + (std::ptrdiff_t) (0.3 * rate), ch.end(), 0.0f);

        // The move comes at 0.8 s (38400 samples), 0.5 s into the tail, so the split is made there
        // and the size is set between the two calls.
        const size_t move = (size_t) (0.8 * rate);
        std::vector<std::vector<float>> first { { audio[0].begin(), audio[0].begin() + (std::ptrdiff_t) move },
                                                { audio[1].begin(), audio[1].begin() + (std::ptrdiff_t) move } };
        std::vector<std::vector<float>> second { { audio[0].begin() + (std::ptrdiff_t) move, audio[0].end() },
                                                 { audio[1].begin() + (std::ptrdiff_t) move, audio[1].end() } };
        m.process (first);
        m.set ("size", to);
        m.process (second);

        // 20 ms energy windows of the tail; each against the mean of the four before it.
        std::vector<double> db;
        // Each window is 960 samples.
        const size_t window = (size_t) (0.02 * rate);
        for (size_t start = 0; start + window <= second[0].size(); start += window)
        {
            double e = 0.0;
            for (size_t n = start; n < start + window; ++n)
                e += (double) second[0][n] * second[0][n] + (double) second[1][n] * second[1][n];
            // The 1e-30 keeps log10 finite on a silent window.
            db.push_back (10.0 * std::log10 (e / (double) window + 1.0e-30));
        }
        // Windows 4 to 39 cover the first 0.8 s after the move; no window may rise 3 dB or more
        // above the mean, in dB, of the four before it.
        for (size_t k = 4; k < 40 && k < db.size(); ++k)
        {
            const double before = (db[k - 1] + db[k - 2] + db[k - 3] + db[k - 4]) / 4.0;
            EXPECT_LT (db[k] - before, 3.0) << from << " -> " << to << ", window " << k;
        }
    }
}

TEST (ZVVerb, ARestoredSizeSoundsAsTheTurnedKnob)
{
    Module restored ("ZVVerb", rate);
    setAndPrepare (restored, { { "size", 100.0f }, { "decay", 50.0f }, { "blend", 100.0f } });

    Module turned ("ZVVerb", rate);
    // This module is prepared at its default size and only then set to 100.
    setAndPrepare (turned, { { "decay", 50.0f }, { "blend", 100.0f } });
    turned.set ("size", 100.0f);
    std::vector<std::vector<float>> quiet (2, std::vector<float> ((size_t) (0.5 * rate), 0.0f));
    // Half a second of silence lets any change that is applied during processing take effect
    // before the state is compared.
    turned.process (quiet);

    // Size 100 must be stored as 0.95 × 0.98 + 0.05 = 0.981.
    EXPECT_NEAR (reverbOf (restored).getSize(), 0.95f * 0.98f + 0.05f, 1.0e-6f);
    EXPECT_EQ (reverbOf (turned).getSize(), reverbOf (restored).getSize());
    EXPECT_EQ (reverbOf (turned).loopLength(), reverbOf (restored).loopLength());

    const auto a = restored.impulseResponse ((int) rate);
    const auto b = turned.impulseResponse ((int) rate);
    double worst = 0.0;
    for (size_t n = 0; n < a.size(); ++n)
        worst = std::max (worst, std::abs (a[n] - b[n]));
    // One second of both impulse responses must agree within 1e-5 at every sample.
    EXPECT_LT (worst, 1.0e-5);
}

TEST (ZVVerb, ShrinkingAtTheLongestPredelayStaysInsideTheMemories)
{
    for (const double fs : { 44100.0, 192000.0 })
    {
        Module m ("ZVVerb", fs, 256);
        setAndPrepare (m, { { "size", 100.0f }, { "predelay", 100.0f }, { "decay", 100.0f }, { "blend", 100.0f } });
        auto audio = noise ((size_t) fs, 30);
        // One second of noise fills the tank and the predelay line before the drop.
        m.process (audio);

        // Size and predelay drop together while the tank and the predelay line are deep in.
        m.set ("size", 0.0f);
        m.set ("predelay", 0.0f);
        auto more = noise ((size_t) fs, 31);
        m.process (more);
        EXPECT_LT (peakOf (more), 20.0f) << fs;

        m.set ("size", 100.0f);
        m.set ("predelay", 100.0f);
        // The previous output is fed back in as input while size and predelay return to their
        // maximum.
        m.process (more);
        EXPECT_LT (peakOf (more), 20.0f) << fs;
    }
}

TEST (ZVVerb, SettingsWithoutEffectChangeNothing)
{
    // `plain` keeps every default; `moved` is prepared with the settings listed below, which must
    // leave the output bit-identical.
    Module plain ("ZVVerb", rate), moved ("ZVVerb", rate);
    setAndPrepare (moved,
                   { { "level", 10.0f },
                     { "pol1", 2.0f },
                     { "pol2", 4.0f },
                     { "pol3", -2.0f },
                     { "dn", 0.96f },
                     { "df", 22.0f },
                     { "bf", 22.0f } });
    plain.module->prepareToPlay (juce::dsp::ProcessSpec { rate, 512, 2 });

    auto a = noise (30000, 40), b = a;
    plain.process (a);
    moved.process (b);
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t n = 0; n < a[ch].size(); ++n)
            ASSERT_EQ (a[ch][n], b[ch][n]) << ch << ", " << n;
}
