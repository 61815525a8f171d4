/*
 * A bank of peak bands that can blend a parallel sum with a series cascade, plus a seven-band
 * equaliser built from two such banks. Each DualFilterHelper owns a parallel and a series filter
 * with the same design; control code drafts their coefficients and gain and publishes them through
 * a CoefficientHandover, and the audio side picks them up in refresh. At the start of each block,
 * beginBlock writes the chains' filter histories back into the bands, refreshes every band, and
 * calls plan when anything changed. plan sorts the bands into a boost chain and a cut chain that
 * processBlock, processPair or process then run. TesselEQSample runs bankB then bankA, then
 * applies a ramped output gain and a DC blocker; TesselEQStereo runs one or two channels.
 */
#include "dsp/TesselEQ.h"

#include <cmath>
#include <tuple>

namespace ModellingDSP::ZentrivoDSP
{

using FilterDesign::FilterType;

//==============================================================================
DualFilterHelper::DualFilterHelper (FilterType type, double frequency, double minimumQ, double middleQ, double maximumQ,
                                    double gainForMaximumQ, double qScale, bool proportionalQ) noexcept
{
    // Both filters get the same Q limits and are designed at 44100 Hz and 0 dB, so they start with
    // equal coefficients.
    for (auto* f : { &parallel, &series })
    {
        f->minimumQ = minimumQ;
        f->middleQ = middleQ;
        f->maximumQ = maximumQ;
        f->gainForMaximumQ = gainForMaximumQ;
        f->qScale = qScale;
        f->proportionalQ = proportionalQ;
        f->calc_filter_coeffs (type, frequency, 44100.0, f->Q, 0.0);
    }

    // Seeding the handover with this set means running() already returns valid coefficients before
    // the first publish.
    drafted.parallel = parallel.getCoefficients();
    drafted.series = series.getCoefficients();
    handover = CoefficientHandover<Set> (drafted);
}

void DualFilterHelper::setGain (float gainDb) noexcept
{
    // A non-finite gain is treated as 0 dB rather than reaching the filter design.
    const float g = isFiniteSample (gainDb) ? gainDb : 0.0f;

    // Each filter is redesigned with its own stored type, frequency, rate and Q; only the gain
    // changes.
    for (auto* f : { &parallel, &series })
        f->calc_filter_coeffs (f->type, f->frequency, f->sampleRate, f->Q, (double) g);

    // The sign of bandGain decides in plan whether the band joins the boost chain (above 0) or the
    // cut chain.
    bandGain = g;
    publish();
}

void DualFilterHelper::reset (double sampleRate) noexcept
{
    parallel.reset (sampleRate);
    series.reset (sampleRate);
    // The histories live on the audio side, so reset only bumps a counter; refresh clears them
    // once when it sees the new count.
    ++drafted.clearCount;
    publish();
}

void DualFilterHelper::publish() noexcept
{
    drafted.parallel = parallel.getCoefficients();
    drafted.series = series.getCoefficients();
    drafted.bandGain = bandGain;
    handover.publish (drafted);
}

bool DualFilterHelper::refresh() noexcept
{
    // Returns false when nothing new was published, so beginBlock replans only when some band
    // actually changed.
    if (! handover.refresh())
        return false;

    if (handover.current().clearCount != clearsSeen)
    {
        clearsSeen = handover.current().clearCount;
        parallelState.clear();
        seriesState.clear();
    }
    return true;
}

//==============================================================================
void ParallelFilterBankMatchedWithSeparation::addFilter (FilterType type, double frequency, double minimumQ,
                                                         double middleQ, double maximumQ, double gainForMaximumQ,
                                                         double qScale, bool proportionalQ)
{
    // Bands beyond maximumBands assert in debug builds and are silently dropped otherwise, because
    // the chains are fixed-size arrays.
    jassert (bands.size() < maximumBands);
    if (bands.size() >= maximumBands)
        return;

    bands.push_back (std::make_unique<DualFilterHelper> (type, frequency, minimumQ, middleQ, maximumQ, gainForMaximumQ,
                                                         qScale, proportionalQ));
    // The raw pointer table lets audio code reach each band by index without going through the
    // owning unique_ptr.
    bandPointers[bands.size() - 1] = bands.back().get();
    // Role 0 means the band is left out; plan assigns the real role.
    role[bands.size() - 1] = 0;
}

void ParallelFilterBankMatchedWithSeparation::reset (double sampleRate) noexcept
{
    for (auto& b : bands)
        b->reset (sampleRate);
}

namespace
{
    bool isIdentity (const FilterDesign::Biquad& c) noexcept
    {
        // Exactly b0 = 1 with every other coefficient 0 passes each sample through unchanged.
        return c.b0 == 1.0 && c.b1 == 0.0 && c.b2 == 0.0 && c.a1 == 0.0 && c.a2 == 0.0;
    }

