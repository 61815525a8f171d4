// Coefficient sets designed on one thread reach the audio thread whole.

#include "FilterTestSupport.h"

#include "dsp/Filters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace ModellingDSP::ZentrivoDSP;
using namespace calderwyn::test::filters;

struct Wide
{
    std::uint64_t v[8] {};
};

TEST (CoefficientHandoverTest, TheReaderOnlyEverSeesWholeSetsInPublishingOrder)
{
    constexpr std::uint64_t last = 300000;
    CoefficientHandover<Wide> handover;

    std::thread designer (
        [&]
        {
            for (std::uint64_t i = 1; i <= last; ++i)
            {
                Wide w;
                for (auto& v : w.v)
                    v = i;
                handover.publish (w);
            }
        });

    std::uint64_t seen = 0, torn = 0, backwards = 0, changes = 0;
    for (long spins = 0; seen != last && spins < 2000000000L; ++spins)
    {
        if (handover.refresh())
            ++changes;

        const Wide& w = handover.current();
        for (auto v : w.v)
            if (v != w.v[0])
                ++torn;

        if (w.v[0] < seen)
            ++backwards;
        seen = w.v[0];
    }

    designer.join();

    EXPECT_EQ (seen, last);
    EXPECT_EQ (torn, 0u);
    EXPECT_EQ (backwards, 0u);
    EXPECT_GT (changes, 0u);
}

TEST (CoefficientHandoverTest, AFreshSetIsTakenAtTheNextRefreshOnTheSameThread)
{
    CoefficientHandover<Wide> handover;
    EXPECT_FALSE (handover.refresh());

    for (std::uint64_t i = 1; i < 10; ++i)
    {
        Wide w;
        w.v[3] = i;
        handover.publish (w);
        handover.publish (w); // publishing twice before a refresh is fine
        EXPECT_TRUE (handover.refresh());
        EXPECT_EQ (handover.current().v[3], i);
        EXPECT_FALSE (handover.refresh());
    }
}

TEST (CoefficientHandoverTest, CopiesStartFromTheNewestSet)
{
    RBJFilterSample original;
    original.calc_filter_coeffs (FilterDesign::FilterType::highPass, 300.0, 48000.0, 0.7, 0.0);

    RBJFilterSample copy (original);
    RBJFilterSample fresh;
    fresh.calc_filter_coeffs (FilterDesign::FilterType::highPass, 300.0, 48000.0, 0.7, 0.0);

    for (float x : whiteNoise (256))
        EXPECT_EQ (copy.filter (x), fresh.filter (x));
}

TEST (FilterHandover, RedesigningFromAnotherThreadWhileRunning)
{
    // The designer sweeps every block across and past the audio range, as fast as it can,
    // while the audio thread runs them (run it under ThreadSanitizer too). Whole sets are
    // proven above; here the blocks must simply keep producing finite audio. The bound is
    // loose: when the audio thread is held up the designer may jump from 20 kHz to 20 Hz in
    // one step, and a direct-form filter answers such a jump with a transient of a few
    // hundred times its input.
    Filter peak (FilterDesign::FilterType::peak, 1000.0f, 2.0f, 9.0f);
    Filter svf (FilterDesign::FilterType::stateVariableHighPass, 1000.0f, 0.7f, 0.0f);
    FilterMatched matched (FilterDesign::FilterType::peak, 1000.0f, 0.7f, 0.0f);
    RBJFilterSample lowPass;
    DCBlocker blocker;
    std::atomic<bool> done { false };

    std::thread designer (
        [&]
        {
            for (int i = 0; i < 40000; ++i)
            {
                const float phase = (float) (i % 4000) / 4000.0f;
                const float sweep = 20.0f * std::pow (2000.0f, phase < 0.5f ? 2.0f * phase : 2.0f - 2.0f * phase);
                peak.setParameter (Filter::Parameter::frequency, sweep);
                peak.setParameter (Filter::Parameter::gain, 12.0f * std::sin (phase * 6.2831853f));
                svf.setParameter ("frequency", sweep);
                matched.setParameter (FilterMatched::Parameter::frequency, sweep);
                matched.setParameter (FilterMatched::Parameter::gain, -12.0f * std::sin (phase * 6.2831853f));
                lowPass.calc_filter_coeffs (FilterDesign::FilterType::lowPass, sweep, 44100.0, 0.7, 0.0);
                blocker.setTime (phase < 0.5f ? 3.0 : 9.0);
                if (i % 1000 == 0)
                    peak.clear();
            }
            done = true;
        });

    const auto noise = whiteNoise (4096);
    size_t i = 0;
    long processed = 0, bad = 0;
    float worst[5] = {};

    while (! done.load() || processed < 100000)
    {
        const float x = noise[i++ % noise.size()];
        const float ys[] = { peak.process (x), svf.process (x), matched.process (x), (float) lowPass.filter (x),
                             blocker.process (x) };
        for (int k = 0; k < 5; ++k)
        {
            const float y = ys[k];
            if (! std::isfinite (y) || std::abs (y) > 1.0e5f)
                ++bad;
            worst[k] = std::max (worst[k], std::abs (y));
        }
        ++processed;
    }

    designer.join();
    EXPECT_EQ (bad, 0) << "largest outputs " << worst[0] << " " << worst[1] << " " << worst[2] << " " << worst[3] << " "
                       << worst[4];
}

TEST (FilterHandover, SwitchingBetweenExtremeDesignsEverySampleStaysFinite)
{
    // Alternating between far-apart designs every few samples can pump a recursive filter
    // up although each design is stable; the runaway guard resets it before the float
    // output overflows.
    const auto noise = whiteNoise (4096);
    const int types[] = { 0, 6, 9, 5, 8, 13, 10, 3 };

    for (int hold : { 1, 4, 16 })
    {
        Filter filter (FilterDesign::FilterType::lowPass, 1000.0f, 0.7f, 0.0f);
        long nonFinite = 0;

        for (int i = 0; i < 20000; ++i)
        {
            filter.setParameter (Filter::Parameter::type, (float) types[i % 8]);
            filter.setParameter (Filter::Parameter::frequency, i % 2 == 0 ? 40.0f : 30000.0f);
            filter.setParameter (Filter::Parameter::q, i % 3 == 0 ? 0.5f : 8.0f);
            filter.setParameter (Filter::Parameter::gain, i % 5 == 0 ? -12.0f : 12.0f);

            for (int k = 0; k < hold; ++k)
                if (! std::isfinite (filter.process (noise[(size_t) (i * hold + k) % noise.size()])))
                    ++nonFinite;
        }

        EXPECT_EQ (nonFinite, 0) << "holding each design " << hold << " samples";

        // Once the designs settle the filter is an ordinary filter again.
        filter.setParameter (Filter::Parameter::type, 0.0f);
        float y = 0.0f;
        for (int k = 0; k < 44100; ++k)
            y = filter.process (1.0f);
        EXPECT_NEAR (y, 1.0f, 1.0e-4);
    }
}

} // namespace
