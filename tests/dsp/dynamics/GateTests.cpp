// The module gate: threshold edge, opening and closing on a keyed tone, hold length, rate
// changes and recovery from a non-finite key.

#include "DynamicsTestSupport.h"

#include "dsp/DynamicsCurves.h"

#include <limits>

namespace
{
using namespace calderwyn::test::dynamics;
namespace Curves = ModellingDSP::ZentrivoDSP::DynamicsCurves;
using ModellingDSP::ZentrivoDSP::RBJMatchedSample;
using Gate = ModellingDSP::ZentrivoDSP::SimpleGate::Parameter;

TEST (DynamicsGate, KeyExactlyAtTheThresholdKeepsTheGateShut)
{
    for (float threshold : { 0.017782794f, 0.5f, 1.0f })
    {
        const double at = (double) threshold;
        EXPECT_FALSE (Curves::gateOpens (at, threshold));
        EXPECT_FALSE (Curves::gateOpens (-at, threshold));
        EXPECT_TRUE (Curves::gateOpens (std::nextafter (at, 2.0), threshold));
        EXPECT_TRUE (Curves::gateOpens (-std::nextafter (at, 2.0), threshold));
        EXPECT_FALSE (Curves::gateOpens (std::nextafter (at, 0.0), threshold));
    }
    EXPECT_FALSE (Curves::gateOpens (std::numeric_limits<double>::quiet_NaN(), 0.5f));
    EXPECT_FALSE (Curves::gateOpens (0.0, 0.0f));
}

SimpleGate& prepare (SimpleGate& g, float rate, float attack, float hold, float release, float thresholdDb)
{
    g.setParameter (Gate::attack, attack);
    g.setParameter (Gate::release, release);
    g.setParameter (Gate::threshold, thresholdDb);
    g.setParameter (Gate::hold, hold);
    g.reset (rate);
    return g;
}

TEST (DynamicsGate, OpensAboveTheThresholdAndStaysShutBelow)
{
    const float rate = 48000.0f;

    SimpleGate open;
    prepare (open, rate, 1.0f, 5.0f, 200.0f, -35.0f);
    const auto loud = sine (1000.0, rate, 0.1f, 4800); // -20 dB
    float y = 0.0f;
    for (size_t i = 0; i < loud.size(); ++i)
        y = open.process (loud[i]);
    EXPECT_GT (open.currentGain, 0.999f);
    EXPECT_NEAR (y, loud.back() * open.currentGain, 1.0e-7f);

    SimpleGate shut;
    prepare (shut, rate, 1.0f, 5.0f, 200.0f, -35.0f);
    for (float v : sine (1000.0, rate, 0.00316f, 4800)) // -50 dB
        ASSERT_EQ (shut.process (v), 0.0f);
    EXPECT_EQ (shut.currentGain, 0.0f);
}

TEST (DynamicsGate, ThresholdAndTimingParameters)
{
    SimpleGate g;
    prepare (g, 48000.0f, 2.0f, 10.0f, 150.0f, -35.0f);
    EXPECT_NEAR (g.getThresholdLinear(), 0.017782794, 1.0e-8);
    EXPECT_NEAR (g.getTiming().attackCoef, std::exp (-2.0 / 96.0), 1.0e-7);
    EXPECT_NEAR (g.getTiming().releaseCoef, std::exp (-2.0 / 7200.0), 1.0e-7);
    EXPECT_EQ (g.getTiming().holdSamples, 480);

    g.process (0.0f); // the audio side runs what the setters designed
    EXPECT_EQ (g.env.holdSamples, 480);
    EXPECT_EQ (g.env.attackCoef, g.getTiming().attackCoef);

    g.reset (96000.0f);
    EXPECT_EQ (g.getTiming().holdSamples, 960);
    EXPECT_EQ (g.env.holdSamples, 960);
    EXPECT_NEAR (g.env.attackCoef, std::exp (-2.0 / 192.0), 1.0e-7);

    // Other indices and non-finite values change nothing.
    g.setParameter (4, 3.0f);
    g.setParameter (Gate::threshold, std::numeric_limits<float>::quiet_NaN());
    EXPECT_NEAR (g.getThresholdLinear(), 0.017782794, 1.0e-8);
}

TEST (DynamicsGate, HoldOf10msAt48kHzLastsExactly480Samples)
{
    // An impulse key. A filter pair of the same design shows which filtered samples are
    // above the threshold: the first of them is the one attack sample (the attack is
    // instant, so later open samples find the gain at 1 already). The hold runs from the
    // last of them: the gain stays at 1 for exactly 480 samples after it and is released on
    // the next.
    const float rate = 48000.0f;
    SimpleGate g;
    prepare (g, rate, 0.0f, 10.0f, 100.0f, -10.0f);

    RBJMatchedSample hp, lp;
    hp.calc_filter_coeffs (ModellingDSP::ZentrivoDSP::FilterDesign::FilterType::highPass, 22.0, rate, (double) 0.7f,
                           0.0);
    lp.calc_filter_coeffs (ModellingDSP::ZentrivoDSP::FilterDesign::FilterType::lowPass, 22000.0, rate, (double) 0.7f,
                           0.0);

    std::vector<float> gains;
    int firstOpen = -1, lastOpen = -1;
    for (int i = 0; i < 1200; ++i)
    {
        const float key = i == 0 ? 1.0f : 0.0f;
        if (Curves::gateOpens (lp.filter (hp.filter (key)), g.getThresholdLinear()))
        {
            firstOpen = firstOpen < 0 ? i : firstOpen;
            lastOpen = i;
        }
        gains.push_back (g.getGain (key));
    }

    ASSERT_GE (firstOpen, 0);
    ASSERT_LT (lastOpen, firstOpen + 480);

    EXPECT_EQ (gains[(size_t) firstOpen], 1.0f);
    const auto last = (size_t) lastOpen;
    int heldFor = 0;
    while (last + (size_t) heldFor + 1 < gains.size() && gains[last + (size_t) heldFor + 1] == 1.0f)
        ++heldFor;
    EXPECT_EQ (heldFor, 480);
    EXPECT_LT (gains[last + 481], 1.0f);
    EXPECT_GT (gains[last + 481], 0.99f);
}

TEST (DynamicsGate, NonFiniteKeyRecovers)
{
    SimpleGate g;
    prepare (g, 48000.0f, 1.0f, 0.0f, 50.0f, -35.0f);
    const auto x = sine (1000.0, 48000.0, 0.1f, 9600);
    std::vector<float> y;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const bool burst = i >= 2000 && i < 2032;
        y.push_back (g.process (burst ? std::numeric_limits<float>::infinity() * (i % 2 ? 1.0f : -1.0f) : x[i]));
    }
    EXPECT_TRUE (allFinite (y, 2032 + 4));
    EXPECT_TRUE (std::isfinite (g.env.state));
    EXPECT_GT (g.currentGain, 0.99f);
}

} // namespace
