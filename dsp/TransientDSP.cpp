/*
 * Reset stores the rate, with 44100 for a rate at or below zero, rebuilds both follower
 * coefficients and the filter designs, and zeroes envelopes and histories. Each setter recomputes
 * only what depends on it, at the stored rate, so a new rate must come through reset.
 */
#include "dsp/TransientDSP.h"

namespace ModellingDSP::ZentrivoDSP
{

TransientDSP::TransientDSP (double fastTimeMs) noexcept
    : fastTime (fastTimeMs)
{
    // Runs at the member default of 44100 Hz, so coefficients and filters are valid before the
    // owner's first reset.
    reset (sampleRate);
}

void TransientDSP::reset (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    slowCoefficient = TransientLaw::onePoleCoefficient (slowTime, sampleRate);
    fastCoefficient = TransientLaw::onePoleCoefficient (fastTime, sampleRate);
    slowState = fastState = 0.0;

    designFilters();
    // Clears the key histories too, even though processKeyedByInput never advances them.
    for (auto* state : { &bandHighPassState, &bandLowPassState, &keyHighPassState, &keyLowPassState })
        state->clear();
}

void TransientDSP::setAmount (double newAmount) noexcept
{
    amount = newAmount;
    // Example: amount 0.5, 2x on and shape 1.5 give an exponent of 0.5 × 2 × 1.5 = 1.5.
    exponent = TransientLaw::gainExponent (amount, double2x, shapeExponent);
}

void TransientDSP::setShape (double newShape) noexcept
{
    shapeExponent = newShape;
    exponent = TransientLaw::gainExponent (amount, double2x, shapeExponent);
}

void TransientDSP::setDouble2x (bool shouldDouble) noexcept
{
    double2x = shouldDouble;
    exponent = TransientLaw::gainExponent (amount, double2x, shapeExponent);
}

void TransientDSP::setFastTime (double ms) noexcept
{
    fastTime = ms;
    // Example: 0.8 ms at 48 kHz is 38.4 samples, so b = exp (-1 / 38.4) ≈ 0.974.
    fastCoefficient = TransientLaw::onePoleCoefficient (fastTime, sampleRate);
}

void TransientDSP::setBand (double highPassHz, double lowPassHz) noexcept
{
    highPassFrequency = highPassHz;
    lowPassFrequency = lowPassHz;
    designFilters();
}

void TransientDSP::designFilters() noexcept
{
    // Corners past 0.49 fs (22 kHz at 44.1 kHz and below) are held there by the design.
    FilterDesign::cookbook (FilterDesign::FilterType::highPass, highPassFrequency, sampleRate, bandQ, 0.0, highPass);
    FilterDesign::cookbook (FilterDesign::FilterType::lowPass, lowPassFrequency, sampleRate, bandQ, 0.0, lowPass);
}

} // namespace ModellingDSP::ZentrivoDSP