    /** Two histories of the same input whose outputs agree to far below float rounding. */
    bool sameHistory (const DirectBiquadState& a, const DirectBiquadState& b) noexcept
    {
        constexpr double tolerance = 1.0e-12;
        // Inputs must match exactly; outputs may differ by a relative 1e-12, so with y1 = 2.0 the
        // allowed gap is 1e-12 × 3 = 3e-12.
        return a.x1 == b.x1 && a.x2 == b.x2 && std::abs (a.y1 - b.y1) <= tolerance * (1.0 + std::abs (a.y1))
            && std::abs (a.y2 - b.y2) <= tolerance * (1.0 + std::abs (a.y2));
    }

    /** The history of a filter that has passed its input through unchanged. */
    DirectBiquadState identityHistory (double x1, double x2) noexcept
    {
        // For a pass-through filter each output equals its input, so with inputs 0.5 and 0.3 the
        // history is x1 = y1 = 0.5 and x2 = y2 = 0.3.
        DirectBiquadState s;
        s.x1 = s.y1 = x1;
        s.x2 = s.y2 = x2;
        return s;
    }
} // namespace

void ParallelFilterBankMatchedWithSeparation::beginBlock() noexcept
{
    // The states the plan ran on, as the bands would hold them had every filter run. The first
    // band of a chain has run its series filter on the same input as its parallel one. A band
    // left out (0 dB, so in the cut chain) has passed its inputs through: the bank input in
    // its parallel filter, and in its series filter the cut chain's value where it sits, that
    // is the output of the last cut band before it (or the bank input).
    for (const auto* chain : { &boost, &cut })
        for (int k = 0; k < chain->size; ++k)
        {
            // chain->band maps a chain slot back to its band index, so each band receives the
            // history it ran with.
            auto& b = *bandPointers[(size_t) chain->band[(size_t) k]];
            b.parallelState = chain->parallelStates[(size_t) k];
            b.seriesState = chain->seriesStates[(size_t) k];
        }

    // cutY1 and cutY2 track the cut chain's value up to the current band, starting from the bank
    // input's last two samples.
    double cutY1 = x1, cutY2 = x2;
    for (size_t i = 0; i < bands.size(); ++i)
    {
        auto& b = *bandPointers[i];
        if (role[i] == 0)
        {
            b.parallelState = identityHistory (x1, x2);
            b.seriesState = identityHistory (cutY1, cutY2);
            continue;
        }

        // A role 1 band ran its series stage on the parallel history, so both histories are the
        // same.
        if (role[i] == 1)
            b.seriesState = b.parallelState;

        // Cut and left-out bands advance the cut-chain value; boost bands belong to the other
        // chain and leave it as it was.
        if (! (b.running().bandGain > 0.0f))
        {
            cutY1 = b.seriesState.y1;
            cutY2 = b.seriesState.y2;
        }
    }

    // A first band that has been running its own series history drops it once the two
    // histories agree.
    bool changed = false;
    // A role 3 band whose two histories have met can become role 1, so plan has to run again.
    for (size_t i = 0; i < bands.size(); ++i)
        if (role[i] == 3 && sameHistory (bandPointers[i]->parallelState, bandPointers[i]->seriesState))
            changed = true;

    // Every band is refreshed, even after a change was found, because refresh also clears
    // histories after a reset.
    for (size_t i = 0; i < bands.size(); ++i)
        changed = bandPointers[i]->refresh() || changed;

    if (changed)
        plan();
}

void ParallelFilterBankMatchedWithSeparation::plan() noexcept
{
    // Both chains are rebuilt from scratch on every plan.
    boost.size = cut.size = 0;
    boost.firstRunsSeries = cut.firstRunsSeries = false;

    for (size_t i = 0; i < bands.size(); ++i)
    {
        const auto& set = bandPointers[i]->running();

        // A band at or below 0 dB whose filters are both identity would contribute nothing, so it
        // gets role 0 and stays out of both chains.
        if (set.bandGain <= 0.0f && isIdentity (set.parallel) && isIdentity (set.series))
        {
            role[i] = 0;
            continue;
        }

        // 0 dB bands that are not identity go into the cut chain, as do all negative gains.
        auto& chain = set.bandGain > 0.0f ? boost : cut;
        const auto& b = *bandPointers[i];
        // Only a chain's first band can have its series stage run on the bank input; later bands
        // take the previous band's series output, so they get role 2.
        if (chain.size > 0)
            role[i] = 2;
        else if (sameHistory (b.parallelState, b.seriesState))
            role[i] = 1;
        else
        {
            // Its series filter has run on another signal (another chain, or passing the cut
            // chain through at 0 dB): it runs on its own until the histories agree.
            role[i] = 3;
            chain.firstRunsSeries = true;
        }
        // Coefficients and histories are copied into the chain, so the audio loop reads contiguous
        // arrays and not the bands.
        chain.parallel[(size_t) chain.size] = set.parallel;
        chain.series[(size_t) chain.size] = set.series;
        chain.parallelStates[(size_t) chain.size] = b.parallelState;
        chain.seriesStates[(size_t) chain.size] = b.seriesState;
        chain.band[(size_t) chain.size] = (int) i;
        ++chain.size;
    }
}

namespace
{
    /** Direct form I with the history's part summed apart from the input's: the input then
        waits for one multiply and one add, which keeps a chain of bands short. A non-finite
        (or runaway) output clears the history. */
    inline double tick (DirectBiquadState& s, const FilterDesign::Biquad& c, double x) noexcept
    {
        // The history part depends only on stored values, so it can be computed before x arrives;
        // y then needs only b0·x added.
        const double history = (c.b1 * s.x1 + c.b2 * s.x2) - (c.a1 * s.y1 + c.a2 * s.y2);
        const double y = c.b0 * x + history;

        // The history only moves on when the output is within range; otherwise the whole state
        // restarts from zero.
        if (isSaneOutput (y))
        {
            s.x2 = s.x1;
            s.x1 = x;
            s.y2 = s.y1;
            s.y1 = y;
        }
        else
        {
            s.clear();
        }
        return y;
    }
} // namespace

inline float ParallelFilterBankMatchedWithSeparation::runChain (Chain& chain, double x, float separation) noexcept
{
    const auto input = static_cast<float> (x);

    // The parallel sum in float; the series value stays in double along the chain.
    const double u0 = tick (chain.parallelStates[0], chain.parallel[0], x);
    // Each band adds only its difference from the input, so a 0 dB band that passes x through adds
    // nothing to the sum.
    float parallelSum = static_cast<float> (u0 - x);
    // Unless the first band has a series history of its own, its series output is its parallel
    // output u0, which saves a tick.
    double seriesValue = chain.firstRunsSeries ? tick (chain.seriesStates[0], chain.series[0], x) : u0;

    for (size_t k = 1; k < (size_t) chain.size; ++k)
    {
        const double u = tick (chain.parallelStates[k], chain.parallel[k], x);
        parallelSum += static_cast<float> (u - x);
        seriesValue = tick (chain.seriesStates[k], chain.series[k], seriesValue);
    }

    // A separation of 0 gives the parallel sum and 1 gives the series cascade; with 0.25, a
    // parallel value of 1.2 and a series value of 1.4, the result is 0.75·1.2 + 0.25·1.4 = 1.25.
    return (1.0f - separation) * (input + parallelSum) + separation * static_cast<float> (seriesValue);
}

inline float ParallelFilterBankMatchedWithSeparation::runBank (Chain& boost, Chain& cut, float input,
                                                               float boostSeparation, float cutSeparation) noexcept
{
    const double x = static_cast<double> (input);

    // An empty chain gives back its input: out+ + out- - x is then the other chain alone.
    if (cut.size == 0)
        return boost.size > 0 ? runChain (boost, x, boostSeparation) : input;
    if (boost.size == 0)
        return runChain (cut, x, cutSeparation);
    // Each chain's output already contains the input once, so one copy is removed: boost 1.3, cut
    // 0.8 and input 1.0 give 1.1.
    return runChain (boost, x, boostSeparation) + runChain (cut, x, cutSeparation) - input;
}

float ParallelFilterBankMatchedWithSeparation::process (float input) noexcept
{
    const float y = runBank (boost, cut, input, boostSeparation, cutSeparation);
    // x1 and x2 keep the bank input's last two samples, which beginBlock uses for the histories of
    // left-out bands; a non-finite input is stored as 0.
    x2 = x1;
    x1 = isFiniteSample (input) ? (double) input : 0.0;
    return y;
}

namespace
{
    // Two channels whose banks run the same chains side by side in the two lanes of a vector:
    // each lane does exactly the arithmetic of the one-channel code, in the same order.
    using Pair = double __attribute__ ((vector_size (16)));
    using PairMask = long long __attribute__ ((vector_size (16)));
    using FloatPair = float __attribute__ ((vector_size (8)));

