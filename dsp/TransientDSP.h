#pragma once

#include "dsp/FilterDesign.h"
#include "dsp/FilterKernels.h"

#include <algorithm>
#include <cmath>

namespace ModellingDSP::ZentrivoDSP
{

//==============================================================================
// The transient shaper's maths: plain functions on doubles, testable on their own.
namespace TransientLaw
{
    /** The pole of a one-pole follower with a time constant of `timeMs` at `sampleRate`:
        b = exp (-1 / (time * fs / 1000)). Times or rates at or below zero give b = 0 (the
        follower tracks its input). */
    inline double onePoleCoefficient (double timeMs, double sampleRate) noexcept
    {
        const double samples = timeMs * sampleRate / 1000.0;
        return samples > 0.0 ? std::exp (-1.0 / samples) : 0.0;
    }

    /** The exponent the envelope ratio is raised to: the amount, doubled by 2x (the gain
        squared), times the shape (the gain raised to the shape). */
    inline double gainExponent (double amount, bool double2x, double shape) noexcept
    {
        return amount * (double2x ? 2.0 : 1.0) * shape;
    }

    /** Highest gain a stage applies to its band (+20 dB). */
    constexpr double maximumGain = 10.0;

    /** Offset that keeps the ratio finite when the slow envelope is silent. */
    constexpr double ratioOffset = 0.000001;

    /** The gain of the band from the square roots of the fast and slow envelopes:
        r = fast / (slow + 0.000001), g = max (1, r) ^ exponent, at most 10. A ratio at or
        below 1 leaves the band as it is. */
    inline double gain (double fastRoot, double slowRoot, double exponent) noexcept
    {
        const double slow = slowRoot + ratioOffset;
        if (exponent == 0.0 || ! (fastRoot > slow)) // r <= 1 (or NaN)
            return 1.0;
        return std::min (std::exp (exponent * std::log (fastRoot / slow)), maximumGain);
    }

    /** One step of an envelope follower: state = (1 - b) |k| + b state. A state that has gone
        non-finite (a NaN or an infinity reached the key) starts again from silence. */
    inline double follow (double state, double magnitude, double b) noexcept
    {
        const double next = (1.0 - b) * magnitude + b * state;
        return next < 1.0e30 ? next : 0.0; // false for NaN as well
    }
} // namespace TransientLaw

//==============================================================================
/**
    One stage of the transient shaper. Two envelope followers on the magnitude of the
    filtered key, a slow one (A) and one with its own time (B); their ratio, raised to the
    stage's exponent, scales the filtered band of the input while the rest of the spectrum
    passes:

        c = band (in), k = key filters (key), A, B follow |k|,
        g = min (max (1, sqrt (B) / (sqrt (A) + 0.000001)) ^ exponent, 10),
        out = g c + (in - c).

    With a fast B the ratio rises at onsets (the attack stage); with a slow B it rises while
    a sound decays (the sustain stage). Band and key filters are cookbook biquads always
    designed alike (a high-pass and a low-pass, Q 0.7), so when the key is the input the key
    path equals the band and processKeyedByInput runs it once.

    The filters are designed by the cookbook (as RBJFilterSample designs them) and run as
    plain direct form I sections with the coefficients in members: no hand-over per sample.

    Not thread-safe: the owner calls everything from the audio thread (or while stopped).
*/
class TransientDSP
{
public:
    static constexpr double defaultSlowTime = 33.3;
    static constexpr double attackFastTime = 0.8;
    static constexpr double sustainFastTime = 333.3;
    static constexpr double bandQ = 0.7;

    explicit TransientDSP (double fastTimeMs = attackFastTime) noexcept;

    /** Stores the rate, recomputes both followers and all four filters at it and starts from
        silence (envelopes and filter histories at zero). */
    void reset (double sampleRate) noexcept;

    void setAmount (double newAmount) noexcept;
    void setShape (double newShape) noexcept;
    void setDouble2x (bool shouldDouble) noexcept;

