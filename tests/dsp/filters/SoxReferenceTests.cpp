// The cookbook filter types against sox's own biquads. sox reads a 32-bit float impulse,
// filters it in double precision and writes 64-bit floats, so its output carries only its
// internal 32-bit integer rounding (about 2e-10); ours carries the float rounding of the
// block's output. The two impulse responses must agree to within that.
//
// `Filter`'s general path zeroes any state below 1e-8 after every sample, as the framework
// filter it reproduces does (checked bit for bit elsewhere); that moves the far tail of an
// impulse response by up to about 1e-6. For those codes the designed coefficients run here
// through a plain transposed direct form instead, so that sox checks the design itself.
//
// sox must be installed: a missing or failing sox fails these tests.

#include "FilterTestSupport.h"

#include "dsp/Filters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

namespace
{
using namespace ModellingDSP::ZentrivoDSP;
using namespace calderwyn::test::filters;

constexpr int irLength = 4096;

enum class Block
{
    filter,
    cookbook,
    matched
};

struct SoxCase
{
    Block block;
    int type;
    double frequency, q, gainDb, sampleRate;
    float height; // impulse height, small enough that sox's integer path never clips
};

std::string blockName (Block b);

void PrintTo (const SoxCase& c, std::ostream* os)
{
    *os << blockName (c.block) << " type " << c.type << ", " << c.frequency << " Hz, Q " << c.q << ", " << c.gainDb
        << " dB at " << c.sampleRate << " Hz";
}

std::string blockName (Block b)
{
    switch (b)
    {
    case Block::filter: return "Filter";
    case Block::cookbook: return "RBJFilterSample";
    case Block::matched: return "FilterMatched";
    }
    return {};
}

/** The sox effect that implements a cookbook response. Widths are given as Q ("q" suffix),
    shelves included, since sox's shelves otherwise take a slope. */
std::string soxEffect (const SoxCase& c)
{
    // Codes of `Filter`; `RBJFilterSample` shares 0 to 7 and has its high shelf at 8.
    int response = c.type;
    if (c.block != Block::filter && c.type == 8)
        response = 13;

    char f[64], q[64], g[64];
    std::snprintf (f, sizeof (f), "%.12g", c.frequency);
    std::snprintf (q, sizeof (q), "%.12gq", c.q);
    std::snprintf (g, sizeof (g), "%.12g", c.gainDb);

    switch (response)
    {
    case 0: return std::string ("lowpass -2 ") + f + " " + q;
    case 1: return std::string ("highpass -2 ") + f + " " + q;
    case 2: return std::string ("bandpass -c ") + f + " " + q;
    case 3: return std::string ("bandpass ") + f + " " + q;
    case 4: return std::string ("bandreject ") + f + " " + q;
    case 5: return std::string ("allpass ") + f + " " + q;
    case 6: return std::string ("equalizer ") + f + " " + q + " " + g;
    case 7:
    case 12: return std::string ("bass ") + g + " " + f + " " + q;
    case 8:
    case 13: return std::string ("treble ") + g + " " + f + " " + q;
    default: return {};
    }
}

std::string caseName (const SoxCase& c)
{
    std::ostringstream s;
    s << blockName (c.block) << "_type" << c.type << "_" << (long) c.frequency << "Hz_" << (long) c.sampleRate;
    std::string out = s.str();
    for (auto& ch : out)
        if (! std::isalnum ((unsigned char) ch))
            ch = '_';
    return out;
}

/** Filters `input` with sox at `sampleRate`; fails the test when sox cannot be run. */
std::vector<double> runSox (const std::vector<float>& input, double sampleRate, const std::string& effect,
                            const std::string& tag)
{
    const auto folder = scratchFolder ("sox");
    const auto in = folder / (tag + "-in.f32");
    const auto out = folder / (tag + "-out.f64");

    {
        std::ofstream file (in, std::ios::binary);
        file.write (reinterpret_cast<const char*> (input.data()), (std::streamsize) (input.size() * sizeof (float)));
    }

    std::ostringstream command;
    command << "sox -D -V1 -t f32 -r " << (long) sampleRate << " -c 1 '" << in.string() << "' -t f64 '" << out.string()
            << "' " << effect << " 2>&1";

    const int status = std::system (command.str().c_str());
    EXPECT_EQ (status, 0) << "sox failed or is not installed (apt-get install sox): " << command.str();

    std::vector<double> result;
    std::ifstream file (out, std::ios::binary);
    double v;
    while (file.read (reinterpret_cast<char*> (&v), sizeof (v)))
        result.push_back (v);

    std::filesystem::remove (in);
    std::filesystem::remove (out);
    std::error_code ignored;
    std::filesystem::remove (folder, ignored); // only when empty
    return result;
}

class SoxReference : public ::testing::TestWithParam<SoxCase>
{
};

TEST_P (SoxReference, ImpulseResponseMatchesSox)
{
    const auto& c = GetParam();
    const std::string effect = soxEffect (c);
    ASSERT_FALSE (effect.empty());

    std::function<float (float)> process;
    Filter filter;
    RBJFilterSample cookbook;
    FilterMatched matched;

    switch (c.block)
    {
    case Block::filter:
        filter.calc_filter_coeffs (FilterDesign::filterTypeFromCode (c.type), c.frequency, c.sampleRate, c.q, c.gainDb);
        ASSERT_EQ (filter.getType(), c.type);
        if (filter.getCoefficients().path == FilterDesign::FilterPath::general)
        {
            process = [&, s1 = 0.0, s2 = 0.0] (float x) mutable
            {
                const auto& b = filter.getCoefficients().biquad;
                const double y = b.b0 * x + s1;
                s1 = b.b1 * x - b.a1 * y + s2;
                s2 = b.b2 * x - b.a2 * y;
                return (float) y;
            };
        }
        else
        {
            process = [&] (float x) { return filter.process (x); };
        }
        break;
    case Block::cookbook:
        cookbook.calc_filter_coeffs (FilterDesign::filterTypeFromCode (c.type), c.frequency, c.sampleRate, c.q,
                                     c.gainDb);
        process = [&] (float x) { return (float) cookbook.filter (x); };
        break;
    case Block::matched:
        matched.reset ((float) c.sampleRate);
        matched.setParameter (FilterMatched::Parameter::type, (float) c.type);
        matched.setParameter (FilterMatched::Parameter::frequency, (float) c.frequency);
        matched.setParameter (FilterMatched::Parameter::q, (float) c.q);
        matched.setParameter (FilterMatched::Parameter::gain, (float) c.gainDb);
        process = [&] (float x) { return matched.process (x); };
        break;
    }

    // Parameters that went through float in the block go through float for sox too.
    const auto ours = impulseResponse (process, irLength, c.height);

    std::vector<float> impulse (irLength, 0.0f);
    impulse[0] = c.height;
    const auto reference = runSox (impulse, c.sampleRate, effect, caseName (c));
    ASSERT_EQ (reference.size(), ours.size()) << effect;

    double energy = 0.0;
    double worst = 0.0;
    int worstIndex = 0;

    for (size_t n = 0; n < ours.size(); ++n)
    {
        energy += reference[n] * reference[n];
        const double tolerance = 1.2e-7 * std::abs (reference[n]) + 2.0e-9;
        const double excess = std::abs (ours[n] - reference[n]) / tolerance;
        if (excess > worst)
        {
            worst = excess;
            worstIndex = (int) n;
        }
    }

    EXPECT_GT (energy, 1.0e-6) << "reference is silent: " << effect;
    EXPECT_LE (worst, 1.0) << effect << ": sample " << worstIndex << " ours " << ours[(size_t) worstIndex] << " sox "
                           << reference[(size_t) worstIndex];
}

// Frequencies and Qs are float-representable where the block stores them as float.
const SoxCase soxCases[] = {
    // Filter, general path (the framework's bilinear arithmetic).
    { Block::filter, 0, 1000.0, 0.707, 0.0, 44100.0, 0.5f },
    { Block::filter, 0, 12000.0, 2.0, 0.0, 48000.0, 0.25f },
    { Block::filter, 0, 30.0, 0.5, 0.0, 96000.0, 0.5f },
    { Block::filter, 1, 1000.0, 0.707, 0.0, 44100.0, 0.5f },
    { Block::filter, 1, 80.0, 1.5, 0.0, 48000.0, 0.5f },
    { Block::filter, 3, 2000.0, 1.0, 0.0, 44100.0, 0.5f },
    { Block::filter, 3, 9000.0, 4.0, 0.0, 96000.0, 0.5f },
    { Block::filter, 4, 60.0, 5.0, 0.0, 44100.0, 0.5f },
    { Block::filter, 4, 3000.0, 0.5, 0.0, 48000.0, 0.5f },
    { Block::filter, 6, 1000.0, 0.7, 12.0, 44100.0, 0.25f },
    { Block::filter, 6, 8000.0, 2.0, -9.0, 48000.0, 0.5f },
    { Block::filter, 6, 120.0, 0.5, 6.0, 22050.0, 0.25f },
    { Block::filter, 8, 5000.0, 0.707, 6.0, 44100.0, 0.25f },
    { Block::filter, 8, 2500.0, 0.5, -10.0, 96000.0, 0.5f },
    // Filter, direct path (cookbook formulas).
    { Block::filter, 2, 1500.0, 3.0, 0.0, 44100.0, 0.125f },
    { Block::filter, 5, 1000.0, 0.707, 0.0, 44100.0, 0.5f },
    { Block::filter, 5, 1.0, 0.7, 0.0, 44100.0, 0.5f },
    { Block::filter, 7, 8.0, 0.5, 2.5, 44100.0, 0.25f },
    { Block::filter, 7, 250.0, 0.707, -8.0, 48000.0, 0.5f },
    { Block::filter, 12, 31.5, 0.5, -7.0, 48000.0, 0.5f },
    { Block::filter, 13, 7000.0, 0.707, 4.0, 44100.0, 0.25f },
    { Block::filter, 13, 7306.0, 0.5, 1.25, 192000.0, 0.25f },
    // RBJFilterSample, every code.
    { Block::cookbook, 0, 22000.0, 0.25, 0.0, 48000.0, 0.5f },
    { Block::cookbook, 1, 22.0, 0.7, 0.0, 44100.0, 0.5f },
    { Block::cookbook, 2, 700.0, 0.8, 0.0, 44100.0, 0.25f },
    { Block::cookbook, 3, 5000.0, 0.7, 0.0, 44100.0, 0.5f },
    { Block::cookbook, 4, 1000.0, 2.0, 0.0, 96000.0, 0.5f },
    { Block::cookbook, 5, 4000.0, 1.0, 0.0, 44100.0, 0.5f },
    { Block::cookbook, 6, 8000.0, 0.3, 6.0, 44100.0, 0.25f },
    { Block::cookbook, 7, 100.0, 0.707, 5.0, 44100.0, 0.25f },
    { Block::cookbook, 8, 3000.0, 0.707, -6.0, 48000.0, 0.5f },
    // FilterMatched's low shelf is the plain cookbook shelf.
    { Block::matched, 7, 200.0, 0.75, 4.0, 44100.0, 0.25f },
};

INSTANTIATE_TEST_SUITE_P (Cookbook, SoxReference, ::testing::ValuesIn (soxCases),
                          [] (const ::testing::TestParamInfo<SoxCase>& info) { return caseName (info.param); });

} // namespace