    struct PairBiquad
    {
        // Lane 0 holds the left channel's value and lane 1 the right channel's.
        Pair b0, b1, b2, a1, a2;
    };

    struct PairHistory
    {
        Pair x1, x2, y1, y2;
    };

    inline Pair pairOf (double a, double b) noexcept
    {
        return Pair { a, b };
    }

    inline Pair pairTick (PairHistory& s, const PairBiquad& c, Pair x) noexcept
    {
        const Pair history = (c.b1 * s.x1 + c.b2 * s.x2) - (c.a1 * s.y1 + c.a2 * s.y2);
        const Pair y = c.b0 * x + history;

        const Pair limit = pairOf (runawayLimit, runawayLimit);
        // Each lane's mask is all ones when |y| is within runawayLimit and 0 otherwise; any
        // comparison with NaN is false, so NaN fails.
        const PairMask sane = (y <= limit) & (y >= -limit); // false for a NaN

        // The usual case, with both lanes sane, shifts the whole history without per-lane selects.
        if (sane[0] != 0 && sane[1] != 0)
        {
            s.x2 = s.x1;
            s.x1 = x;
            s.y2 = s.y1;
            s.y1 = y;
        }
        else
        {
            // A lane that is not finite (or runs away) clears its history.
            const Pair zero {};
            // Each lane is chosen separately, so a failing channel clears only its own history
            // while the other keeps going.
            s.x2 = sane != 0 ? s.x1 : zero;
            s.x1 = sane != 0 ? x : zero;
            s.y2 = sane != 0 ? s.y1 : zero;
            s.y1 = sane != 0 ? y : zero;
        }
        return y;
    }

