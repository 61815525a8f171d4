// The design maths on its own: closed-form magnitudes, the framework's coefficient makers,
// the safe ranges and a stability sweep over every design up to and past Nyquist.

#include "FilterTestSupport.h"

#include "dsp/FilterDesign.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>

namespace
{
using namespace ModellingDSP::ZentrivoDSP;
using namespace calderwyn::test::filters;
namespace fd = ModellingDSP::ZentrivoDSP::FilterDesign;

// Sample rates shared by the limit and stability tests, from 22.05 kHz up to 192 kHz. The limit
// tests scale their expected values by each rate.
const double rates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

//==============================================================================
// Safe ranges

TEST (FilterDesignLimits, OrdinarySettingsPassUntouched)
{
    for (double fs : rates)
    {
        for (double f : { 1.0, 8.776, 22.0, 1000.0, 7306.18, 16000.0, 20000.0, 21000.0 })
        {
            // Skips frequencies above the 0.49 fs ceiling for this rate. At 22050 Hz the ceiling
            // is 10804.5 Hz, so 16000, 20000 and 21000 Hz are skipped. At 44100 Hz the ceiling is
            // 21609 Hz, so all eight values are checked.
            if (f > 0.49 * fs)
                continue;

            // EXPECT_EQ demands the very same double back, so an in-range frequency must not pass
            // through any arithmetic on its way through.
            EXPECT_EQ (fd::limitFrequency (f, fs), f) << f << " Hz at " << fs;
        }
    }

    // 0.1 sits at the low end of the accepted Q range and 40 at the high end of what is checked.
    // Both must come back unchanged.
    for (double q : { 0.1, 0.11, 0.48610765, 0.7, 10.0, 40.0 })
        EXPECT_EQ (fd::limitQ (q), q);

    // Gains as low as -99 dB must still pass untouched, together with an arbitrary non-round
    // value.
    for (double g : { -99.0, -24.0, 0.0, 0.22955908, 18.0 })
        EXPECT_EQ (fd::limitGainDb (g), g);
}

TEST (FilterDesignLimits, FrequenciesAtOrPastNyquistMoveJustBelowIt)
{
    const double inf = std::numeric_limits<double>::infinity();

    for (double fs : rates)
    {
        // Every value above the ceiling, including 0.49 fs + 1 Hz, Nyquist, multiples of fs and
        // infinity, must land exactly on 0.49 fs.
        for (double f : { 0.49 * fs + 1.0, 0.5 * fs, 0.75 * fs, fs, 10.0 * fs, inf })
            EXPECT_EQ (fd::limitFrequency (f, fs), 0.49 * fs) << f << " Hz at " << fs;

        // Zero, negative and NaN frequencies all go to the floor of 1e-7 fs. At 44100 Hz that
        // floor is 0.00441 Hz.
        for (double f : { 0.0, -100.0, std::nan ("") })
            EXPECT_EQ (fd::limitFrequency (f, fs), 1.0e-7 * fs) << f << " Hz at " << fs;
    }

    // A Q of zero must come back as the library's own minimumQ constant.
    EXPECT_EQ (fd::limitQ (0.0), fd::minimumQ);
    // A NaN Q must also come back as minimumQ, so a bad Q can never reach a design.
    EXPECT_EQ (fd::limitQ (std::nan ("")), fd::minimumQ);
    // A NaN gain becomes 0 dB, so no boost or cut is applied.
    EXPECT_EQ (fd::limitGainDb (std::nan ("")), 0.0);
    // A zero sample rate falls back to 44100 Hz.
    EXPECT_EQ (fd::safeSampleRate (0.0), 44100.0);
    // A NaN sample rate also falls back to 44100 Hz.
    EXPECT_EQ (fd::safeSampleRate (std::nan ("")), 44100.0);
}

//==============================================================================
// The general path's designs are the framework's coefficient makers, bit for bit.

TEST (FilterDesignBilinear, MatchesTheFrameworkCoefficientMakersExactly)
{
    using Coeffs = juce::dsp::IIR::Coefficients<double>;

    // Both lambdas take (fs, f, q, g) so that one table covers every design. The types without a
    // gain simply ignore the fourth argument.
    struct Case
    {
        const char* name;
        std::function<fd::Biquad (double, double, double, double)> ours;
        std::function<Coeffs::Ptr (double, double, double, double)> theirs;
    };

    // The peak and high-shelf entries convert decibels separately: fd::gainFactor on our side,
    // juce::Decibels::decibelsToGain on theirs. Bit equality therefore also requires the two
    // conversions to agree exactly.
    const Case cases[] = {
        { "low-pass", [] (double fs, double f, double q, double) { return fd::bilinearLowPass (fs, f, q); },
          [] (double fs, double f, double q, double) { return Coeffs::makeLowPass (fs, f, q); } },
        { "high-pass", [] (double fs, double f, double q, double) { return fd::bilinearHighPass (fs, f, q); },
          [] (double fs, double f, double q, double) { return Coeffs::makeHighPass (fs, f, q); } },
        { "band-pass", [] (double fs, double f, double q, double) { return fd::bilinearBandPass (fs, f, q); },
          [] (double fs, double f, double q, double) { return Coeffs::makeBandPass (fs, f, q); } },
        { "notch", [] (double fs, double f, double q, double) { return fd::bilinearNotch (fs, f, q); },
          [] (double fs, double f, double q, double) { return Coeffs::makeNotch (fs, f, q); } },
        { "peak",
          [] (double fs, double f, double q, double g) { return fd::bilinearPeak (fs, f, q, fd::gainFactor (g)); },
          [] (double fs, double f, double q, double g)
          { return Coeffs::makePeakFilter (fs, f, q, juce::Decibels::decibelsToGain (g)); } },
        { "high shelf",
          [] (double fs, double f, double q, double g) { return fd::bilinearHighShelf (fs, f, q, fd::gainFactor (g)); },
          [] (double fs, double f, double q, double g)
          { return Coeffs::makeHighShelf (fs, f, q, juce::Decibels::decibelsToGain (g)); } },
    };

    // Covers 6 designs × 3 rates × 6 frequencies × 3 Qs × 4 gains, which is 1296 comparisons of
    // five coefficients each.
    for (const auto& c : cases)
    {
        for (double fs : { 44100.0, 48000.0, 96000.0 })
        {
            for (double f : { 1.5, 20.0, 136.374, 1000.0, 7306.18, 20000.0 })
            {
                // (double) 0.7f is the float-rounded Q that a float parameter would deliver. It
                // checks that the double path agrees even for a value that is not a round decimal.
                for (double q : { 0.5, (double) 0.7f, 2.0 })
                {
                    for (double g : { -12.0, 0.0, 1.0374806, 9.0 })
                    {
                        const auto ours = c.ours (fs, f, q, g);
                        const auto theirs = c.theirs (fs, f, q, g);
                        // JUCE stores a biquad as five coefficients already divided by a0.
                        const double* raw = theirs->getRawCoefficients();
                        // The comparison takes these five in the order b0, b1, b2, a1, a2 and
                        // lines them up with the Biquad fields below.
                        const double expected[] = { raw[0], raw[1], raw[2], raw[3], raw[4] };
                        const double actual[] = { ours.b0, ours.b1, ours.b2, ours.a1, ours.a2 };

                        for (int i = 0; i < 5; ++i)
                            EXPECT_EQ (actual[i], expected[i]) << c.name << " " << f << " Hz Q " << q << " " << g
                                                               << " dB at " << fs << ", coefficient " << i;
                    }
                }
            }
        }
    }
}

//==============================================================================
// Closed-form magnitudes

TEST (FilterDesignMatched, PeakingHitsItsGainAtTheCentreAndUnityAtDC)
{
    // The matched makers take (f, fs, q, g), unlike the bilinear ones, which put fs first and take
    // a linear gain factor.
    const auto c = fd::matchedPeak (1000.0, 44100.0, 0.7, 12.0);

    // The centre gain only has to be within 0.01 dB, while DC below is held to 1e-9 dB.
    EXPECT_NEAR (toDb (biquadMagnitude (c, 1000.0, 44100.0)), 12.0, 0.01);
    EXPECT_NEAR (toDb (biquadMagnitude (c, 0.0, 44100.0)), 0.0, 1.0e-9);

    // DC gain straight from the coefficient sums.
    EXPECT_NEAR ((c.b0 + c.b1 + c.b2) / (1.0 + c.a1 + c.a2), 1.0, 1.0e-12);
}

TEST (FilterDesignMatched, PeakingHitsItsGainAtTheCentreEvenNearNyquist)
{
    struct Case
    {
        double f, q, g, fs;
    };

    // The centres run from 0.36 fs to 0.42 fs, where a bilinear design would warp the peak away
    // from its target. There is also one very wide, shallow case at 31 Hz with Q 0.11.
    for (const auto& c : { Case { 16000.0, 0.7, 12.0, 44100.0 }, Case { 16000.0, 2.0, -9.0, 44100.0 },
                           Case { 20000.0, 1.0, 6.0, 48000.0 }, Case { 31.0, 0.11, 0.5, 44100.0 },
                           Case { 8000.0, 0.4, -18.0, 22050.0 } })
    {
        const auto b = fd::matchedPeak (c.f, c.fs, c.q, c.g);
        EXPECT_NEAR (toDb (biquadMagnitude (b, c.f, c.fs)), c.g, 0.01) << c.f << " Hz at " << c.fs;
        EXPECT_NEAR (toDb (biquadMagnitude (b, 0.0, c.fs)), 0.0, 1.0e-9) << c.f << " Hz at " << c.fs;
        // A matched peak must also keep its poles inside the unit circle at these high centres.
        EXPECT_TRUE (isStableSection (b));
    }
}

TEST (FilterDesignMatched, ZeroDecibelPeakIsTheIdentity)
{
    for (double fs : rates)
    {
        // Goes up to 0.45 fs at each rate, just below the 0.49 fs frequency ceiling.
        for (double f : { 31.0, 1000.0, 8000.0, 0.45 * fs })
        {
            for (double q : { 0.11, 0.7, 4.0 })
            {
                // The numerator fit divides by sin^4 (w0 / 2): at low frequencies the
                // identity holds to about 1e-11.
                const auto b = fd::matchedPeak (f, fs, q, 0.0);
                EXPECT_NEAR (b.b0, 1.0, 1.0e-9);
                EXPECT_NEAR (b.b1, b.a1, 1.0e-9);
                EXPECT_NEAR (b.b2, b.a2, 1.0e-9);
            }
        }
    }
}

TEST (FilterDesignMatched, BandPassHasItsHalfPowerEdgeWhereTheAnaloguePrototypeHasIt)
{
    struct Case
    {
        double f, q, fs;
    };

    for (const auto& c :
         { Case { 1000.0, 0.7, 44100.0 }, Case { 10000.0, 2.0, 44100.0 }, Case { 15000.0, 1.0, 44100.0 },
           Case { 18000.0, 4.0, 48000.0 }, Case { 5000.0, 0.5, 22050.0 } })
    {
        // The analogue prototype's lower half-power edge is f (√(1 + h²) − h) with h = 1/(2Q). For
        // 1000 Hz at Q 0.7, h = 0.714 and the edge lands near 514.6 Hz.
        const double half = 1.0 / (2.0 * c.q);
        const double lowerEdge = c.f * (std::sqrt (1.0 + half * half) - half);

        fd::Biquad b;
        // ASSERT stops the case if matched rejects the type, so b is never read in that case.
        ASSERT_TRUE (fd::matched (fd::FilterType::bandPass, c.f, c.fs, c.q, 0.0, b));
        // √0.5 is the −3 dB magnitude. It must hold to 1e-9, so the edge sits exactly where the
        // analogue one does.
        EXPECT_NEAR (biquadMagnitude (b, lowerEdge, c.fs), std::sqrt (0.5), 1.0e-9) << c.f << " Hz Q " << c.q;
        EXPECT_NEAR (biquadMagnitude (b, c.f, c.fs), 1.0, 1.0e-9);
    }
}

TEST (FilterDesignMatched, AlphaTendsToTheCookbookAlphaAtLowFrequencies)
{
    for (double q : { 0.3, 0.7, 5.0 })
    {
        // At 20 Hz and 192 kHz, w0 is about 6.5e-4 rad, so sin(w0) ≈ w0. The matched alpha must
        // agree with sin(w0)/(2Q) to within one part per million.
        const double w0 = 2.0 * pi * 20.0 / 192000.0;
        EXPECT_NEAR (fd::matchedAlpha (w0, q) / (std::sin (w0) / (2.0 * q)), 1.0, 1.0e-6);
    }
}

TEST (FilterDesignShelves, ReachHalfTheirGainInDecibelsAtTheCornerFrequency)
{
    struct Design
    {
        const char* name;
        // This signature takes (f, fs, q, g). The bilinear entry reorders its arguments and
        // converts decibels to a factor inside its lambda.
        std::function<fd::Biquad (double f, double fs, double q, double g)> make;
    };

    const Design designs[] = {
        { "cookbook low shelf",
          [] (double f, double fs, double q, double g) { return fd::cookbookLowShelf (f, fs, q, g); } },
        { "cookbook high shelf",
          [] (double f, double fs, double q, double g) { return fd::cookbookHighShelf (f, fs, q, g); } },
        { "bilinear high shelf",
          [] (double f, double fs, double q, double g)
          { return fd::bilinearHighShelf (fs, f, q, fd::gainFactor (g)); } },
        { "matched high shelf",
          [] (double f, double fs, double q, double g)
          {
              fd::Biquad b;
              fd::matched (fd::FilterType::highShelf, f, fs, q, g, b);
              return b;
          } },
        { "matched low shelf",
          [] (double f, double fs, double q, double g)
          {
              fd::Biquad b;
              fd::matched (fd::FilterType::lowShelf, f, fs, q, g, b);
              return b;
          } },
    };

    for (const auto& d : designs)
        for (double fs : { 44100.0, 96000.0 })
            for (double f : { 80.0, 1000.0, 12000.0 })
                for (double q : { 0.5, 0.707, 1.5 })
                    for (double g : { -15.0, -3.0, 6.0, 18.0 })
                        EXPECT_NEAR (toDb (biquadMagnitude (d.make (f, fs, q, g), f, fs)), g / 2.0, 1.0e-9)
                            << d.name << " " << f << " Hz Q " << q << " " << g << " dB at " << fs;
}

TEST (FilterDesignShelves, ZeroDecibelDesignsAreTheIdentity)
{
    // The designs are picked by numeric type code through filterTypeFromCode. With 0 dB, each of
    // these codes must reduce to an identity section.
    for (int type : { 6, 7, 8, 12, 13 })
    {
        fd::FilterCoefficients c;
        ASSERT_TRUE (fd::filterDesign (fd::filterTypeFromCode (type), 1000.0, 48000.0, 0.7, 0.0, c));
        // The identity means b0 = 1 with the numerator matching the denominator, so the zeros
        // cancel the poles.
        EXPECT_NEAR (c.biquad.b0, 1.0, 1.0e-12) << type;
        EXPECT_NEAR (c.biquad.b1, c.biquad.a1, 1.0e-12) << type;
        EXPECT_NEAR (c.biquad.b2, c.biquad.a2, 1.0e-12) << type;
    }
}

TEST (FilterDesignGain, SilenceGivesASilentStableSection)
{
    // At -100 dB these two codes must give an all-zero numerator, which is exact silence.
    for (int type : { 6, 8 })
    {
        fd::FilterCoefficients c;
        ASSERT_TRUE (fd::filterDesign (fd::filterTypeFromCode (type), 1000.0, 44100.0, 0.7, -100.0, c));
        EXPECT_EQ (c.biquad.b0, 0.0);
        EXPECT_EQ (c.biquad.b1, 0.0);
        EXPECT_EQ (c.biquad.b2, 0.0);
        // The denominator must still be stable when the numerator is silent.
        EXPECT_TRUE (isStableSection (c.biquad));
    }
}

//==============================================================================
// Q rules

TEST (FilterDesignProportionalQ, SpansMinimumMiddleAndMaximumOverTheGain)
{
    // Gain 0 dB maps to minimumQ, half of gainForMaximumQ (6 dB) maps to middleQ, and
    // gainForMaximumQ or beyond maps to maximumQ. The passed-in Q of 3.0 is ignored while the rule
    // is on.
    fd::ProportionalQ s;
    s.enabled = true;
    s.minimumQ = 0.5;
    s.middleQ = 0.6;
    s.maximumQ = 0.7;
    s.gainForMaximumQ = 12.0;

    EXPECT_NEAR (fd::proportionalQ (3.0, 0.0, s), 0.5, 1.0e-12);
    EXPECT_NEAR (fd::proportionalQ (3.0, 6.0, s), 0.6, 1.0e-12);
    // The rule is symmetric in gain: −6 dB gives the same Q as +6 dB.
    EXPECT_NEAR (fd::proportionalQ (3.0, -6.0, s), 0.6, 1.0e-12);
    EXPECT_NEAR (fd::proportionalQ (3.0, 12.0, s), 0.7, 1.0e-12);
    // Gains beyond gainForMaximumQ hold at maximumQ rather than extrapolating.
    EXPECT_NEAR (fd::proportionalQ (3.0, 30.0, s), 0.7, 1.0e-12);

    s.qScale = 2.0;
    // qScale multiplies the result: 0.6 × 2 = 1.2.
    EXPECT_NEAR (fd::proportionalQ (3.0, 6.0, s), 1.2, 1.0e-12);

    s.qScale = 0.01;
    // 0.6 × 0.01 = 0.006 is below the floor, so the result is held at exactly 0.1.
    EXPECT_EQ (fd::proportionalQ (3.0, 6.0, s), 0.1);

    s.qScale = 1.0;
    // Setting middleQ equal to minimumQ disables the rule, so the passed-in Q of 3.0 comes back
    // untouched.
    s.middleQ = 0.5; // middle not strictly inside: the rule is off
    EXPECT_EQ (fd::proportionalQ (3.0, 6.0, s), 3.0);

    s.middleQ = 0.6;
    s.enabled = false;
    EXPECT_EQ (fd::proportionalQ (3.0, 6.0, s), 3.0);
}

TEST (FilterDesignProportionalQ, GraphicBandQFollowsTheGain)
{
    // Band Q grows with the absolute gain: 0.11 at 0 dB, 0.175 at 3 dB and 0.7 at ±20 dB.
    EXPECT_FLOAT_EQ (fd::compatBandQ (3.0f, false), 0.175f);
    EXPECT_FLOAT_EQ (fd::compatBandQ (0.0f, false), 0.11f);
    EXPECT_FLOAT_EQ (fd::compatBandQ (20.0f, false), 0.7f);
    EXPECT_FLOAT_EQ (fd::compatBandQ (-20.0f, false), 0.7f);
    // With the flag set, 3 dB must give bit for bit the float value shown, not merely a nearby
    // one.
    EXPECT_EQ (fd::compatBandQ (3.0f, true), 0.699999988079071044921875f);
}

//==============================================================================
// First-order constants

TEST (FilterDesignFirstOrder, OnePoleUsesTheThreeFsConstant)
{
    // The expected pole uses 3 fs in place of the usual 2 fs. With w = 125.66 rad/s, b1 = (132300
    // − 125.66)/(132300 + 125.66), which is about 0.99810.
    const auto c = fd::onePole (44100.0f, 20.0f);
    const double w = 2.0 * pi * 20.0;
    // The tolerance of 3e-7 allows for the float arithmetic inside onePole.
    EXPECT_NEAR (c.b1, (3.0 * 44100.0 - w) / (3.0 * 44100.0 + w), 3.0e-7); // single precision
    EXPECT_NEAR (c.omega, 125.66, 0.01);

    // DC gain 2 w a0 / (1 - b1) is one; in single precision 1 - b1 = 0.0019 keeps about four
    // significant digits.
    EXPECT_NEAR (2.0 * c.inputWeight / (1.0 - c.b1), 1.0, 1.0e-4);

    // omega is 2π times the cutoff: 2π × 600 ≈ 3769.91.
    EXPECT_FLOAT_EQ (fd::onePole (44100.0f, 600.0f).omega, 3769.9114f);

    // Clamped at 20 kHz.
    EXPECT_EQ (fd::onePole (44100.0f, 30000.0f).b1, fd::onePole (44100.0f, 20000.0f).b1);
}

TEST (FilterDesignFirstOrder, DCBlockerTimeConstant)
{
    // Tripling the time from 3 to 9 triples the denominator, from 600 to 1800, so the pole moves
    // three times closer to 1.
    EXPECT_NEAR (fd::dcBlockerPole (44100.0, 3.0), 1.0 - 1.0 / 600.0, 1.0e-9);
    EXPECT_NEAR (fd::dcBlockerPole (44100.0, 9.0), 1.0 - 1.0 / 1800.0, 1.0e-9);

    // A time of zero or less gives the differentiator, never a pole outside the circle.
    EXPECT_EQ (fd::dcBlockerPole (44100.0, 0.0), 0.0);
    // A negative time behaves like zero and gives a pole of 0.
    EXPECT_EQ (fd::dcBlockerPole (44100.0, -5.0), 0.0);
    // Even an enormous time must leave the pole strictly below 1.
    EXPECT_LT (fd::dcBlockerPole (44100.0, 1.0e30), 1.0);
}

TEST (FilterDesignFirstOrder, ToneRampIsTwentyMilliseconds)
{
    // 44.1 kHz is pinned exactly at 881 steps. The 96 kHz value may be one step either side of
    // 1920, which is 20 ms of samples.
    EXPECT_EQ (fd::toneRampSteps (44100.0), 881);
    EXPECT_NEAR (fd::toneRampSteps (96000.0), 1920, 1);
}

//==============================================================================
// Stability sweep: every design, every rate, frequencies up to and past Nyquist, bad input.

TEST (FilterDesignStability, EveryDesignKeepsItsPolesInsideTheUnitCircle)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan ("");

