/*
 * Turns frequency, sample rate, Q and gain into coefficients for biquad, trapezoidal
 * state-variable and one-pole filters, plus a few scalar helpers (proportional Q, graphic-EQ band
 * Q, DC-blocker pole, ramp length). Each design first passes its inputs through safeSampleRate,
 * limitFrequency, limitQ and limitGainDb. Each biquad design then ends in stabilise, which
 * replaces any non-finite or unstable set with the identity section. filterDesign asks
 * pathForFilterType for a path and then dispatches to the bilinear, cookbook or state-variable
 * makers. cookbook and matched share cookbookWithAlpha for codes 0 to 6 and differ only in how
 * alpha is computed; no function keeps state between calls.
 */
#include "dsp/FilterDesign.h"

#include <algorithm>
#include <cmath>

namespace ModellingDSP::ZentrivoDSP::FilterDesign
{

namespace
{
    // Used by the bilinear, cookbook and matched designs; the state-variable tuning uses
    // stateVariablePi and onePole uses its own float literal.
    constexpr double pi = 3.141592653589793238;

    /** The framework's normalisation: multiply by 1 / a0 (0 when a0 is 0). */
    Biquad normaliseByInverse (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
    {
        // A zero a0 gives an all-zero (silent) set instead of infinities. The bilinear low-pass,
        // high-pass, band-pass and notch pass a0 = 1.0, so their values are multiplied by exactly
        // 1.
        const double a0Inv = a0 != 0.0 ? 1.0 / a0 : 0.0;
        return { b0 * a0Inv, b1 * a0Inv, b2 * a0Inv, a1 * a0Inv, a2 * a0Inv };
    }

    /** Last line of defence for settings at the very edges of the safe ranges (the lowest
        frequency with an extreme gain, say), where rounding can still put a pole on the unit
        circle: such a set becomes the identity. Stable sets pass untouched. */
    Biquad stabilise (const Biquad& c) noexcept
    {
        // The b terms can only be caught here; a NaN in a1 or a2 would also fail the comparisons
        // below.
        const bool finite = std::isfinite (c.b0) && std::isfinite (c.b1) && std::isfinite (c.b2) && std::isfinite (c.a1)
            && std::isfinite (c.a2);

        // |a2| < 1 and |a1| < 1 + a2 is the triangle that holds both roots of z^2 + a1 z + a2
        // strictly inside the unit circle. For example, a1 = -1.9 and a2 = 0.95 pass (1.9 < 1.95),
        // while a1 = -2 and a2 = 1, a pole at z = 1, fail.
        if (finite && std::abs (c.a2) < 1.0 && std::abs (c.a1) < 1.0 + c.a2)
            return c;

        // The default Biquad is b0 = 1 with the rest 0, the identity.
        return {};
    }

    /** A section that outputs silence and forgets its state within two samples. */
    constexpr Biquad silentSection() noexcept
    {
        return { 0.0, 0.0, 0.0, 0.0, 0.0 };
    }

    /** The shelf frequency the framework's peak and shelf makers use (at least 2 Hz). */
    double peakOrShelfFrequency (double frequency, double sampleRate) noexcept
    {
        // The inner limit turns a NaN into the lower bound before std::max, which would otherwise
        // pass the NaN through. The outer limit pulls the 2 Hz floor back under 0.49 fs at tiny
        // rates: at fs = 3 Hz, max gives 2.0 and the outer limit returns 1.47.
        return limitFrequency (std::max (limitFrequency (frequency, sampleRate), 2.0), sampleRate);
    }

    double angularFrequency (double frequency, double sampleRate) noexcept
    {
        // w0 in radians per sample, for example 1 kHz at 48 kHz gives 0.1309.
        return 2.0 * pi * frequency / sampleRate;
    }

    /** Cookbook low shelf given A and beta = 2 sqrt(A) alpha. */
    Biquad lowShelfFromBeta (double A, double cs, double beta) noexcept
    {
        // At A = 1 (0 dB) am1 is 0, so numerator and denominator are both (2 + beta, -4 cs, 2 -
        // beta) and the section is the identity in exact arithmetic.
        const double ap1 = A + 1.0, am1 = A - 1.0;
        return normalise (A * (ap1 - am1 * cs + beta), 2.0 * A * (am1 - ap1 * cs), A * (ap1 - am1 * cs - beta),
                          ap1 + am1 * cs + beta, -2.0 * (am1 + ap1 * cs), ap1 + am1 * cs - beta);
    }

    /** Cookbook high shelf given A and beta = 2 sqrt(A) alpha. */
    Biquad highShelfFromBeta (double A, double cs, double beta) noexcept
    {
        const double ap1 = A + 1.0, am1 = A - 1.0;
        return normalise (A * (ap1 + am1 * cs + beta), -2.0 * A * (am1 + ap1 * cs), A * (ap1 + am1 * cs - beta),
                          ap1 - am1 * cs + beta, 2.0 * (am1 - ap1 * cs), ap1 - am1 * cs - beta);
    }

    /** The codes the cookbook table shares with the matched designs (low-pass to peaking, 0 to 6)
        for a given alpha. */
    bool cookbookWithAlpha (FilterType type, double cs, double sn, double alpha, double A, Biquad& out) noexcept
    {
        // Denominator shared by codes 0 to 5; peak builds its own from alpha / A and alpha x A.
        const double a0 = 1.0 + alpha, a1 = -2.0 * cs, a2 = 1.0 - alpha;

        switch (type)
        {
        case FilterType::lowPass:
            out = normalise ((1.0 - cs) / 2.0, 1.0 - cs, (1.0 - cs) / 2.0, a0, a1, a2);
            return true;
        case FilterType::highPass:
            out = normalise ((1.0 + cs) / 2.0, -(1.0 + cs), (1.0 + cs) / 2.0, a0, a1, a2);
            return true;
        case FilterType::bandPassSkirt: out = normalise (sn / 2.0, 0.0, -sn / 2.0, a0, a1, a2); return true;
        case FilterType::bandPass: out = normalise (alpha, 0.0, -alpha, a0, a1, a2); return true;
        case FilterType::notch: out = normalise (1.0, -2.0 * cs, 1.0, a0, a1, a2); return true;
        case FilterType::allPass: out = normalise (1.0 - alpha, -2.0 * cs, 1.0 + alpha, a0, a1, a2); return true;
        case FilterType::peak:
            out = normalise (1.0 + alpha * A, -2.0 * cs, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cs, 1.0 - alpha / A);
            return true;
        // Reached for the shelves (7, 8) and every other code; out is left unwritten.
        default: return false;
        }
    }

    /** Codes 0 (low-pass) to 8 (high shelf), the cookbook table. */
    bool isCookbookType (FilterType type) noexcept
    {
        // Relies on codes 0 to 8 being contiguous, so any number cast in with filterTypeFromCode
        // outside that span is rejected.
        const int code = filterTypeCode (type);
        return code >= filterTypeCode (FilterType::lowPass) && code <= filterTypeCode (FilterType::highShelf);
    }
} // namespace

//==============================================================================
double safeSampleRate (double sampleRate) noexcept
{
    // A NaN fails both comparisons and so also takes the fallback.
    return (sampleRate >= minimumSampleRate && sampleRate <= maximumSampleRate) ? sampleRate : fallbackSampleRate;
}

double limitFrequency (double frequency, double sampleRate) noexcept
{
    // For example, 30 kHz at 48 kHz is cut to 23520 Hz. A NaN fails both tests below and lands on
    // the lower limit.
    const double upper = maximumFrequencyRatio * sampleRate;
    const double lower = minimumFrequencyRatio * sampleRate;

    if (frequency > upper)
        return upper;

    return frequency >= lower ? frequency : lower;
}

double limitQ (double q) noexcept
{
    // Same order of tests as limitFrequency, so a NaN Q becomes minimumQ.
    if (q > maximumQ)
        return maximumQ;

    return q >= minimumQ ? q : minimumQ;
}

double limitGainDb (double gainDb) noexcept
{
    // NaN is the only value unequal to itself; std::clamp alone would hand a NaN back.
    if (gainDb != gainDb)
        return 0.0;

    return std::clamp (gainDb, minimumGainDb, maximumGainDb);
}

Biquad normalise (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    // No zero check: a zero a0 yields infinities or NaN, which the stabilise call in every
    // cookbook and shelf design turns into the identity.
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

double gainFactor (double gainDb) noexcept
{
    // Multiplying by 0.05 is dividing by 20, so 6 dB gives about 1.995. Exactly -100 dB, and
    // anything below, gives exactly 0, which the peak and shelf makers turn into a silent section.
    return gainDb > silenceGainDb ? std::pow (10.0, gainDb * 0.05) : 0.0;
}

double shelfAmplitude (double gainDb) noexcept
{
    // The square root of the linear gain, so 12 dB gives about 1.995 and 0 dB gives exactly 1.
    return std::pow (10.0, gainDb / 40.0);
}

//==============================================================================
Biquad bilinearLowPass (double sampleRate, double frequency, double q) noexcept
{
    sampleRate = safeSampleRate (sampleRate);
    frequency = limitFrequency (frequency, sampleRate);
    q = limitQ (q);

    // n = cot (pi f / fs). At the 0.49 fs ceiling n is about 0.0314; at the 1e-7 fs floor it is
    // about 3.2e6, so nSquared reaches about 1e13.
    const double n = 1.0 / std::tan (pi * frequency / sampleRate);
    const double nSquared = n * n;
    const double invQ = 1.0 / q;
    // c1 is the reciprocal of the prototype's a0, which is why normaliseByInverse receives 1.0 as
    // a0.
    const double c1 = 1.0 / (1.0 + invQ * n + nSquared);

    return stabilise (
        normaliseByInverse (c1, c1 * 2.0, c1, 1.0, c1 * 2.0 * (1.0 - nSquared), c1 * (1.0 - invQ * n + nSquared)));
}

Biquad bilinearHighPass (double sampleRate, double frequency, double q) noexcept
{
    sampleRate = safeSampleRate (sampleRate);
    frequency = limitFrequency (frequency, sampleRate);
    q = limitQ (q);

    // The high-pass uses tan rather than its reciprocal, with the same c1 form.
    const double n = std::tan (pi * frequency / sampleRate);
    const double nSquared = n * n;
    const double invQ = 1.0 / q;
    const double c1 = 1.0 / (1.0 + invQ * n + nSquared);

    return stabilise (
        normaliseByInverse (c1, c1 * -2.0, c1, 1.0, c1 * 2.0 * (nSquared - 1.0), c1 * (1.0 - invQ * n + nSquared)));
}

Biquad bilinearBandPass (double sampleRate, double frequency, double q) noexcept
{
    sampleRate = safeSampleRate (sampleRate);
    frequency = limitFrequency (frequency, sampleRate);
    q = limitQ (q);

    const double n = 1.0 / std::tan (pi * frequency / sampleRate);
    const double nSquared = n * n;
    const double invQ = 1.0 / q;
    const double c1 = 1.0 / (1.0 + invQ * n + nSquared);

    return stabilise (normaliseByInverse (c1 * n * invQ, 0.0, -c1 * n * invQ, 1.0, c1 * 2.0 * (1.0 - nSquared),
                                          c1 * (1.0 - invQ * n + nSquared)));
}

Biquad bilinearNotch (double sampleRate, double frequency, double q) noexcept
{
    sampleRate = safeSampleRate (sampleRate);
    frequency = limitFrequency (frequency, sampleRate);
    q = limitQ (q);

    const double n = 1.0 / std::tan (pi * frequency / sampleRate);
    const double nSquared = n * n;
    const double invQ = 1.0 / q;
    const double c1 = 1.0 / (1.0 + n * invQ + nSquared);
    // The notch's b1 equals its a1, so the same value is passed twice below.
    const double b0 = c1 * (1.0 + nSquared);
    const double b1 = 2.0 * c1 * (1.0 - nSquared);

    return stabilise (normaliseByInverse (b0, b1, b0, 1.0, b1, c1 * (1.0 - n * invQ + nSquared)));
}

Biquad bilinearPeak (double sampleRate, double frequency, double q, double factor) noexcept
{
    // The negated test also catches negative factors and NaN, not only 0.
    if (! (factor > 0.0))
        return silentSection();

    sampleRate = safeSampleRate (sampleRate);
    frequency = peakOrShelfFrequency (frequency, sampleRate);
    q = limitQ (q);

    // sqrt of the linear factor equals shelfAmplitude of the same gain in dB.
    const double A = std::max (0.0, std::sqrt (factor));
    const double omega = (2.0 * pi * frequency) / sampleRate;
    const double alpha = std::sin (omega) / (q * 2.0);
    const double c2 = -2.0 * std::cos (omega);
    const double alphaTimesA = alpha * A;
    const double alphaOverA = alpha / A;

    return stabilise (
        normaliseByInverse (1.0 + alphaTimesA, c2, 1.0 - alphaTimesA, 1.0 + alphaOverA, c2, 1.0 - alphaOverA));
}

Biquad bilinearHighShelf (double sampleRate, double frequency, double q, double factor) noexcept
{
    if (! (factor > 0.0))
        return silentSection();

    sampleRate = safeSampleRate (sampleRate);
    frequency = peakOrShelfFrequency (frequency, sampleRate);
    q = limitQ (q);

    const double A = std::max (0.0, std::sqrt (factor));
    const double aminus1 = A - 1.0;
    const double aplus1 = A + 1.0;
    const double omega = (2.0 * pi * frequency) / sampleRate;
    const double coso = std::cos (omega);
    // beta = 2 sqrt(A) alpha with alpha = sin (w0) / (2Q).
    const double beta = std::sin (omega) * std::sqrt (A) / q;
    const double aminus1TimesCoso = aminus1 * coso;

    return stabilise (normaliseByInverse (A * (aplus1 + aminus1TimesCoso + beta), A * -2.0 * (aminus1 + aplus1 * coso),
                                          A * (aplus1 + aminus1TimesCoso - beta), aplus1 - aminus1TimesCoso + beta,
                                          2.0 * (aminus1 - aplus1 * coso), aplus1 - aminus1TimesCoso - beta));
}

//==============================================================================
Biquad cookbookLowShelf (double frequency, double sampleRate, double q, double gainDb) noexcept
{
    sampleRate = safeSampleRate (sampleRate);
    // Unlike the bilinear shelf, the cookbook shelves have no 2 Hz floor, only the plain frequency
    // limits.
    const double w0 = angularFrequency (limitFrequency (frequency, sampleRate), sampleRate);
    const double A = shelfAmplitude (limitGainDb (gainDb));

    return stabilise (lowShelfFromBeta (A, std::cos (w0), std::sqrt (A) * std::sin (w0) / limitQ (q)));
}

Biquad cookbookHighShelf (double frequency, double sampleRate, double q, double gainDb) noexcept
{
    sampleRate = safeSampleRate (sampleRate);
    const double w0 = angularFrequency (limitFrequency (frequency, sampleRate), sampleRate);
    const double A = shelfAmplitude (limitGainDb (gainDb));

    return stabilise (highShelfFromBeta (A, std::cos (w0), std::sqrt (A) * std::sin (w0) / limitQ (q)));
}

Biquad cookbookBandPassSkirt (double frequency, double sampleRate, double q) noexcept
{
    Biquad out;
    // cookbook always succeeds for this code and so always writes out. The gain is unused by this
    // design, so 0 dB is passed.
    cookbook (FilterType::bandPassSkirt, frequency, sampleRate, q, 0.0, out);
    return out;
}

Biquad cookbookAllPass (double frequency, double sampleRate, double q) noexcept
{
    Biquad out;
    cookbook (FilterType::allPass, frequency, sampleRate, q, 0.0, out);
    return out;
}

bool cookbook (FilterType type, double frequency, double sampleRate, double q, double gainDb, Biquad& out) noexcept
{
    // Rejected codes return before out is touched.
    if (! isCookbookType (type))
        return false;

    // The shelves take beta rather than alpha and stabilise themselves, so they leave before the
    // shared alpha is computed.
    if (type == FilterType::lowShelf)
    {
        out = cookbookLowShelf (frequency, sampleRate, q, gainDb);
        return true;
    }

    if (type == FilterType::highShelf)
    {
        out = cookbookHighShelf (frequency, sampleRate, q, gainDb);
        return true;
    }

    sampleRate = safeSampleRate (sampleRate);
    const double w0 = angularFrequency (limitFrequency (frequency, sampleRate), sampleRate);
    const double cs = std::cos (w0), sn = std::sin (w0);
    const double alpha = sn / (2.0 * limitQ (q));

    // A only matters for the peak (6). Codes 7 and 8 have already returned, so every code reaching
    // here is in cookbookWithAlpha's switch and the false branch is not taken.
    if (! cookbookWithAlpha (type, cs, sn, alpha, shelfAmplitude (limitGainDb (gainDb)), out))
        return false;

    out = stabilise (out);
    return true;
}

//==============================================================================
StateVariable stateVariableTuning (double frequency, double sampleRate, double q) noexcept
{
    sampleRate = safeSampleRate (sampleRate);
    frequency = limitFrequency (frequency, sampleRate);

    StateVariable s;
    // The single-precision pi keeps the tuning numerically as the filter has always had it. For
    // example, f = fs / 4 and Q = 0.7071 give g of about 1, k of 1.414, and a1, a2 and a3 all
    // about 0.293.
    s.g = std::tan (stateVariablePi * frequency / sampleRate);
    s.k = 1.0 / limitQ (q);
    s.a1 = 1.0 / (1.0 + s.g * (s.g + s.k));
    s.a2 = s.g * s.a1;
    s.a3 = s.g * s.a2;
    return s;
}

bool setStateVariableMix (FilterType type, StateVariable& s) noexcept
{
    switch (type)
    {
    case FilterType::stateVariableLowPass:
        s.m0 = 0.0;
        s.m1 = 0.0;
        s.m2 = 1.0;
        return true;
    // The high-pass mix reads k, so this must run after stateVariableTuning has filled it; on a
    // default StateVariable k is 0.
    case FilterType::stateVariableHighPass:
        s.m0 = 1.0;
        s.m1 = -s.k;
        s.m2 = -1.0;
        return true;
    case FilterType::stateVariableBandPass:
        s.m0 = 0.0;
        s.m1 = 1.0;
        s.m2 = 0.0;
        return true;
    default: return false;
    }
}

//==============================================================================
bool pathForFilterType (FilterType type, FilterPath& path) noexcept
{
    // Code 7 goes to the direct path with the cookbook shelf, while code 8 stays on the general
    // path with the framework's high-shelf arithmetic.
    switch (type)
    {
    case FilterType::lowPass:
    case FilterType::highPass:
    case FilterType::bandPass:
    case FilterType::notch:
    case FilterType::peak:
    case FilterType::highShelf: path = FilterPath::general; return true;
    case FilterType::stateVariableLowPass:
    case FilterType::stateVariableHighPass:
    case FilterType::stateVariableBandPass: path = FilterPath::stateVariable; return true;
    case FilterType::bandPassSkirt:
    case FilterType::allPass:
    case FilterType::lowShelf:
    case FilterType::cookbookLowShelf:
    case FilterType::cookbookHighShelf: path = FilterPath::direct; return true;
    default: return false;
    }
}

bool filterDesign (FilterType type, double frequency, double sampleRate, double q, double gainDb,
                   FilterCoefficients& design) noexcept
{
    FilterPath path;

    // An unknown code returns here, before design is modified.
    if (! pathForFilterType (type, path))
        return false;

    // Limited once here, so gainFactor sees at most +-200 dB and returns 0 at or below -100 dB.
    gainDb = limitGainDb (gainDb);

    switch (type)
    {
    case FilterType::lowPass: design.biquad = bilinearLowPass (sampleRate, frequency, q); break;
    case FilterType::highPass: design.biquad = bilinearHighPass (sampleRate, frequency, q); break;
    case FilterType::bandPass: design.biquad = bilinearBandPass (sampleRate, frequency, q); break;
    case FilterType::notch: design.biquad = bilinearNotch (sampleRate, frequency, q); break;
    case FilterType::peak: design.biquad = bilinearPeak (sampleRate, frequency, q, gainFactor (gainDb)); break;
    case FilterType::highShelf:
        design.biquad = bilinearHighShelf (sampleRate, frequency, q, gainFactor (gainDb));
        break;
    case FilterType::bandPassSkirt: design.biquad = cookbookBandPassSkirt (frequency, sampleRate, q); break;
    case FilterType::allPass: design.biquad = cookbookAllPass (frequency, sampleRate, q); break;
    case FilterType::lowShelf:
    case FilterType::cookbookLowShelf: design.biquad = cookbookLowShelf (frequency, sampleRate, q, gainDb); break;
    case FilterType::cookbookHighShelf: design.biquad = cookbookHighShelf (frequency, sampleRate, q, gainDb); break;
    case FilterType::stateVariableLowPass:
    case FilterType::stateVariableHighPass:
    case FilterType::stateVariableBandPass:
    // Only codes 9 to 11 get here, because pathForFilterType has rejected the rest, so
    // setStateVariableMix always succeeds and its result is not checked. design.biquad keeps
    // whatever it held, just as the biquad branches leave design.stateVariable alone.
    default:
    {
        auto s = stateVariableTuning (frequency, sampleRate, q);
        setStateVariableMix (type, s);
        design.stateVariable = s;
        break;
    }
    }

    design.path = path;
    return true;
}

//==============================================================================
bool proportionalQApplies (const ProportionalQ& s) noexcept
{
    // Strict inequalities: equal Qs or a disabled flag leave q unchanged. The default 0.5 < 0.6 <
    // 0.7 qualifies once enabled is set.
    return s.enabled && s.maximumQ > s.minimumQ && s.maximumQ > s.middleQ && s.middleQ > s.minimumQ;
}

double proportionalQSkew (const ProportionalQ& s) noexcept
{
    // skew = log 0.5 / log r with r the middle Q's position in the range, so that p^(1/skew) maps
    // p = 0.5 to the middle Q. The defaults give r = 0.1 / 0.2 = 0.5 and skew 1.
    return std::log (0.5) / std::log ((s.middleQ - s.minimumQ) / (s.maximumQ - s.minimumQ));
}

double proportionalQ (double q, double gainDb, const ProportionalQ& s) noexcept
{
    if (! proportionalQApplies (s))
        return q;

    // Position of the gain between 0 and the gain for maximum Q; a NaN counts as the end.
    double proportion = std::abs (gainDb / s.gainForMaximumQ);
    // Also covers gainForMaximumQ = 0, whose division gives an infinity or 0/0 NaN, both failing
    // the test.
    if (! (proportion < 1.0))
        proportion = 1.0;

    // The skewed range mapping of the range class: exp (log (p) / skew) keeps p = 0 at 0.
    const double skew = proportionalQSkew (s);
    // Skew 1 leaves p unchanged, and p = 0 is skipped because log (0) is minus infinity.
    if (skew != 1.0 && proportion > 0.0)
        proportion = std::exp (std::log (proportion) / skew);

    // The incoming q is ignored once the rule applies. With the defaults, 6 dB against 12 dB gives
    // p = 0.5 and Q = 0.5 + 0.2 x 0.5 = 0.6. The 0.1 floor is applied after qScale.
    const double value = s.minimumQ + (s.maximumQ - s.minimumQ) * proportion;
    return std::max (0.1, value * s.qScale);
}

double matchedAlpha (double w0, double q) noexcept
{
    // For Q = 0.7071: c = 0.7071, e = 1.2247, so the lower edge sits at 0.5176 f0. t is tan of
    // that half-angle over tan (w0 / 2), and alpha follows from it.
    const double c = 1.0 / (2.0 * q);
    const double e = std::sqrt (1.0 + c * c);
    const double half = w0 / 2.0;
    const double t = (1.0 / std::tan (half)) * std::tan (half * (e - c));
    return std::sin (w0) * (1.0 / (2.0 * t) - t / 2.0);
}

Biquad matchedPeak (double frequency, double sampleRate, double q, double gainDb) noexcept
{
    sampleRate = safeSampleRate (sampleRate);
    const double w0 = angularFrequency (limitFrequency (frequency, sampleRate), sampleRate);
    q = limitQ (q);
    const double A = shelfAmplitude (limitGainDb (gainDb));

    // Poles: matched-z of the analogue peaking denominator s^2 + s / (QA) + 1.
    const double r = std::exp (-w0 / (2.0 * q * A));
    // t <= 1 is an under-damped (complex) pole pair, using cos; t > 1 is over-damped (real poles),
    // using cosh. a1 = -2 r u and a2 = r^2.
    const double t = 1.0 / (4.0 * A * A * q * q);
    const double u = t <= 1.0 ? std::cos (w0 * std::sqrt (1.0 - t)) : std::cosh (w0 * std::sqrt (t - 1.0));
    double a1 = -2.0 * r * u;
    const double a2 = r * r;

    // A heavily over-damped pair (tiny Q x A) overflows cosh while r underflows; the same
    // product written as two decaying exponentials stays finite (w0 / (2QA) = w0 sqrt (t)).
    if (! std::isfinite (a1))
    {
        const double st = std::sqrt (t), st1 = std::sqrt (t - 1.0);
        a1 = -(std::exp (-w0 * (st - st1)) + std::exp (-w0 * (st + st1)));
    }

    // Numerator: match |H|^2 at DC, Nyquist and the centre, where the gain is A^2.
    const double A0 = (1.0 + a1 + a2) * (1.0 + a1 + a2);
    const double A1 = (1.0 - a1 + a2) * (1.0 - a1 + a2);
    const double A2 = -4.0 * a2;
    const double sinHalf = std::sin (w0 / 2.0);
    const double phi1 = sinHalf * sinHalf;
    const double phi0 = 1.0 - phi1;
    const double phi2 = 4.0 * phi0 * phi1;
    const double G2 = A * A * A * A;
    const double R1 = (A0 * phi0 + A1 * phi1 + A2 * phi2) * G2;
    const double R2 = (-A0 + A1 + 4.0 * (phi0 - phi1) * A2) * G2;
    // B0 = A0 makes the power gain at DC exactly 1. B2 and B1 are then solved from the centre and
    // Nyquist targets R1 and R2.
    const double B0 = A0;
    const double B2 = (R1 - R2 * phi1 - B0) / (4.0 * phi1 * phi1);
    const double B1 = R2 + B0 + 4.0 * (phi1 - phi0) * B2;

    // Rounding can take the radicands a hair below zero for extreme settings.
    const double dcSum = 1.0 + a1 + a2;
    // Factors the power coefficients B0 to B2 back into b0, b1 and b2. The zero guard on b0 sends
    // b2 to 0 instead of dividing by zero.
    const double b1 = 0.5 * (dcSum - std::sqrt (std::max (0.0, B1)));
    const double W = dcSum - b1;
    const double b0 = 0.5 * (W + std::sqrt (std::max (0.0, W * W + B2)));
    const double b2 = b0 != 0.0 ? -B2 / (4.0 * b0) : 0.0;

    return stabilise ({ b0, b1, b2, a1, a2 });
}

bool matched (FilterType type, double frequency, double sampleRate, double q, double gainDb, Biquad& out) noexcept
{
    if (! isCookbookType (type))
        return false;

    const bool gainType = type == FilterType::peak || type == FilterType::lowShelf || type == FilterType::highShelf;
    // limitGainDb turns a NaN gain into 0 dB, so NaN also gives the exact identity for these three
    // types.
    if (gainType && limitGainDb (gainDb) == 0.0)
    {
        out = Biquad {};
        return true;
    }

    if (type == FilterType::peak)
    {
        // matchedPeak limits the gain itself, so the raw gainDb is passed.
        out = matchedPeak (frequency, sampleRate, q, gainDb);
        return true;
    }

    if (type == FilterType::lowShelf)
    {
        // The low shelf keeps the plain cookbook alpha; only the high shelf uses the matched
        // alpha.
        out = cookbookLowShelf (frequency, sampleRate, q, gainDb);
        return true;
    }

    sampleRate = safeSampleRate (sampleRate);
    const double w0 = angularFrequency (limitFrequency (frequency, sampleRate), sampleRate);
    const double cs = std::cos (w0), sn = std::sin (w0);
    const double alpha = matchedAlpha (w0, limitQ (q));

    if (type == FilterType::highShelf)
    {
        const double A = shelfAmplitude (limitGainDb (gainDb));
        // beta = 2 sqrt(A) alpha, built from the matched alpha.
        out = stabilise (highShelfFromBeta (A, cs, 2.0 * std::sqrt (A) * alpha));
        return true;
    }

    // The peak has already returned, so the A argument of 1.0 is unused for the codes 0 to 5 that
    // reach this call.
    if (! cookbookWithAlpha (type, cs, sn, alpha, 1.0, out))
        return false;

    out = stabilise (out);
    return true;
}

float compatBandQ (float gainDb, bool fixedQ) noexcept
{
    if (fixedQ)
        return 0.7f;

    // For example, 6 dB gives 0.35, 24 dB gives 1.4 (capped to 0.7 below) and 0 dB gives 0 (raised
    // to 0.11).
    const float q = 0.7f * std::abs (gainDb) / 12.0f;

    // The negated test sends a NaN gain to 0.11 as well.
    if (! (q > 0.11f))
        return 0.11f;

    return q < 0.7f ? q : 0.7f;
}

//==============================================================================
OnePoleCoefficients onePole (float sampleRate, float frequency) noexcept
{
    // The float rate is checked in double and narrowed back.
    const auto fs = static_cast<float> (safeSampleRate (sampleRate));
    const float lowest = static_cast<float> (minimumFrequencyRatio) * fs;

    // The ceiling is a fixed 20 kHz, not a fraction of fs. The floor is relative, and a NaN
    // frequency fails its test and takes it.
    if (frequency > onePoleMaximumFrequency)
        frequency = onePoleMaximumFrequency;
    else if (! (frequency >= lowest))
        frequency = lowest;

    OnePoleCoefficients c;
    // omega is in radians per second, not per sample, which is why it is set against 3 fs. For
    // example, 1 kHz at 44.1 kHz gives omega of about 6283, a0 of about 7.216e-6 and b1 of about
    // 0.9093.
    c.omega = 2.0f * 3.14159265358979f * frequency;
    c.a0 = 1.0f / (3.0f * fs + c.omega);
    c.b1 = (3.0f * fs - c.omega) * c.a0;
    c.inputWeight = c.omega * c.a0;
    return c;
}

double dcBlockerPole (double sampleRate, double time) noexcept
{
    // The literal is a float widened to double, so the constant carries the float's rounding.
    constexpr double samplesPerMillisecondAt1Hz = static_cast<double> (4.535147f);

    double n = time * samplesPerMillisecondAt1Hz * safeSampleRate (sampleRate) / 1000.0;

    // The negated test also sends NaN and negative times to n = 1, which gives a pole of 0. The
    // 1e12 cap keeps the pole just below 1.
    if (! (n >= 1.0))
        n = 1.0;
    else if (n > 1.0e12)
        n = 1.0e12;

    // For example, n = 100 gives a pole of 0.99.
    return (n - 1.0) / n;
}

int toneRampSteps (double sampleRate) noexcept
{
    // 0.02f is slightly below 0.02, so at 44.1 kHz the product is just under 882 and the floor
    // gives 881.
    constexpr double rampSeconds = static_cast<double> (0.02f);
    return static_cast<int> (std::floor (rampSeconds * safeSampleRate (sampleRate)));
}

} // namespace ModellingDSP::ZentrivoDSP::FilterDesign