    /** Envelope B's time in ms, its coefficient recomputed at the stored rate. */
    void setFastTime (double ms) noexcept;

    /** The band and the key: high-pass and low-pass corners in Hz (Q 0.7), redesigned at the
        stored rate. */
    void setBand (double highPassHz, double lowPassHz) noexcept;

    double getAmount() const noexcept { return amount; }
    double getShape() const noexcept { return shapeExponent; }
    bool isDouble2x() const noexcept { return double2x; }
    double getFastTime() const noexcept { return fastTime; }
    double getSlowTime() const noexcept { return slowTime; }
    double getExponent() const noexcept { return exponent; }

    /** The envelopes as they are (for tests). */
    double getSlowEnvelope() const noexcept { return slowState; }
    double getFastEnvelope() const noexcept { return fastState; }

    /** The stage with a key of its own. */
    double process (double in, double key) noexcept { return shapeBand (in, filterBand (in), filterKey (key)); }

    /** The stage keyed by its own input: the key filters would give exactly the band, so the
        band is computed once (the key filters' histories stand still). */
    double processKeyedByInput (double in) noexcept
    {
        const double c = filterBand (in);
        return shapeBand (in, c, c);
    }

    /** The stage with a key that has already been through filters designed like this
        stage's key filters (another stage's band on the same key); the key filters' histories
        stand still. */
    double processWithFilteredKey (double in, double filteredKey) noexcept
    {
        return shapeBand (in, filterBand (in), filteredKey);
    }

    /** The key filters take up the band filters' history of `other`: a stage that leaves
        processWithFilteredKey continues as if its key filters had run all along. */
    void takeKeyHistoryFromBand (const TransientDSP& other) noexcept
    {
        keyHighPassState = other.bandHighPassState;
        keyLowPassState = other.bandLowPassState;
    }

    /** True when both stages design their filters alike (same corners, same rate). */
    bool hasSameBandAs (const TransientDSP& other) const noexcept
    {
        return highPassFrequency == other.highPassFrequency && lowPassFrequency == other.lowPassFrequency
            && sampleRate == other.sampleRate;
    }

    /** The band of the input: high-pass, then low-pass. */
    double filterBand (double in) noexcept
    {
        return bandLowPassState.tick (lowPass, bandHighPassState.tick (highPass, in));
    }

    /** The key through the key filters (designed like the band). */
    double filterKey (double key) noexcept
    {
        return keyLowPassState.tick (lowPass, keyHighPassState.tick (highPass, key));
    }

    /** Steps both envelopes on |k| and scales the band c of `in` by their gain. */
    double shapeBand (double in, double c, double k) noexcept
    {
        const double a = std::abs (k);
        slowState = TransientLaw::follow (slowState, a, slowCoefficient);
        fastState = TransientLaw::follow (fastState, a, fastCoefficient);
        if (exponent == 0.0)
            return c + (in - c);
        const double g = TransientLaw::gain (std::sqrt (fastState), std::sqrt (slowState), exponent);
        return g * c + (in - c);
    }

private:
    void designFilters() noexcept;

    double amount = 0.0, shapeExponent = 1.0;
    bool double2x = false;
    double exponent = 0.0;
    double slowTime = defaultSlowTime, fastTime;
    double highPassFrequency = 22.0, lowPassFrequency = 22000.0;
    double sampleRate = 44100.0;
    double slowCoefficient = 0.0, fastCoefficient = 0.0;
    double slowState = 0.0, fastState = 0.0;

    // Band and key share their designs; each keeps its own history. Designs change only on
    // the owner's thread, between samples, so the coefficients are plain values.
    FilterDesign::Biquad highPass, lowPass;
    DirectBiquadState bandHighPassState, bandLowPassState, keyHighPassState, keyLowPassState;
};

} // namespace ModellingDSP::ZentrivoDSP
