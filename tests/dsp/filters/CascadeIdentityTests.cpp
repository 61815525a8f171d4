// The biquad cascade skips sections designed as the identity. Against a plain reference that
// runs every section on every sample (direct form I in double, each section handing a float
// to the next), with sections switched between the identity and real designs at block
// boundaries: the output is the same bits, while a section is skipped and after it comes
// back, because its history continues exactly as the running section's would.

#include "dsp/BiquadCascade.h"
#include "dsp/FilterDesign.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace
{
namespace Design = ModellingDSP::ZentrivoDSP::FilterDesign;
using Design::Biquad;

constexpr int numSections = 6;
constexpr double rate = 48000.0;

/** Every section on every sample, one lane per channel. */
class ReferenceCascade
{
public:
    void setCoefficients (int k, const Biquad& c) { coefficients[(size_t) k] = c; }

    void process (std::vector<float*> channels, size_t numSamples)
    {
        for (size_t lane = 0; lane < channels.size(); ++lane)
            for (size_t i = 0; i < numSamples; ++i)
            {
                double x = (double) channels[lane][i];
                for (size_t k = 0; k < (size_t) numSections; ++k)
                {
                    const auto& c = coefficients[k];
                    auto& h = history[k][lane];
                    const double y = c.b0 * x + c.b1 * h[0] + c.b2 * h[1] - c.a1 * h[2] - c.a2 * h[3];
                    h = { x, h[0], y, h[2] };
                    x = (double) (float) y;
                }
                channels[lane][i] = (float) x;
            }
    }

private:
    std::array<Biquad, numSections> coefficients {};
    std::array<std::array<std::array<double, 4>, 2>, numSections> history {}; // x1 x2 y1 y2 per lane
};

/** A real design for section k (varied types and gains), or the identity at 0 dB. */
Biquad designFor (int k, bool engaged, int variant)
{
    static constexpr Design::FilterType types[] = { Design::FilterType::peak, Design::FilterType::lowShelf,
                                                    Design::FilterType::highShelf };
    const double gain = engaged ? (variant % 2 == 0 ? 9.0 : -6.5) : 0.0;
    const double frequency = 60.0 * std::pow (3.0, k);
    Biquad c;
    EXPECT_TRUE (Design::matched (types[(size_t) k % 3], frequency, rate, 0.5 + 0.3 * k, gain, c));
    return c;
}

TEST (CascadeIdentity, ZeroDecibelPeaksAndShelvesAreDesignedAsTheExactIdentity)
{
    for (const auto type : { Design::FilterType::peak, Design::FilterType::lowShelf, Design::FilterType::highShelf })
        for (const double frequency : { 22.0, 1000.0, 21000.0 })
        {
            Biquad c { 0.5, 0.5, 0.5, 0.5, 0.1 };
            ASSERT_TRUE (Design::matched (type, frequency, rate, 0.7, 0.0, c));
            EXPECT_TRUE (c.b0 == 1.0 && c.b1 == 0.0 && c.b2 == 0.0 && c.a1 == 0.0 && c.a2 == 0.0)
                << "type " << Design::filterTypeCode (type) << " at " << frequency << " Hz";
        }
}

TEST (CascadeIdentity, SkippedSectionsGiveTheBitsOfRunningThemAndComeBackWithoutAClick)
{
    ModellingDSP::ZentrivoDSP::StereoBiquadCascade<numSections> cascade;
    ReferenceCascade reference;

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::uniform_int_distribution<int> sizes (1, 700);
    std::bernoulli_distribution engage (0.45);

    constexpr size_t longest = 700;
    std::vector<float> a (longest), b (longest), ra (longest), rb (longest);
    int skippedBlocks = 0, returns = 0;
    std::array<bool, numSections> engaged {};

    for (int blockNumber = 0; blockNumber < 600; ++blockNumber)
    {
        // New designs at the block boundary: some sections go idle, some come back.
        if (blockNumber % 3 == 0)
            for (int k = 0; k < numSections; ++k)
            {
                const bool now = blockNumber == 0 ? (k % 2 == 0) : engage (rng);
                returns += (now && ! engaged[(size_t) k]) ? 1 : 0;
                engaged[(size_t) k] = now;
                const auto c = designFor (k, now, blockNumber / 3);
                cascade.setCoefficients (k, c);
                reference.setCoefficients (k, c);
            }

        // Sizes from 1 up, the odd one mono (the second lane waits), and blocks of one and two.
        size_t n = (size_t) (blockNumber % 17 == 5 ? 1 : (blockNumber % 19 == 7 ? 2 : sizes (rng)));
        const bool mono = blockNumber % 11 == 4;
        for (size_t i = 0; i < n; ++i)
        {
            a[i] = ra[i] = noise (rng);
            b[i] = rb[i] = noise (rng);
        }

        float* channels[] = { a.data(), b.data() };
        juce::dsp::AudioBlock<float> block (channels, mono ? 1u : 2u, n);
        cascade.process (juce::dsp::ProcessContextReplacing<float> (block));
        reference.process (mono ? std::vector<float*> { ra.data() } : std::vector<float*> { ra.data(), rb.data() }, n);

        for (int k = 0; k < numSections; ++k)
            skippedBlocks += cascade.isSkipped (k) ? 1 : 0;

        ASSERT_EQ (std::memcmp (a.data(), ra.data(), n * sizeof (float)), 0) << "block " << blockNumber;
        ASSERT_EQ (std::memcmp (b.data(), rb.data(), n * sizeof (float)), 0) << "block " << blockNumber;
    }

    // The run did skip sections, and brought skipped sections back many times.
    EXPECT_GT (skippedBlocks, 600);
    EXPECT_GT (returns, 100);
}

TEST (CascadeIdentity, AllSectionsIdleLeaveTheAudioUntouched)
{
    ModellingDSP::ZentrivoDSP::StereoBiquadCascade<numSections> cascade;
    for (int k = 0; k < numSections; ++k)
        cascade.setCoefficients (k, designFor (k, false, 0));

    std::vector<float> a (512), b (512);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (size_t i = 0; i < a.size(); ++i)
    {
        a[i] = noise (rng);
        b[i] = noise (rng);
    }
    const auto a0 = a, b0 = b;

    float* channels[] = { a.data(), b.data() };
    juce::dsp::AudioBlock<float> block (channels, 2, a.size());
    cascade.process (juce::dsp::ProcessContextReplacing<float> (block));

    EXPECT_EQ (std::memcmp (a.data(), a0.data(), a.size() * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (b.data(), b0.data(), b.size() * sizeof (float)), 0);
}

} // namespace
