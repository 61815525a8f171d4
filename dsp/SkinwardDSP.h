#pragma once

#include "dsp/Filters.h"
#include "dsp/InputOutput.h"

#include <algorithm>
#include <cmath>

namespace ModellingDSP::ZentrivoDSP
{

/** Everything one drum-gate channel runs with, in the units the kernel takes. */
struct SkinwardSettings
{
    double transient = 2.1;   // fast/slow ratio the key must exceed to open
    double threshold = 0.0;   // linear key threshold
    double attackMs = 0.0001; // gate and bleed envelopes
    double gateReleaseMs = 20.0;
    double bleedReleaseMs = 200.0;
    bool gateLinear = false;  // the gate envelope releases in a straight line
    bool bleedLinear = false; // likewise the bleed envelope
    bool bleed = false;       // the filtered drum rings out after the gate closes
    double bleedLevel = 1.0;  // linear
    double shape = 1.0;       // exponent of the closed-gate blend
    double bleedHighPass = 22.0, bleedLowPass = 22000.0;
    double detectorHz = 22.0, detectorQ = 0.7;
    bool gateKey = false;  // listen to the gated key
    bool bleedKey = false; // listen to the bleed filters' output
};

/**
    One channel of the drum gate, in double precision. The key is band-passed; a slow
    (33.3 ms) and a fast (0.04 ms) follower of its magnitude tell a hit from a steady tone:
    the gate opens while √fast / √slow exceeds the transient ratio and the key is above the
    threshold. The gate envelope shapes the drum; with the bleed on, a second, slower
    envelope lets a band-limited copy of the drum ring out while the gate closes.

    Both envelopes may release in a straight line; the line ends at the envelope's target,
    never below it (a line that overshot 0 would turn the next hit upside down and louder).
*/
class SkinwardDSP
{
public:
    static constexpr double slowMs = 33.3;
    static constexpr double fastMs = 0.04;

    SkinwardDSP() { prepare (44100.0, SkinwardSettings {}); }

    /** Coefficients for the rate, followers and envelopes from rest, filters redesigned. */
    void prepare (double newSampleRate, const SkinwardSettings& settings) noexcept
    {
        sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 44100.0;
        slowCoef = std::exp (-1.0 / (slowMs * sampleRate / 1000.0));
        fastCoef = std::exp (-1.0 / (fastMs * sampleRate / 1000.0));
        slow = fast = 0.0;
        gateEnvelope.state = bleedEnvelope.state = 0.0;
        designed = false;
        apply (settings);
    }

    /** Takes new settings; filters are redesigned only when their settings changed. */
    void apply (const SkinwardSettings& s) noexcept
    {
        const bool filtersChanged = ! designed || s.bleedHighPass != settings.bleedHighPass
            || s.bleedLowPass != settings.bleedLowPass || s.detectorHz != settings.detectorHz
            || s.detectorQ != settings.detectorQ;
        settings = s;

        gateEnvelope.setTimes (s.attackMs, s.gateReleaseMs);
        bleedEnvelope.setTimes (s.attackMs, s.bleedReleaseMs);
        gateEnvelope.recalculate (sampleRate);
        bleedEnvelope.recalculate (sampleRate);
        gateLinearStep = linearStep (gateEnvelope.release);
        bleedLinearStep = linearStep (bleedEnvelope.release);

        if (filtersChanged)
        {
            using FilterDesign::FilterType;
            bleedHighPassFilter.calc_filter_coeffs (FilterType::highPass, s.bleedHighPass, sampleRate, 0.7, 0.0);
            bleedLowPassFilter.calc_filter_coeffs (FilterType::lowPass, s.bleedLowPass, sampleRate, 0.25, 0.0);
            keyFilter.calc_filter_coeffs (FilterType::bandPass, s.detectorHz, sampleRate, s.detectorQ, 0.0);
            designed = true;
        }
    }

    /** What the key says for one sample: the filtered key and, while the gate runs, the gate
        and bleed envelopes. Channels keyed alike can share one detection. */
    struct Detection
    {
        double key = 0.0;
        double gate = 0.0;
        double bleed = 0.0;
    };

    Detection detect (double key) noexcept
    {
        Detection d;
        d.key = keyFilter.filter (key);
        if (settings.gateKey || settings.bleedKey)
            return d;

        const double a = std::abs (d.key);
        slow = follow (slow, a, slowCoef);
        fast = follow (fast, a, fastCoef);
        const double s = std::sqrt (slow), f = std::sqrt (fast);
        const double open = (settings.transient < f / (s + 0.0001) && settings.threshold < a) ? 1.0 : 0.0;

        d.gate = step (gateEnvelope, open, settings.gateLinear, gateLinearStep);
        if (settings.bleed)
            d.bleed = step (bleedEnvelope, open, settings.bleedLinear, bleedLinearStep);
        return d;
    }

    /** One channel's output for a detection (this channel's bleed filters run on `in`). */
    double shape (double in, const Detection& d) noexcept
    {
        if (settings.gateKey)
            return std::abs (d.key) < settings.threshold ? 0.0 : d.key;
        if (settings.bleedKey)
            return bleedLowPassFilter.filter (bleedHighPassFilter.filter (in));
        if (! settings.bleed)
            return d.gate * in;

        const double r = bleedLowPassFilter.filter (bleedHighPassFilter.filter (in));
        double c = 1.0 - d.gate;
        if (settings.shape != 1.0)
            c = std::pow (c, settings.shape);
        return d.bleed * ((1.0 - c) * in + r * settings.bleedLevel * c);
    }

    double process (double in, double key) noexcept { return shape (in, detect (key)); }

    /** One envelope step towards `target`: the attack when rising, else the exponential
        release, or the straight line of `linear` ending exactly at the target. */
    static double step (BallisticEnvelope& e, double target, bool linear, double linearFall) noexcept
    {
        if (target > e.state)
            e.state = (e.state - target) * e.attackCoef + target;
        else if (linear)
            // A remainder below a billionth of a step is rounding: the line has arrived.
            e.state = e.state - linearFall > target + linearFall * 1.0e-9 ? e.state - linearFall : target;
        else
            e.state = (e.state - target) * e.releaseCoef + target;

        if (! std::isfinite (e.state))
            e.state = 0.0;
        return e.state;
    }

    const SkinwardSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }

    BallisticEnvelope gateEnvelope, bleedEnvelope;
    RBJFilterSample bleedLowPassFilter, bleedHighPassFilter, keyFilter;

private:
    double linearStep (double releaseMs) const noexcept { return 1.0 / (releaseMs / 1000.0 * sampleRate); }

    static double follow (double state, double a, double coef) noexcept
    {
        const double y = (1.0 - coef) * a + coef * state;
        return std::isfinite (y) ? y : 0.0; // a non-finite key restarts the follower from silence
    }

    SkinwardSettings settings;
    double sampleRate = 44100.0;
    double slowCoef = 0.0, fastCoef = 0.0;
    double slow = 0.0, fast = 0.0;
    double gateLinearStep = 0.0, bleedLinearStep = 0.0;
    bool designed = false;
};

} // namespace ModellingDSP::ZentrivoDSP
