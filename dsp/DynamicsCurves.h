#pragma once

// Pure maths of the dynamics blocks: level conversions, the soft-knee static curve, the
// ratio-to-slope rule with its limiting extension, one-pole time constants, hold lengths,
// the programme-release window and the guard on the effective release factor. No framework
// types and no state, so every function can be called from any thread and tested alone.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ModellingDSP::ZentrivoDSP::DynamicsCurves
{

//==============================================================================
// Level conversions

/** The floor of every dB conversion: silence reads -100 dB, never -infinity. */
constexpr float silenceDb = -100.0f;

/** ln (10) / 20 and 20 / ln (10): 10^(dB/20) = exp (dB * c) and 20 log10 (x) = ln (x) / c. */
constexpr float decibelsToNepers = 0.115129254649702284f;
constexpr float nepersToDecibels = 8.68588963806503655f;

/** 10^(dB/20) when dB > -100, else 0. */
inline float decibelsToLinear (float dB) noexcept
{
    return dB > silenceDb ? std::exp (dB * decibelsToNepers) : 0.0f;
}

/** 20 log10 (x) floored at -100 dB; -100 dB for x <= 0 (and for a NaN). */
inline float linearToDecibels (float x) noexcept
{
    return x > 0.0f ? std::max (silenceDb, std::log (x) * nepersToDecibels) : silenceDb;
}

/** Finite test on the bit pattern (stays correct under -ffast-math). */
inline bool isFinite (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return (bits & 0x7f800000u) != 0x7f800000u;
}

//==============================================================================
// Static curve

/**
    Gain change in dB for a detector level in dB: 0 up to the lower edge of the knee, the
    quadratic soft knee slope * (x + halfKnee)^2 / (2 knee) inside it, slope * x above it,
    where x = level - threshold. A knee of 0 is a hard knee (no division takes place).
*/
inline float staticCurve (float levelDb, float thresholdDb, float knee, float halfKnee, float slope) noexcept
{
    const float x = levelDb - thresholdDb;

    if (x <= -halfKnee)
        return 0.0f;

    if (x <= halfKnee)
    {
        const float d = x + halfKnee;
        return slope * d * d / (2.0f * knee);
    }

    return slope * x;
}

/** Ratios from here up are the limiting extension. */
constexpr float limitingRatio = 23.9f;
constexpr float maximumRatio = 24.0f;

struct RatioSlope
{
    float ratio = 24.0f;
    float slope = -1.05f;
};

/**
    The ratio rule: r = |value|. Below 23.9 the slope is 1/r - 1. From 23.9 the ratio is
    clamped to 24 and the slope runs on from -0.95815897 (1/23.9 - 1) to -1.05 at 24 for a
    positive value, or to -1.0920 for a negative one: the output then falls as the input
    rises. Returns false and leaves `out` alone when r equals the stored ratio.
*/
inline bool ratioToSlope (float value, float storedRatio, RatioSlope& out) noexcept
{
    const float r = std::abs (value);

    if (r == storedRatio)
        return false;

    if (r >= limitingRatio)
    {
        const float ratio = std::min (r, maximumRatio);
        const float rise = value > 0.0f ? 0.09184098f : 0.13389111f;
        out.ratio = ratio;
        out.slope = -((ratio - limitingRatio) * rise / 0.10000038f + 0.95815897f);
        return true;
    }

    out.ratio = r;
    out.slope = 1.0f / r - 1.0f;
    return true;
}

//==============================================================================
// Time constants

/** The k of the coefficient formula by time-constant index: 0 gives -2, 1 gives -1, 2 gives
    -0.43533394; any other index keeps `current`. */
inline float timeConstantFactorForIndex (int index, float current) noexcept
{
    switch (index)
    {
    case 0: return -2.0f;
    case 1: return -1.0f;
    case 2: return -0.43533394f;
    default: return current;
    }
}

/** The largest float below 1: no one-pole coefficient may reach 1. */
constexpr float largestBelowOne = 1.0f - std::numeric_limits<float>::epsilon() * 0.5f;

/**
    One-pole coefficient exp (k / (T * sampleRate * 0.001)) for a time T in ms. After
    T ms a step has gone 1 - e^k of its way (63.2 % for k = -1, 86.5 % for k = -2). A time
    of 0 (or a negative or NaN one) gives 0, an instant step; the result stays below 1.
*/
inline float onePoleCoefficient (float timeMs, float factor, float sampleRate) noexcept
{
    const double samples = static_cast<double> (timeMs) * static_cast<double> (sampleRate) * 0.001;

    if (! (samples > 0.0))
        return 0.0f;

    const auto c = static_cast<float> (std::exp (static_cast<double> (factor) / samples));
    return c < largestBelowOne ? (c > 0.0f ? c : 0.0f) : largestBelowOne;
}

/** Hold length in samples: the truncation of T * sampleRate / 1000 (10 ms at 48 kHz is exactly
    480). Negative or NaN times hold for 0 samples. */
inline int holdSampleCount (float timeMs, float sampleRate) noexcept
{
    const double samples = static_cast<double> (timeMs) * static_cast<double> (sampleRate) / 1000.0;

    if (! (samples > 0.0))
        return 0;

    return static_cast<int> (std::min (samples, 1.0e9));
}

/** Integer part of a parameter value, safe for any float (NaN gives 0). */
inline int truncateToInt (float v) noexcept
{
    if (! (v == v))
        return 0;

    return static_cast<int> (std::clamp (v, -1.0e9f, 1.0e9f));
}

//==============================================================================
// Release shaping

/**
    Position of a detector level in the programme-release window: 1 above the high limit,
    (a - low) / (high - low) inside the window, 0 below it. A window of zero width (or an
    inverted one) has no inside: levels not above the high limit give 0.
*/
inline float programmePosition (float level, float low, float high) noexcept
{
    if (level > high)
        return 1.0f;

    if (level >= low && level <= high)
    {
        const float width = high - low;
        return width > 0.0f ? (level - low) / width : 0.0f;
    }

    return 0.0f;
}

/** How far a release cast may lengthen the release time constant (about tenfold). */
constexpr double maximumReleaseStretch = 10.0;

/**
    Keeps the effective release factor inside [0, 1). The release cast adds a term to the
    release coefficient `rel`; with slow releases the sum can pass 1 and the envelope would
    run away from its input instead of following it. The sum is limited to the factor whose
    time constant is about ten times that of `rel` (1 - (1 - rel) / 10), which lets every
    ordinary cast through untouched, and a negative (or NaN) sum becomes 0.
*/
inline float limitReleaseFactor (float rel, double relEff) noexcept
{
    if (! (relEff > 0.0))
        return 0.0f;

    const float base = rel < largestBelowOne ? (rel > 0.0f ? rel : 0.0f) : largestBelowOne;
    const auto stretched = static_cast<float> (1.0 - (1.0 - static_cast<double> (base)) / maximumReleaseStretch);
    const float ceiling = std::min (largestBelowOne, stretched);
    const auto r = static_cast<float> (relEff);
    return r < ceiling ? r : ceiling;
}

//==============================================================================
// Gate

/** The gate opens only for a filtered key strictly above the threshold. */
inline bool gateOpens (double filteredKey, float thresholdLinear) noexcept
{
    return std::abs (filteredKey) > static_cast<double> (thresholdLinear);
}

} // namespace ModellingDSP::ZentrivoDSP::DynamicsCurves