    struct Family
    {
        const char* name;
        int firstType, lastType;
        std::function<bool (int, double, double, double, double, fd::Biquad&)> design;
    };

    const Family families[] = {
        { "Filter", 0, 13,
          [] (int t, double f, double fs, double q, double g, fd::Biquad& b)
          {
              fd::FilterCoefficients c;
              if (! fd::filterDesign (fd::filterTypeFromCode (t), f, fs, q, g, c))
                  return false;
              if (c.path == fd::FilterPath::stateVariable)
              {
                  const auto& s = c.stateVariable;
                  // Both integrator poles stay inside for any g > 0, k > 0; encode as a pass-through.
                  const bool ok = s.g > 0.0 && s.k > 0.0 && std::isfinite (s.g) && std::isfinite (s.k)
                      && std::isfinite (s.a1) && std::isfinite (s.a2) && std::isfinite (s.a3);
                  // A stable state-variable set is represented by a default Biquad. A failing set
                  // is represented by a section whose b0 is NaN, so the shared check below reports
                  // it like any bad biquad.
                  b = ok ? fd::Biquad {} : fd::Biquad { std::nan (""), 0, 0, 0, 0 };
                  return true;
              }
              b = c.biquad;
              return true;
          } },
        { "cookbook", 0, 8,
          [] (int t, double f, double fs, double q, double g, fd::Biquad& b)
          { return fd::cookbook (fd::filterTypeFromCode (t), f, fs, q, g, b); } },
        { "matched", 0, 8,
          [] (int t, double f, double fs, double q, double g, fd::Biquad& b)
          { return fd::matched (fd::filterTypeFromCode (t), f, fs, q, g, b); } },
    };

