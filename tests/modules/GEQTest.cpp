// G-EQ against references: each band's gain at its centre frequency, the bandwidth its Q
// gives (measured between the half-gain frequencies, where the peaking response has
// Q = f0 / (f_upper - f_lower) exactly), transparency at 0 dB, and the cascade it runs
// against the filter blocks it is built from, bit for bit.
#include "ModuleTestSupport.h"

#include "dsp/Filters.h"
#include "modules/eq/GEQProcessor.h"
#include "support/AudioHelpers.h"

#include <cstring>

using namespace calderwyn::test::modules;
using ViduZuvodari2::GEQProcessor;

namespace
{
const char* const bandIds[] = { "31", "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k" };
const double centres[] = { 31.0, 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0 };
} // namespace

TEST (GEQ, EachBandHasItsGainAtItsCentre)
{
    for (const double rate : { 48000.0, 96000.0 })
        for (const float q : { 1.0f, 0.0f })
            for (int b = 0; b < 10; ++b)
                for (const float gain : { 12.0f, -12.0f, 5.5f })
                {
                    Module m ("G-EQ", rate);
                    m.set ("q", q);
                    m.set (bandIds[b], gain);
                    const auto ir = m.impulseResponse (1 << 16);

                    EXPECT_NEAR (toDb (magnitudeAt (ir, centres[b], rate)), gain, 0.01)
                        << bandIds[b] << " at " << gain << " dB, q " << q << ", " << rate << " Hz";

                    // The other bands stay flat: the response is back to 0 dB far from the band.
                    const double far = centres[b] < 1000.0 ? 16.0 * centres[b] : centres[b] / 16.0;
                    EXPECT_NEAR (toDb (magnitudeAt (ir, far, rate)), 0.0, 0.5) << bandIds[b] << " four octaves away";
                }
}

TEST (GEQ, QFollowsTheGainUnlessFixed)
{
    // Measured at 192 kHz, where the matched design follows the analogue response closely
    // over the whole width of even the widest band. A lower Q is a wider band.
    struct Case
    {
        float q;
        float gain;
        bool switchLast; // the "q" switch set after the gain: the band is redesigned with it
        double expectedQ;
    };

    const Case cases[] = {
        { 0.0f, 1.0f, false, 0.11 }, // 0.7 * 1 / 12 would be 0.058: held at 0.11
        { 0.0f, 6.0f, false, 0.35 },  { 0.0f, 12.0f, false, 0.7 },
        { 0.0f, -6.0f, false, 0.35 }, // cuts follow the size of the gain as well
        { 0.0f, 3.0f, true, 0.175 },  { 1.0f, 1.0f, false, 0.7 },
        { 1.0f, 6.0f, false, 0.7 },   { 1.0f, 6.0f, true, 0.7 },
    };

    const double rate = 192000.0, f0 = 1000.0;

    for (const auto& c : cases)
    {
        Module m ("G-EQ", rate);
        if (c.switchLast)
        {
            m.set ("q", 1.0f - c.q);
            m.set ("1k", c.gain);
            m.impulseResponse (64); // designed with the other setting first
            m.set ("q", c.q);
        }
        else
        {
            m.set ("q", c.q);
            m.set ("1k", c.gain);
        }

        const auto ir = m.impulseResponse (1 << 14, 1.0f, 1 << 14);
        auto dbAt = [&] (double f) { return toDb (magnitudeAt (ir, f, rate)); };

        const double half = c.gain / 2.0;
        const double lower = crossing (dbAt, 5.0, f0, half);
        const double upper = crossing (dbAt, f0, 60000.0, half);
        const double measuredQ = f0 / (upper - lower);

        EXPECT_NEAR (measuredQ, c.expectedQ, 0.02 * c.expectedQ)
            << c.gain << " dB, q " << c.q << ": half-gain points " << lower << " Hz and " << upper << " Hz";
        EXPECT_NEAR (std::sqrt (lower * upper), f0, 0.02 * f0) << "the band is centred on its frequency";
        EXPECT_NEAR (dbAt (f0), c.gain, 0.01);
    }
}

TEST (GEQ, FlatAtZeroGainWhateverQ)
{
    for (const float q : { 1.0f, 0.0f })
    {
        Module m ("G-EQ", 44100.0);
        m.set ("q", q);
        m.set ("1k", 9.0f); // away and back again
        m.set ("1k", 0.0f);

        juce::AudioBuffer<float> noise (2, 44100);
        calderwyn::test::fillNoise (noise, 11, 0.5f);
        std::vector<std::vector<float>> audio { { noise.getReadPointer (0), noise.getReadPointer (0) + 44100 },
                                                { noise.getReadPointer (1), noise.getReadPointer (1) + 44100 } };
        m.process (audio);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT (calderwyn::test::maxAbsDifference (audio[(size_t) ch].data(), noise.getReadPointer (ch), 44100),
                       1.0e-6f)
                << "q " << q;
    }
}