    template <size_t N> struct PairChain
    {
        std::array<PairBiquad, N> parallel, series;
        std::array<PairHistory, N> parallelStates, seriesStates;
        int size = 0;
        bool firstRunsSeries = false;
    };

    inline FloatPair pairChain (PairChain<ParallelFilterBankMatchedWithSeparation::maximumBands>& chain, Pair x,
                                FloatPair input, FloatPair separation) noexcept
    {
        const Pair u0 = pairTick (chain.parallelStates[0], chain.parallel[0], x);
        // The float conversion and sum follow runChain's order, so each lane rounds exactly as the
        // one-channel code does.
        FloatPair parallelSum = __builtin_convertvector(u0 - x, FloatPair);
        Pair seriesValue = chain.firstRunsSeries ? pairTick (chain.seriesStates[0], chain.series[0], x) : u0;

        for (size_t k = 1; k < (size_t) chain.size; ++k)
        {
            const Pair u = pairTick (chain.parallelStates[k], chain.parallel[k], x);
            parallelSum += __builtin_convertvector(u - x, FloatPair);
            seriesValue = pairTick (chain.seriesStates[k], chain.series[k], seriesValue);
        }

        const FloatPair one { 1.0f, 1.0f };
        return (one - separation) * (input + parallelSum)
            + separation * __builtin_convertvector(seriesValue, FloatPair);
    }
} // namespace

bool ParallelFilterBankMatchedWithSeparation::processPairInLanes (ParallelFilterBankMatchedWithSeparation& left,
                                                                  float* l,
                                                                  ParallelFilterBankMatchedWithSeparation& right,
                                                                  float* r, size_t numSamples) noexcept
{
    // Lanes share the loop and the branch on firstRunsSeries, so both banks need the same chain
    // sizes and flags; otherwise the caller runs the channels one by one.
    const bool sameChains = left.boost.size == right.boost.size && left.cut.size == right.cut.size
        && left.boost.firstRunsSeries == right.boost.firstRunsSeries
        && left.cut.firstRunsSeries == right.cut.firstRunsSeries;
    if (! sameChains)
        return false;

    using Lanes = PairChain<maximumBands>;
    auto pack = [] (const Chain& a, const Chain& b, Lanes& lanes)
    {
        // Sizes and flags come from the left chain; the check above has made them equal to the
        // right chain's.
        lanes.size = a.size;
        lanes.firstRunsSeries = a.firstRunsSeries;
        for (size_t k = 0; k < (size_t) a.size; ++k)
        {
            // Coefficients are interleaved per band, left into lane 0 and right into lane 1.
            for (auto [from, fromB, to] : { std::tuple { &a.parallel[k], &b.parallel[k], &lanes.parallel[k] },
                                            std::tuple { &a.series[k], &b.series[k], &lanes.series[k] } })
                *to = { pairOf (from->b0, fromB->b0), pairOf (from->b1, fromB->b1), pairOf (from->b2, fromB->b2),
                        pairOf (from->a1, fromB->a1), pairOf (from->a2, fromB->a2) };
            for (auto [from, fromB, to] :
                 { std::tuple { &a.parallelStates[k], &b.parallelStates[k], &lanes.parallelStates[k] },
                   std::tuple { &a.seriesStates[k], &b.seriesStates[k], &lanes.seriesStates[k] } })
                *to = { pairOf (from->x1, fromB->x1), pairOf (from->x2, fromB->x2), pairOf (from->y1, fromB->y1),
                        pairOf (from->y2, fromB->y2) };
        }
    };
    // Only histories are written back, since processing leaves the coefficients unchanged.
    auto unpack = [] (const Lanes& lanes, Chain& a, Chain& b)
    {
        for (size_t k = 0; k < (size_t) lanes.size; ++k)
            for (auto [from, toA, toB] :
                 { std::tuple { &lanes.parallelStates[k], &a.parallelStates[k], &b.parallelStates[k] },
                   std::tuple { &lanes.seriesStates[k], &a.seriesStates[k], &b.seriesStates[k] } })
            {
                toA->x1 = from->x1[0], toA->x2 = from->x2[0], toA->y1 = from->y1[0], toA->y2 = from->y2[0];
                toB->x1 = from->x1[1], toB->x2 = from->x2[1], toB->y1 = from->y1[1], toB->y2 = from->y2[1];
            }
    };

    // The lanes are local copies, and the banks' chains are out of date until the unpack at the
    // end.
    Lanes boost, cut;
    pack (left.boost, right.boost, boost);
    pack (left.cut, right.cut, cut);
    const FloatPair boostSeparation { left.boostSeparation, right.boostSeparation };
    const FloatPair cutSeparation { left.cutSeparation, right.cutSeparation };

    for (size_t i = 0; i < numSamples; ++i)
    {
        const FloatPair input { l[i], r[i] };
        const Pair x = __builtin_convertvector(input, Pair);
        FloatPair y;
        // The same empty-chain cases as runBank, chosen once per sample for both lanes.
        if (cut.size == 0)
            y = boost.size > 0 ? pairChain (boost, x, input, boostSeparation) : input;
        else if (boost.size == 0)
            y = pairChain (cut, x, input, cutSeparation);
        else
            y = pairChain (boost, x, input, boostSeparation) + pairChain (cut, x, input, cutSeparation) - input;
        l[i] = y[0];
        r[i] = y[1];
    }

    unpack (boost, left.boost, right.boost);
    unpack (cut, left.cut, right.cut);
    return true;
}

void ParallelFilterBankMatchedWithSeparation::processPair (ParallelFilterBankMatchedWithSeparation& left, float* l,
                                                           ParallelFilterBankMatchedWithSeparation& right, float* r,
                                                           size_t numSamples) noexcept
{
    // With no samples there is nothing to read for x1 and x2, so the stored input stays as it is.
    if (numSamples == 0)
        return;

    auto finiteOrZero = [] (float v) { return isFiniteSample (v) ? static_cast<double> (v) : 0.0; };
    // The last inputs are read before processing because the buffers are overwritten in place.
    const double leftX1 = finiteOrZero (l[numSamples - 1]), rightX1 = finiteOrZero (r[numSamples - 1]);
    // A block of one sample moves the previous x1 into x2.
    const double leftX2 = numSamples > 1 ? finiteOrZero (l[numSamples - 2]) : left.x1;
    const double rightX2 = numSamples > 1 ? finiteOrZero (r[numSamples - 2]) : right.x1;

    // The input history is still updated when both banks pass through, so left-out bands get
    // correct histories when bands come back in.
    if (left.boost.size + left.cut.size == 0 && right.boost.size + right.cut.size == 0)
    {
        // Both banks pass their input through.
    }
    else if (! processPairInLanes (left, l, right, r, numSamples))
        processPairOneByOne (left, l, right, r, numSamples);

    left.x1 = leftX1;
    left.x2 = leftX2;
    right.x1 = rightX1;
    right.x2 = rightX2;
}

void ParallelFilterBankMatchedWithSeparation::processPairOneByOne (ParallelFilterBankMatchedWithSeparation& left,
                                                                   float* l,
                                                                   ParallelFilterBankMatchedWithSeparation& right,
                                                                   float* r, size_t numSamples) noexcept
{
    // Both channels in one loop: their chains are independent, so they overlap.
    Chain lb = left.boost, lc = left.cut, rb = right.boost, rc = right.cut;
    // Separations are read once per block, so a change takes effect on the next block.
    const float lsb = left.boostSeparation, lsc = left.cutSeparation;
    const float rsb = right.boostSeparation, rsc = right.cutSeparation;
    for (size_t i = 0; i < numSamples; ++i)
    {
        const float a = runBank (lb, lc, l[i], lsb, lsc);
        const float b = runBank (rb, rc, r[i], rsb, rsc);
        l[i] = a;
        r[i] = b;
    }
    // The chains are written back only after the loop, which keeps the working copies local during
    // it.
    left.boost = lb;
    left.cut = lc;
    right.boost = rb;
    right.cut = rc;
}

void ParallelFilterBankMatchedWithSeparation::processBlock (float* samples, size_t numSamples) noexcept
{
    if (numSamples == 0)
        return;

    // The bank input's last two samples, for the histories of the bands left out.
    auto finiteOrZero = [] (float v) { return isFiniteSample (v) ? static_cast<double> (v) : 0.0; };
    // As in processPair, these are read before the in-place loop replaces the samples.
    const double newX1 = finiteOrZero (samples[numSamples - 1]);
    const double newX2 = numSamples > 1 ? finiteOrZero (samples[numSamples - 2]) : x1;

    if (boost.size > 0 || cut.size > 0)
    {
        // Local copies: nothing else can touch them, so the loop keeps them close.
        Chain b = boost, c = cut;
        const float sb = boostSeparation, sc = cutSeparation;
        for (size_t i = 0; i < numSamples; ++i)
            samples[i] = runBank (b, c, samples[i], sb, sc);
        boost = b;
        cut = c;
    }

    x1 = newX1;
    x2 = newX2;
}

//==============================================================================
const std::array<TesselEQSample::BandInfo, TesselEQSample::numBands> TesselEQSample::bandTable { {
    { "band50", 0, 1, 52.86, 0.47, 0.9, 7.52 },
    { "band130", 1, 1, 135.27, 0.43, 0.87, 7.56 },
    { "band320", 0, 2, 338.85, 0.45, 0.88, 7.95 },
    { "band800", 1, 2, 836.99, 0.43, 0.9, 8.05 },
    { "band2000", 0, 3, 2155.66, 0.45, 0.94, 8.21 },
    { "band5000", 1, 3, 5258.69, 0.46, 0.94, 8.21 },
    { "band12500", 0, 4, 13245.43, 0.48, 0.94, 8.21 },
} };

// Bands are added bank by bank and in position order, so a band's index in its bank is its
// position minus one, the mapping getBand uses; table bank 0 fills bankB and bank 1 fills bankA.
TesselEQSample::TesselEQSample()
{
    for (int bank = 0; bank < 2; ++bank)
        for (int position = 1; position <= 4; ++position)
            for (const auto& b : bandTable)
                if (b.bank == bank && b.position == position)
                    (bank == 0 ? bankB : bankA)
                        .addFilter (FilterType::peak, b.frequency, minimumQ, b.middleQ, b.maximumQ, b.gainForMaximumQ,
                                    qScale, true);

    dcBlocker.setTime (dcBlockerTime);
}

DualFilterHelper& TesselEQSample::getBand (int index) noexcept
{
    // Indexes outside the table are clamped to the first or last band.
    const auto& b = bandTable[(size_t) juce::jlimit (0, numBands - 1, index)];
    return (b.bank == 0 ? bankB : bankA)[(size_t) b.position - 1];
}

void TesselEQSample::setBandGain (int index, float gainDb) noexcept
{
    // Unlike getBand, an index outside the table is ignored here rather than clamped.
    if (index >= 0 && index < numBands)
        getBand (index).setGain (gainDb);
}

void TesselEQSample::setOutputGainDecibels (float gainDb) noexcept
{
    // A non-finite gain leaves the current target unchanged.
    if (isFiniteSample (gainDb))
        outputGain.setTarget (static_cast<float> (FilterDesign::gainFactor ((double) gainDb)));
}

void TesselEQSample::reset (double sampleRate) noexcept
{
    // Both banks, the gain ramp and the DC blocker are given the same sanitised rate.
    const double fs = FilterDesign::safeSampleRate (sampleRate);
    bankB.reset (fs);
    bankA.reset (fs);

    // The ramp length in samples is the rate times rampSeconds, rounded down.
    outputGain.stepsPerRamp = (int) std::floor (fs * rampSeconds);
    // Jumping to the target means no ramp is left running after a reset.
    outputGain.jump (outputGain.target);

    dcBlocker.time = dcBlockerTime;
    dcBlocker.reset (static_cast<float> (fs));
}

void TesselEQSample::processBlock (float* samples, size_t numSamples) noexcept
{
    // beginBlock runs before either bank processes, so both run this block with the plans and
    // coefficients made there.
    beginBlock();
    // bankB runs first and bankA works on its output, so the two banks are in series.
    bankB.processBlock (samples, numSamples);
    bankA.processBlock (samples, numSamples);
    for (size_t i = 0; i < numSamples; ++i)
        samples[i] = dcBlocker.DCBlocker::process (samples[i] * outputGain.next());
}

void TesselEQSample::processPair (TesselEQSample& left, float* l, TesselEQSample& right, float* r,
                                  size_t numSamples) noexcept
{
    // Each channel plans on its own, so the banks may end up with different chains and take the
    // one-by-one path in processPair.
    left.beginBlock();
    right.beginBlock();
    ParallelFilterBankMatchedWithSeparation::processPair (left.bankB, l, right.bankB, r, numSamples);
    ParallelFilterBankMatchedWithSeparation::processPair (left.bankA, l, right.bankA, r, numSamples);
    for (size_t i = 0; i < numSamples; ++i)
    {
        // Both channels are computed before either is stored, as in the one-by-one loop.
        const float a = left.dcBlocker.DCBlocker::process (l[i] * left.outputGain.next());
        const float b = right.dcBlocker.DCBlocker::process (r[i] * right.outputGain.next());
        l[i] = a;
        r[i] = b;
    }
}

//==============================================================================
void TesselEQStereo::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();

    // Only the first two channels are processed, as a pair; any further channels are left as they
    // are.
    if (numChannels >= 2)
        TesselEQSample::processPair (channels[0], block.getChannelPointer (0), channels[1], block.getChannelPointer (1),
                                     block.getNumSamples());
    else if (numChannels == 1)
        channels[0].processBlock (block.getChannelPointer (0), block.getNumSamples());
}

} // namespace ModellingDSP::ZentrivoDSP