    // The frequency list includes zero, negative, NaN and infinite values, so the limit functions
    // are exercised inside every design.
    std::vector<double> frequencies = { 1.0,     20.0,    1000.0,   16000.0, 20000.0, 22000.0, 24000.0, 30000.0,
                                        48000.0, 96000.0, 200000.0, 1.0e6,   0.0,     -100.0,  nan,     inf };
    // The ratios cluster around 0.5, so each rate is probed just below, at and just above its own
    // Nyquist, and out to 1.01 fs.
    const double ratios[] = { 0.45, 0.49, 0.4999, 0.5, 0.5001, 0.51, 0.75, 0.99, 1.0, 1.01 };
    // The Q list includes zero, negative, NaN and infinity to reach the Q floor.
    const double qs[] = { 0.1, 0.5, 0.707, 2.0, 10.0, 40.0, 0.0, -1.0, nan, inf };
    // The gains reach ±infinity and NaN, as well as the −100 dB region where designs become
    // silent.
    const double gains[] = { -120.0, -100.0, -48.0, -24.0, -6.0, 0.0, 6.0, 24.0, 48.0, nan, inf, -inf };

    int failures = 0;
    long checked = 0;
    std::ostringstream firstFailures;

    for (const auto& family : families)
    {
        for (double fs : rates)
        {
            // Copies the shared frequency list per rate, so that the rate-relative points do not
            // pile up across rates.
            auto fsFrequencies = frequencies;
            for (double r : ratios)
                fsFrequencies.push_back (r * fs);

            for (double f : fsFrequencies)
                for (double q : qs)
                    for (double g : gains)
                        for (int t = family.firstType; t <= family.lastType; ++t)
                        {
                            fd::Biquad b;
                            // A design that rejects a type code returns false. It is skipped and
                            // not counted as checked.
                            if (! family.design (t, f, fs, q, g, b))
                                continue;

                            ++checked;
                            // Both checks must pass. Either a non-stable section or a pole radius
                            // of 1 or more counts as a failure.
                            if (! isStableSection (b) || poleRadius (b) >= 1.0)
                            {
                                // Every failure is counted, but only the first ten are written to
                                // the report, to keep the message short.
                                if (failures++ < 10)
                                    firstFailures << family.name << " type " << t << " " << f << " Hz Q " << q << " "
                                                  << g << " dB at " << fs << ": a1 " << b.a1 << " a2 " << b.a2 << " b0 "
                                                  << b.b0 << "\n";
                            }
                        }
        }
    }

