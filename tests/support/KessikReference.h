#pragma once

// Kessik's settled level for a steady sine, from outside references: the cookbook
// (Bristow-Johnson) emphasis filters the detector sees the signal through, a textbook
// branching one-pole peak follower, the 0.95 attack curve on its level in dB, the textbook
// soft knee, the dry/wet mix in amplitude, the output gain, and the fundamental gain of the
// transformer's tanh(0.2 u) / tanh(0.2) curve. Written from those formulas, not from the code
// under test.

#include "support/TextbookCompressor.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>

namespace calderwyn::test::kessik
{

constexpr double kessikPi = 3.141592653589793238;
constexpr double toneHz = 2000.0;

/** |H| of a biquad b0..b2 / a0..a2 at f. */
inline double biquadMagnitude (const double b[3], const double a[3], double f, double fs)
{
    const auto z1 = std::polar (1.0, -2.0 * kessikPi * f / fs);
    const auto z2 = z1 * z1;
    return std::abs ((b[0] + b[1] * z1 + b[2] * z2) / (a[0] + a[1] * z1 + a[2] * z2));
}

/** The cookbook (Bristow-Johnson) peaking and high-shelf filters, Q form. */
inline double cookbookPeak (double f0, double q, double gainDb, double f, double fs)
{
    const double A = std::pow (10.0, gainDb / 40.0), w0 = 2.0 * kessikPi * f0 / fs, alpha = std::sin (w0) / (2.0 * q);
    const double b[3] = { 1.0 + alpha * A, -2.0 * std::cos (w0), 1.0 - alpha * A };
    const double a[3] = { 1.0 + alpha / A, -2.0 * std::cos (w0), 1.0 - alpha / A };
    return biquadMagnitude (b, a, f, fs);
}

inline double cookbookHighShelf (double f0, double q, double gainDb, double f, double fs)
{
    const double A = std::pow (10.0, gainDb / 40.0), w0 = 2.0 * kessikPi * f0 / fs, alpha = std::sin (w0) / (2.0 * q);
    const double c = std::cos (w0), s = 2.0 * std::sqrt (A) * alpha;
    const double b[3] = { A * ((A + 1.0) + (A - 1.0) * c + s), -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
                          A * ((A + 1.0) + (A - 1.0) * c - s) };
    const double a[3] = { (A + 1.0) - (A - 1.0) * c + s, 2.0 * ((A - 1.0) - (A + 1.0) * c),
                          (A + 1.0) - (A - 1.0) * c - s };
    return biquadMagnitude (b, a, f, fs);
}

/** What the detector sees of a sine of frequency f: 80 Hz peak -3 dB and the shelf -8 dB. */
inline double preEmphasis (double f, double fs)
{
    return cookbookPeak (80.0, 0.7, -3.0, f, fs) * cookbookHighShelf (7578.9497, 0.5, -8.0, f, fs);
}

/** The compression knob's ratio and the slope of the curve above the knee. */
inline double slopeFor (double knob)
{
    const double c = std::pow ((knob - 1.0) / 23.0, 0.78351486);
    const double ratio = c * 23.0 + 1.0;
    return ratio > 23.9 ? -1.0920496 : 1.0 / ratio - 1.0;
}

/** Fundamental gain of the transformer's curve tanh(0.2 u) / tanh(0.2) for a sine of peak u. */
inline double transformerGain (double u)
{
    constexpr int n = 4096;
    double b1 = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const double t = 2.0 * kessikPi * (k + 0.5) / n;
        b1 += std::tanh (0.2 * u * std::sin (t)) / std::tanh (0.2) * std::sin (t);
    }
    b1 *= 2.0 / n;
    return b1 / u;
}

/** The settled output level (dB re the input) of a sine of peak `peak` at 2 kHz: a textbook
    branching one-pole peak follower (20 ms, 59.01 ms) on the rectified pre-emphasised sine at
    the running rate fs, its level times 0.95 in dB, the soft knee, the dry/wet mix, the output
    gain, then the transformer's fundamental gain at the amplitude it sees. */
inline double referenceLevelDb (double peak, double thresholdDb, double knob, double outputDb, double mix, double fs)
{
    const double a = peak * preEmphasis (toneHz, fs);
    const double attack = std::exp (-1.0 / (0.020 * fs)), release = std::exp (-1.0 / (0.05901 * fs));
    const double slope = slopeFor (knob);
    const double ratio = 1.0 / (1.0 + slope);

    double envelope = 0.0, sumIn = 0.0, sumOut = 0.0;
    const auto settle = (std::size_t) fs, length = (std::size_t) (1.5 * fs);
    for (std::size_t n = 0; n < length; ++n)
    {
        const double s = std::sin (2.0 * kessikPi * toneHz * (double) n / fs);
        const double r = std::abs (a * s);
        envelope = r > envelope ? attack * envelope + (1.0 - attack) * r : release * envelope + (1.0 - release) * r;
        const double levelDb = 0.95 * 20.0 * std::log10 (std::max (envelope, 1.0e-12));
        const double g = std::pow (10.0, textbookGainChangeDb (levelDb, thresholdDb, ratio, 1.0) / 20.0);
        const double y = (1.0 - mix) * s + mix * g * s;
        if (n >= settle)
        {
            sumIn += s * s;
            sumOut += y * y;
        }
    }
    const double compressedDb = 10.0 * std::log10 (sumOut / sumIn) + outputDb;
    const double u = peak * std::pow (10.0, compressedDb / 20.0);
    return compressedDb + 20.0 * std::log10 (transformerGain (u));
}

} // namespace calderwyn::test::kessik
