#pragma once

// Coefficient design for the filter blocks. Plain maths on doubles (and the few float
// formulas the first-order blocks use): no framework types, no state, no allocation, so
// every function here can be called from any thread and tested on its own.
//
// Every design clamps its inputs into a safe range first. Settings inside the range pass
// through untouched, so ordinary designs are bit-identical to the unclamped formulas;
// only settings that would put a pole on or outside the unit circle (a frequency at or
// above Nyquist, a zero or negative frequency or Q, a NaN) are moved. Should rounding still
// put a pole on the circle at the very edges of the ranges (the lowest frequency with an
// extreme gain), the section becomes the identity.

#include <cstdint>

namespace ModellingDSP::ZentrivoDSP::FilterDesign
{

//==============================================================================
// Type codes

/** The filter type codes. The numbers are the codes stored in presets and tables and
    delivered by `setParameter`, so they never change.

    The cookbook designs (`cookbook`, `matched`, `RBJFilterSample`, `RBJMatchedSample`) take
    0 to 8; `Filter` takes all fourteen. Where the two sets share a code they share its
    meaning; `Filter` runs 8 with the framework's high-shelf arithmetic and has the cookbook
    shelves again as 12 (the same design as 7) and 13. */
enum class FilterType : int
{
    lowPass = 0,
    highPass = 1,
    bandPassSkirt = 2, ///< constant skirt gain (peak gain Q)
    bandPass = 3,      ///< 0 dB peak gain
    notch = 4,
    allPass = 5,
    peak = 6,
    lowShelf = 7,
    highShelf = 8,
    stateVariableLowPass = 9,
    stateVariableHighPass = 10,
    stateVariableBandPass = 11,
    cookbookLowShelf = 12,
    cookbookHighShelf = 13
};

/** A type code that arrives as a number (a stored table, a parameter value). The value is
    kept as it is: a code outside the named set stays outside it, every design rejects it and
    the block keeps its previous design, as it always has. */
constexpr FilterType filterTypeFromCode (int code) noexcept
{
    return static_cast<FilterType> (code);
}

/** The number stored for a type. */
constexpr int filterTypeCode (FilterType type) noexcept
{
    return static_cast<int> (type);
}

//==============================================================================
// Safe ranges

/** Highest design frequency as a fraction of the sample rate.

    0.49 keeps w0 <= 0.98 pi: sin (w0) stays above 0.0627, so a cookbook pole pair keeps a
    radius of at most sqrt ((1 - a) / (1 + a)) with a = 0.0314 / Q (0.9969 at Q 10), the
    state-variable g = tan (0.49 pi) = 31.8 stays well conditioned, and the magnitude-matched
    square roots stay real. It is 21.6 kHz at 44.1 kHz and 23.5 kHz at 48 kHz, above the
    20 kHz top of the frequency ranges, so settings at those rates and above are untouched;
    only a setting that is meant to sit at or past Nyquist (a 22 kHz low-pass at 32 kHz,
    a 16 kHz band at 32 kHz, a 20 kHz shelf at 22.05 kHz) is moved. */
constexpr double maximumFrequencyRatio = 0.49;

/** Lowest design frequency as a fraction of the sample rate (0.0044 Hz at 44.1 kHz,
    0.6 Hz at 6.1 MHz, a 32x oversampled 192 kHz). Keeps cos (w0) measurably below 1. */
constexpr double minimumFrequencyRatio = 1.0e-7;

constexpr double fallbackSampleRate = 44100.0;
constexpr double minimumSampleRate = 1.0;
constexpr double maximumSampleRate = 1.0e9;

constexpr double minimumQ = 1.0e-3;
constexpr double maximumQ = 1.0e3;

constexpr double minimumGainDb = -200.0;
constexpr double maximumGainDb = 200.0;

/** Gains at or below this give a zero gain factor (silence) in the designs that take one. */
constexpr double silenceGainDb = -100.0;

/** A usable sample rate: rates outside [1 Hz, 1 GHz] or NaN become 44100. */
double safeSampleRate (double sampleRate) noexcept;

/** Frequency limited to [1e-7, 0.49] x sampleRate; NaN becomes the lower limit. */
double limitFrequency (double frequency, double sampleRate) noexcept;

/** Q limited to [0.001, 1000]; NaN becomes 0.001. */
double limitQ (double q) noexcept;

/** Gain limited to [-200, 200] dB; NaN becomes 0 dB. */
double limitGainDb (double gainDb) noexcept;

//==============================================================================
// Second-order sections

/** A normalised biquad: H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** Divides every coefficient by a0. */
Biquad normalise (double b0, double b1, double b2, double a0, double a1, double a2) noexcept;

/** 10^(gainDb/20), or exactly 0 at or below -100 dB. */
double gainFactor (double gainDb) noexcept;

/** 10^(gainDb/40), the cookbook amplitude A. */
double shelfAmplitude (double gainDb) noexcept;

// Bilinear designs with the arithmetic of the framework's IIR coefficient makers, so that
// the general path of `Filter` gives the same numbers as running the framework's own
// filter. Peak and high shelf take the linear gain factor; a factor of 0 gives a silent
// section (all coefficients 0) instead of the NaN / marginally stable set of the plain
// formulas.
Biquad bilinearLowPass (double sampleRate, double frequency, double q) noexcept;
Biquad bilinearHighPass (double sampleRate, double frequency, double q) noexcept;
Biquad bilinearBandPass (double sampleRate, double frequency, double q) noexcept;
Biquad bilinearNotch (double sampleRate, double frequency, double q) noexcept;
Biquad bilinearPeak (double sampleRate, double frequency, double q, double gainFactor) noexcept;
Biquad bilinearHighShelf (double sampleRate, double frequency, double q, double gainFactor) noexcept;

/** Cookbook shelves with alpha = sin (w0) / (2Q), that is 2 sqrt(A) alpha = sqrt(A) sin / Q. */
Biquad cookbookLowShelf (double frequency, double sampleRate, double q, double gainDb) noexcept;
Biquad cookbookHighShelf (double frequency, double sampleRate, double q, double gainDb) noexcept;

/** Band-pass with constant skirt gain (peak gain Q): b = (sin/2, 0, -sin/2). */
Biquad cookbookBandPassSkirt (double frequency, double sampleRate, double q) noexcept;

/** Second-order all-pass: b = (1 - alpha, -2 cos, 1 + alpha). */
Biquad cookbookAllPass (double frequency, double sampleRate, double q) noexcept;

/** The audio-EQ cookbook, codes 0 low-pass, 1 high-pass, 2 band-pass (skirt), 3 band-pass
    (0 dB peak), 4 notch, 5 all-pass, 6 peaking, 7 low shelf, 8 high shelf. Returns false and
    leaves `out` alone for any other code. */
bool cookbook (FilterType type, double frequency, double sampleRate, double q, double gainDb, Biquad& out) noexcept;

//==============================================================================
// Trapezoidal state-variable filter

/** Coefficients of the trapezoidal state-variable filter and its output mix. */
struct StateVariable
{
    double g = 0.0, k = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double m0 = 0.0, m1 = 0.0, m2 = 1.0;
};

/** pi as the state-variable filter has always used it: the single-precision 3.1415927. */
constexpr double stateVariablePi = static_cast<double> (3.1415927f);

/** Tuning only (g, k, a1..a3); the mix weights keep their defaults (low-pass). */
StateVariable stateVariableTuning (double frequency, double sampleRate, double q) noexcept;

/** Sets the mix weights for `Filter` codes 9 (low-pass), 10 (high-pass), 11 (band-pass).
    Returns false for any other code and leaves the mix as it was. */
bool setStateVariableMix (FilterType type, StateVariable& design) noexcept;

//==============================================================================
// `Filter`: fourteen type codes over three processing paths

enum class FilterPath : std::int32_t
{
    general = 0,       ///< transposed direct form II, framework arithmetic (codes 0, 1, 3, 4, 6, 8)
    stateVariable = 1, ///< trapezoidal SVF (codes 9, 10, 11)
    direct = 2         ///< direct form I cookbook (codes 2, 5, 7, 12, 13)
};

struct FilterCoefficients
{
    FilterPath path = FilterPath::general;
    Biquad biquad;
    StateVariable stateVariable;
};

/** Which path runs a type code; false for codes outside 0 to 13. */
bool pathForFilterType (FilterType type, FilterPath& path) noexcept;

/** Designs a `Filter` type code into `design` (its path and that path's coefficients; the
    other path's coefficients are left as they were). Returns false and changes nothing for
    codes outside 0 to 13. */
bool filterDesign (FilterType type, double frequency, double sampleRate, double q, double gainDb,
                   FilterCoefficients& design) noexcept;

//==============================================================================
// Matched designs

/** Proportional-Q settings of a matched section. */
struct ProportionalQ
{
    double qScale = 1.0;
    double gainForMaximumQ = 12.0;
    double maximumQ = 0.7;
    double middleQ = 0.6;
    double minimumQ = 0.5;
    bool enabled = false;
};

/** True when the flag is set and minimum < middle < maximum. */
bool proportionalQApplies (const ProportionalQ& settings) noexcept;

/** The skew that puts the middle Q at the centre of the [minimum, maximum] range. */
double proportionalQSkew (const ProportionalQ& settings) noexcept;

/** The Q that replaces `q` for a band at `gainDb`; `q` itself when the rule does not apply. */
double proportionalQ (double q, double gainDb, const ProportionalQ& settings) noexcept;

/** Bandwidth-matched alpha: puts the lower half-power edge of the digital band where the
    analogue prototype has it, f0 (sqrt (1 + 1/(4Q^2)) - 1/(2Q)). */
double matchedAlpha (double w0, double q) noexcept;

/** Peaking section with matched-z poles and a magnitude-matched numerator (exact at DC,
    at Nyquist and at the centre frequency). */
Biquad matchedPeak (double frequency, double sampleRate, double q, double gainDb) noexcept;

/** `RBJMatchedSample` codes: 0 to 5 as the cookbook with the matched alpha, 6 matched peak,
    7 cookbook low shelf, 8 high shelf with the matched alpha. `q` is used as given (apply
    `proportionalQ` first). The peak and both shelves at 0 dB are exactly the identity
    (b0 = 1, the rest 0), which is what their formulas give in exact arithmetic; rounded,
    they would leave a few units in the last place. Returns false and leaves `out` alone for
    any other code. */
bool matched (FilterType type, double frequency, double sampleRate, double q, double gainDb, Biquad& out) noexcept;

/** The graphic-EQ band Q: 0.7 with the fixed-Q flag, else clamp (0.7 |g| / 12, 0.11, 0.7). */
float compatBandQ (float gainDb, bool fixedQ) noexcept;

//==============================================================================
// First-order blocks

struct OnePoleCoefficients
{
    float omega = 0.0f, a0 = 0.0f, b1 = 0.0f, inputWeight = 0.0f;
};

/** Highest `OnePole` frequency. */
constexpr float onePoleMaximumFrequency = 20000.0f;

/** One-pole low-pass with the constant 3 fs: a0 = 1 / (3 fs + w), b1 = (3 fs - w) a0,
    input weight w a0 (DC gain exactly 1). */
OnePoleCoefficients onePole (float sampleRate, float frequency) noexcept;

/** DC blocker pole R = (N - 1) / N with N = time x 4.535147 x fs / 1000 (N kept >= 1). */
double dcBlockerPole (double sampleRate, double time) noexcept;

/** Length of the tone control's 20 ms ramp in samples (881 at 44.1 kHz). */
int toneRampSteps (double sampleRate) noexcept;

} // namespace ModellingDSP::ZentrivoDSP::FilterDesign