    // This guards against a sweep that silently skipped everything. The Filter family alone runs
    // 14 types × 26 frequencies × 10 Qs × 12 gains × 8 rates, which is 349440 designs.
    EXPECT_GT (checked, 100000);
    EXPECT_EQ (failures, 0) << firstFailures.str();
}

TEST (FilterDesignStability, CodesOutsideTheTablesChangeNothing)
{
    // Sentinel coefficients. A rejected type code must leave the output untouched.
    fd::Biquad b { 0.1, 0.2, 0.3, 0.4, 0.5 };
    EXPECT_FALSE (fd::cookbook (fd::filterTypeFromCode (9), 1000.0, 44100.0, 0.7, 0.0, b));
    EXPECT_FALSE (fd::matched (fd::filterTypeFromCode (-1), 1000.0, 44100.0, 0.7, 0.0, b));
    EXPECT_FALSE (fd::matched (fd::filterTypeFromCode (9), 1000.0, 44100.0, 0.7, 0.0, b));
    EXPECT_EQ (b.b0, 0.1);
    EXPECT_EQ (b.a2, 0.5);

    fd::FilterCoefficients c;
    c.biquad = b;
    // filterDesign accepts codes 0 to 13, so both 14 and −1 must be refused without writing c.
    EXPECT_FALSE (fd::filterDesign (fd::filterTypeFromCode (14), 1000.0, 44100.0, 0.7, 0.0, c));
    EXPECT_FALSE (fd::filterDesign (fd::filterTypeFromCode (-1), 1000.0, 44100.0, 0.7, 0.0, c));
    EXPECT_EQ (c.biquad.b1, 0.2);
}

} // namespace
