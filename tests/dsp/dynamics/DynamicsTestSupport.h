#pragma once

// Shared helpers of the dynamics tests: textbook references written from the literature
// (not from the code under test), signal generators and small compressor fixtures.

#include "dsp/Dynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

namespace calderwyn::test::dynamics
{

using ModellingDSP::ZentrivoDSP::AnalogCompressorModel;
using ModellingDSP::ZentrivoDSP::AnalogCompressorV2;
using ModellingDSP::ZentrivoDSP::AnalogEnvelopeFollower;
using ModellingDSP::ZentrivoDSP::SimpleGate;
using ModellingDSP::ZentrivoDSP::StereoCompressorModelling;

constexpr double pi = 3.14159265358979323846;

//==============================================================================
/**
    Output level in dB of the quadratic soft-knee compressor curve (Giannoulis, Massberg and
    Reiss, "Digital Dynamic Range Compressor Design - A Tutorial and Analysis", JAES 2012,
    eq. 4): unchanged below the knee, T + (x - T) / R above it and
    x + (1/R - 1) (x - T + W/2)^2 / (2W) inside it. W = 0 is the hard knee.
*/
inline double textbookOutputDb (double xDb, double thresholdDb, double ratio, double kneeDb)
{
    const double over = xDb - thresholdDb;

    if (2.0 * over < -kneeDb || (kneeDb == 0.0 && over <= 0.0))
        return xDb;

    if (2.0 * std::abs (over) <= kneeDb && kneeDb > 0.0)
    {
        const double d = over + kneeDb / 2.0;
        return xDb + (1.0 / ratio - 1.0) * d * d / (2.0 * kneeDb);
    }

    return thresholdDb + over / ratio;
}

/** The gain (linear) the textbook curve applies to a level x (linear). */
inline double textbookGain (double x, double thresholdDb, double ratio, double kneeDb)
{
    const double xDb = 20.0 * std::log10 (x);
    return std::pow (10.0, (textbookOutputDb (xDb, thresholdDb, ratio, kneeDb) - xDb) / 20.0);
}

inline double toDb (double x)
{
    return 20.0 * std::log10 (x);
}
inline double fromDb (double dB)
{
    return std::pow (10.0, dB / 20.0);
}

//==============================================================================
/** Parameter settings by index, applied in order. */
using Settings = std::vector<std::pair<int, float>>;

inline void apply (AnalogCompressorV2& c, const Settings& settings)
{
    for (const auto& [index, value] : settings)
        c.setParameter (index, value);
}

/**
    A compressor reduced to its static behaviour: peak detection, 1 ms attack (k = -2),
    100 ms release, no hold, no second envelope, feedback or release shaping, mix 1.
    Parameters in `extra` are applied afterwards, then the compressor is reset at `rate`.
*/
inline void makePlain (AnalogCompressorV2& c, int model, float rate, const Settings& extra = {})
{
    apply (c,
           { { AnalogCompressorV2::Parameter::model, (float) model },
             { AnalogCompressorV2::Parameter::timeConstant, 0.0f },
             { AnalogCompressorV2::Parameter::detectionMode, 0.0f },
             { AnalogCompressorV2::Parameter::attack, 1.0f },
             { AnalogCompressorV2::Parameter::release, 100.0f },
             { AnalogCompressorV2::Parameter::hold, 0.0f },
             { AnalogCompressorV2::Parameter::attackCurve, 1.0f },
             { AnalogCompressorV2::Parameter::gainCurve, 1.0f },
             { AnalogCompressorV2::Parameter::env2Enabled, 0.0f },
             { AnalogCompressorV2::Parameter::feedbackGain, 0.0f },
             { AnalogCompressorV2::Parameter::isRelcast, 0.0f },
             { AnalogCompressorV2::Parameter::classicFeedback, 0.0f },
             { AnalogCompressorV2::Parameter::isProgram, 0.0f },
             { AnalogCompressorV2::Parameter::filter, 0.0f },
             { AnalogCompressorV2::Parameter::mix, 1.0f } });
    apply (c, extra);
    c.reset (rate);
}

/** Runs a constant input for n samples and returns the last output. */
inline float runConstant (AnalogCompressorV2& c, float x, int n)
{
    float y = 0.0f;
    for (int i = 0; i < n; ++i)
        y = c.process (x);
    return y;
}

/** A sine of `amplitude` at `frequency`, n samples. */
inline std::vector<float> sine (double frequency, double rate, float amplitude, int n, double phase = 0.0)
{
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * frequency * i / rate + phase);
    return out;
}

/** Deterministic noise in [-amplitude, amplitude] (a small LCG, so the tests never depend on
    a library's generator). */
inline std::vector<float> noise (int n, float amplitude, unsigned seed = 12345u)
{
    std::vector<float> out ((size_t) n);
    unsigned s = seed;
    for (auto& v : out)
    {
        s = s * 1664525u + 1013904223u;
        v = amplitude * ((float) (s >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

inline double rms (const float* x, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += (double) x[i] * (double) x[i];
    return n > 0 ? std::sqrt (sum / (double) n) : 0.0;
}

inline bool allFinite (const std::vector<float>& x, size_t from = 0)
{
    for (size_t i = from; i < x.size(); ++i)
        if (! std::isfinite (x[i]))
            return false;
    return true;
}

} // namespace calderwyn::test::dynamics
