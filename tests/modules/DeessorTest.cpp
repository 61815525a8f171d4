// Deessor against outside references: the key is the input through sox's band-pass, the gain
// reduction depends on frequency exactly as the band-pass's closed-form magnitude says, the
// top ratio follows the limiting slope of the textbook curve, and the needle rests at 0.2254.
#include "ModuleTestSupport.h"

#include "modules/dynamics/DeessProcessor.h"
#include "support/TextbookCompressor.h"

using namespace calderwyn::test::modules;

namespace
{
constexpr double rate = 48000.0;

std::vector<float> tone (size_t length, double frequency, double amplitude)
{
    std::vector<float> x (length);
    for (size_t n = 0; n < length; ++n)
        x[n] = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) n / rate));
    return x;
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t n = from; n < to; ++n)
        sum += (double) x[n] * x[n];
    return std::sqrt (sum / (double) (to - from));
}

/** The cookbook band-pass (0 dB peak) magnitude in dB, from the textbook formulas. */
double bandPassDb (double f, double f0, double q, double fs)
{
    const double w0 = 2.0 * pi * f0 / fs, alpha = std::sin (w0) / (2.0 * q);
    const std::complex<double> z = std::polar (1.0, -2.0 * pi * f / fs);
    const auto h = alpha * (1.0 - z * z) / ((1.0 + alpha) - 2.0 * std::cos (w0) * z + (1.0 - alpha) * z * z);
    return toDb (std::abs (h));
}

/** The settled gain change in dB of a tone through the module. */
double gainChangeDb (Module& m, double frequency, double levelDb)
{
    const size_t length = (size_t) rate;
    const auto input = tone (length, frequency, std::sqrt (2.0) * std::pow (10.0, levelDb / 20.0));
    std::vector<std::vector<float>> audio { input, input };
    m.process (audio);
    return toDb (rms (audio[0], length / 2, length) / rms (input, length / 2, length));
}
} // namespace

TEST (Deessor, NeedleRestsAtOneMinusTheRootOfSixTenths)
{
    Module m ("Deessor", rate);
    EXPECT_EQ (m.module->getVU (0), 0.0f) << "silent input";
    gainChangeDb (m, 1000.0, -30.0);
    EXPECT_NEAR (m.module->getVU (0), 1.0 - std::sqrt (0.6), 1.0e-4);
    m.set ("power", 0.0f);
    EXPECT_EQ (m.module->getVU (0), 0.0f);
}

TEST (Deessor, ReductionFollowsTheKeyBandPass)
{
    // The 6 kHz tone at L and the 500 Hz tone raised by the band-pass's difference between
    // them reach the compressor at the same key level, so they are reduced alike.
    const double hz = 5000.0, q = 0.7, level = -20.0;
    const double difference = bandPassDb (6000.0, hz, q, rate) - bandPassDb (500.0, hz, q, rate);

    Module high ("Deessor", rate), low ("Deessor", rate);
    for (auto* m : { &high, &low })
        m->set ("threshold", -40.0f);
    const double atHigh = gainChangeDb (high, 6000.0, level);
    const double atLow = gainChangeDb (low, 500.0, level + difference);
    EXPECT_LT (atHigh, -6.0);
    EXPECT_NEAR (atLow, atHigh, 0.5) << "band-pass difference " << difference << " dB";
}

TEST (Deessor, MonoKeyIsTheInputThroughTheBandPass)
{
    Module m ("Deessor", rate, 512, 1);
    m.set ("key", 1.0f);
    m.set ("hz", 3000.0f);
    m.set ("q", 1.5f);

    const size_t length = 8192;
    std::vector<float> impulse (length, 0.0f);
    impulse[0] = 0.5f;
    const auto out = m.processMono (impulse);
    const auto reference =
        runSox (impulse, rate, "bandpass " + soxNumber (m.get ("hz")) + " " + soxNumber (m.get ("q")) + "q", "deess");
    ASSERT_EQ (reference.size(), out.size());
    for (size_t n = 0; n < length; ++n)
        ASSERT_NEAR (out[n], reference[n], 2.0e-6) << n;
}

TEST (Deessor, TopRatioFollowsTheLimitingSlope)
{
    // At ratio 25 the curve's slope above the knee is -1.05 dB per dB: louder keys come out
    // slightly quieter. The key is a 5 kHz tone at the band's centre, so its RMS is the key's.
    std::vector<double> measured;
    for (const double level : { -20.0, -10.0 })
    {
        Module m ("Deessor", rate);
        m.set ("threshold", -40.0f);
        m.set ("ratio", 25.0f);
        measured.push_back (gainChangeDb (m, 5000.0, level));
    }
    const double slope = -1.05, ratio = 1.0 / (slope + 1.0);
    const double expected = calderwyn::test::textbookGainChangeDb (-10.0, -40.0, ratio, 8.9)
        - calderwyn::test::textbookGainChangeDb (-20.0, -40.0, ratio, 8.9);
    EXPECT_NEAR (measured[1] - measured[0], expected, 0.3);
}