TEST (GEQ, CascadeGivesTheBitsOfTheBandBlocks)
{
    // The module runs its ten sections as one cascade; the result is the same as running
    // ten stereo graphic-EQ bands of the filter blocks one after the other, bit for bit, on
    // two channels and on one, in blocks of odd and even sizes.
    using Band = ModellingDSP::ZentrivoDSP::StereoProcessor<ModellingDSP::ZentrivoDSP::ProportionalQMatchedCompat>;
    using BandParameter = ModellingDSP::ZentrivoDSP::ProportionalQMatchedCompat::Parameter;
    const float gains[] = { 3.0f, -7.5f, 12.0f, 0.0f, -1.0f, 6.25f, -12.0f, 2.0f, 9.0f, -4.0f };
    const double rate = 48000.0;
    constexpr int length = 9600;

    struct Case
    {
        float q;
        int channels, blockSize;
    };

    for (const Case c : { Case { 0.0f, 2, 301 }, Case { 1.0f, 2, 512 }, Case { 0.0f, 2, 1 }, Case { 1.0f, 2, 2 },
                          Case { 0.0f, 1, 301 }, Case { 1.0f, 1, 64 } })
    {
        Module m ("G-EQ", rate);
        std::vector<Band> bands (10);
        m.set ("q", c.q);
        for (int b = 0; b < 10; ++b)
        {
            m.set (bandIds[b], gains[b]);
            bands[(size_t) b].setParameter (BandParameter::frequency, (float) centres[b]);
            bands[(size_t) b].reset ((float) rate);
            bands[(size_t) b].setParameter (BandParameter::fixedQ, c.q);
            bands[(size_t) b].setParameter (BandParameter::gain, m.get (bandIds[b]));
        }

        juce::AudioBuffer<float> reference (c.channels, length);
        calderwyn::test::fillNoise (reference, 12, 0.5f);
        std::vector<std::vector<float>> audio;
        for (int ch = 0; ch < c.channels; ++ch)
            audio.emplace_back (reference.getReadPointer (ch), reference.getReadPointer (ch) + length);

        m.process (audio, c.blockSize);
        juce::dsp::AudioBlock<float> block (reference);
        for (auto& band : bands)
            band.process (juce::dsp::ProcessContextReplacing<float> (block));

        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (std::memcmp (audio[(size_t) ch].data(), reference.getReadPointer (ch), length * sizeof (float)),
                       0)
                << "channel " << ch << " of " << c.channels << ", q " << c.q << ", blocks of " << c.blockSize;
    }
}

TEST (GEQ, IdleBandsCostNothingAndComeBackWithTheBitsOfRunningBands)
{
    // Bands at 0 dB are skipped. Bands switched between 0 dB and a gain between blocks give
    // the bits of the ten band blocks running all the time: no click when a band returns.
    using Band = ModellingDSP::ZentrivoDSP::StereoProcessor<ModellingDSP::ZentrivoDSP::ProportionalQMatchedCompat>;
    using BandParameter = ModellingDSP::ZentrivoDSP::ProportionalQMatchedCompat::Parameter;
    const double rate = 48000.0;
    constexpr int segment = 960, segments = 40;

    Module m ("G-EQ", rate);
    std::vector<Band> bands (10);
    for (int b = 0; b < 10; ++b)
    {
        bands[(size_t) b].setParameter (BandParameter::frequency, (float) centres[b]);
        bands[(size_t) b].reset ((float) rate);
        bands[(size_t) b].setParameter (BandParameter::fixedQ, 1.0f);
    }

    juce::AudioBuffer<float> input (2, segment * segments);
    calderwyn::test::fillNoise (input, 31, 0.5f);
    juce::Random random (5);

    for (int s = 0; s < segments; ++s)
    {
        // Each band idle or engaged anew (all idle in the first segments).
        for (int b = 0; b < 10; ++b)
        {
            const float gain = s < 3 || random.nextInt (3) == 0 ? 0.0f : (float) random.nextInt ({ -12, 13 });
            m.set (bandIds[b], gain);
            bands[(size_t) b].setParameter (BandParameter::gain, m.get (bandIds[b]));
        }

        juce::AudioBuffer<float> reference (2, segment);
        std::vector<std::vector<float>> audio;
        for (int ch = 0; ch < 2; ++ch)
        {
            reference.copyFrom (ch, 0, input, ch, s * segment, segment);
            audio.emplace_back (input.getReadPointer (ch, s * segment),
                                input.getReadPointer (ch, s * segment) + segment);
        }

        m.process (audio, 320);
        juce::dsp::AudioBlock<float> block (reference);
        for (auto& band : bands)
            band.process (juce::dsp::ProcessContextReplacing<float> (block));

        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (std::memcmp (audio[(size_t) ch].data(), reference.getReadPointer (ch), segment * sizeof (float)),
                       0)
                << "segment " << s << ", channel " << ch;
    }
}
