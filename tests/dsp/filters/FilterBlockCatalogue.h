/*
 * Collects every filter block that implements SingleSampleProcess into one list of named kinds.
 * Each kind has the type codes worth trying and a factory that builds a ready block from a type
 * code, frequency, q, gain in dB and sample rate. Classes without the virtual interface are
 * wrapped in small adapter structs whose process forwards to the inner object's per-sample call
 * and narrows the result to float. Callers loop over each kind and each of its codes and call
 * make. A factory ignores any argument its block has no use for, and several reinterpret the type
 * code as a switch.
 */
#pragma once

// Every filter block behind the per-sample interface, built from (type, frequency, q, gain,
// rate), so that one table of cases can drive the stability and recovery tests.

#include "dsp/Filters.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace calderwyn::test::filters
{
using namespace ModellingDSP::ZentrivoDSP;

/** The plain (non-polymorphic) blocks behind the per-sample interface. */
struct CookbookBlock : SingleSampleProcess
{
    RBJFilterSample inner;
    // The inner block is designed by the factory through calc_filter_coeffs, so this wrapper only
    // forwards and narrows from the inner result to float.
    float process (float x) override { return (float) inner.filter (x); }
};

struct MatchedSampleBlock : SingleSampleProcess
{
    RBJMatchedSample inner;
    float process (float x) override { return (float) inner.filter (x); }
};

struct QuickFilterBlock : SingleSampleProcess
{
    QuickFilter inner;
    float process (float x) override { return (float) inner.processSample (x); }
};

struct OnePoleBlock : SingleSampleProcess
{
    OnePole inner;
    bool highPass = false;
    // One OnePole gives both outputs, and this flag picks which one the block returns; the
    // catalogue sets it from type code 1.
    float process (float x) override { return highPass ? inner.processSampleHP (x) : inner.processSampleLP (x); }
};

struct BlockKind
{
    std::string name;
    std::vector<int> types; // type codes to try ({ 0 } when the block has none)
    // Receives (type code, frequency, q, gain, sample rate) in that order. The returned block
    // needs no further calls before processing.
    std::function<std::unique_ptr<SingleSampleProcess> (int type, float f, float q, float g, float fs)> make;
};

inline std::vector<BlockKind> blockCatalogue()
{
    std::vector<BlockKind> kinds;

    kinds.push_back ({ "Filter",
                       { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 },
                       [] (int t, float f, float q, float g, float fs)
                       {
                           // The rate reaches this block only through reset, so reset follows
                           // construction. Without it the block keeps whatever rate its
                           // constructor chose.
                           auto b = std::make_unique<Filter> (FilterDesign::filterTypeFromCode (t), f, q, g);
                           b->reset (fs);
                           return std::unique_ptr<SingleSampleProcess> (std::move (b));
                       } });

    kinds.push_back ({ "FilterMatched",
                       { 0, 1, 2, 3, 4, 5, 6, 7, 8 },
                       [] (int t, float f, float q, float g, float fs)
                       {
                           auto b = std::make_unique<FilterMatched> (FilterDesign::filterTypeFromCode (t), f, q, g);
                           b->reset (fs);
                           return std::unique_ptr<SingleSampleProcess> (std::move (b));
                       } });

    kinds.push_back ({ "RBJFilterSample",
                       { 0, 1, 2, 3, 4, 5, 6, 7, 8 },
                       [] (int t, float f, float q, float g, float fs)
                       {
                           auto b = std::make_unique<CookbookBlock>();
                           // The cookbook sample block takes the rate directly in its design call,
                           // so it needs no reset.
                           b->inner.calc_filter_coeffs (FilterDesign::filterTypeFromCode (t), f, fs, q, g);
                           return std::unique_ptr<SingleSampleProcess> (std::move (b));
                       } });

    // Only codes 6 and 8, the peak and the high shelf, are tried with proportional Q.
    kinds.push_back ({ "RBJMatchedSampleProportionalQ",
                       { 6, 8 },
                       [] (int t, float f, float q, float g, float fs)
                       {
                           auto b = std::make_unique<MatchedSampleBlock>();
                           // The proportional-Q fields are all assigned before calc_filter_coeffs,
                           // because the design made by that call reflects them.
                           b->inner.proportionalQ = true;
                           b->inner.minimumQ = 0.3;
                           b->inner.middleQ = 0.9;
                           b->inner.maximumQ = 2.5;
                           // Scales the proportional Q relative to 0.7: q 0.7 gives a scale of 1,
                           // and q 1.4 gives a scale of 2. The same q is still passed to the
                           // design call.
                           b->inner.qScale = q / 0.7;
                           b->inner.calc_filter_coeffs (FilterDesign::filterTypeFromCode (t), f, fs, q, g);
                           return std::unique_ptr<SingleSampleProcess> (std::move (b));
                       } });

    // The gain argument is unnamed and unused. QuickFilter is set up from rate, frequency, q and
    // type only, for codes 9 to 11.
    kinds.push_back ({ "QuickFilter",
                       { 9, 10, 11 },
                       [] (int t, float f, float q, float, float fs)
                       {
                           auto b = std::make_unique<QuickFilterBlock>();
                           b->inner.setup (fs, f, q, FilterDesign::filterTypeFromCode (t));
                           return std::unique_ptr<SingleSampleProcess> (std::move (b));
                       } });

    // The type code doubles as the fixedQ switch (0 or 1) and q is ignored, so this kind tries
    // both Q modes at the given frequency and gain.
    kinds.push_back ({ "ProportionalQMatchedCompat",
                       { 0, 1 },
                       [] (int fixed, float f, float, float g, float fs)
                       {
                           auto b = std::make_unique<ProportionalQMatchedCompat>();
                           b->reset (fs);
                           b->setParameter (ProportionalQMatchedCompat::Parameter::frequency, f);
                           b->setParameter (ProportionalQMatchedCompat::Parameter::fixedQ, (float) fixed);
                           b->setParameter (ProportionalQMatchedCompat::Parameter::gain, g);
                           return std::unique_ptr<SingleSampleProcess> (std::move (b));
                       } });

    // Code 1 builds the high-pass output and 0 the low-pass. q and gain are ignored, and the
    // corner arrives through reset together with the rate.
    kinds.push_back ({ "OnePole",
                       { 0, 1 },
                       [] (int hp, float f, float, float, float fs)
                       {
                           auto b = std::make_unique<OnePoleBlock>();
                           b->highPass = hp == 1;
                           b->inner.reset (fs, f);
                           return std::unique_ptr<SingleSampleProcess> (std::move (b));
                       } });

    // The dedicated one-pole blocks take no type, q or gain, so a single code 0 is tried.
    kinds.push_back ({ "OnePoleLP",
                       { 0 },
                       [] (int, float f, float, float, float fs)
                       {
                           auto b = std::make_unique<OnePoleLP>();
                           b->reset (fs);
                           b->setParameter (OnePoleLP::Parameter::frequency, f);
                           return std::unique_ptr<SingleSampleProcess> (std::move (b));
                       } });

    kinds.push_back ({ "OnePoleHP",
                       { 0 },
                       [] (int, float f, float, float, float fs)
                       {
                           auto b = std::make_unique<OnePoleHP>();
                           b->reset (fs);
                           b->setParameter (OnePoleHP::Parameter::frequency, f);
                           return std::unique_ptr<SingleSampleProcess> (std::move (b));
                       } });

    // The time is the frequency column divided by 1000, so a 1000 Hz case gives setTime (1.0).
    // Type, q and gain are ignored.
    kinds.push_back ({ "DCBlocker",
                       { 0 },
                       [] (int, float f, float, float, float fs)
                       {
                           auto b = std::make_unique<DCBlocker>();
                           b->reset (fs);
                           b->setTime (f / 1000.0f); // reuse the frequency column as a time
                           return std::unique_ptr<SingleSampleProcess> (std::move (b));
                       } });

    kinds.push_back ({ "SimpleToneControl",
                       { 0, 1 },
                       [] (int t, float, float, float, float fs)
                       {
                           auto b = std::make_unique<SimpleToneControl>();
                           // Code 0 gives tone 0 and code 1 gives tone 1. The tone is set before
                           // reset so that reset lands on it instead of ramping toward it.
                           b->setParameter (SimpleToneControl::Parameter::tone, t == 0 ? 0.0f : 1.0f);
                           b->reset (fs); // jumps to the tone at once
                           return std::unique_ptr<SingleSampleProcess> (std::move (b));
                       } });

    // Returned by value, so each call yields fresh factories. The blocks themselves exist only
    // once make is called.
    return kinds;
}

} // namespace calderwyn::test::filters
