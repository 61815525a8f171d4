#pragma once

#include "dsp/BiquadCascade.h"
#include "dsp/Filters.h"
#include "modules/PendingChanges.h"

#include <array>
#include <cstdint>

namespace ViduZuvodari2
{

/**
    The bands of an equaliser module and the one cascade the audio runs through. Each band
    designs its coefficients (a stereo pair of filter blocks); the audio runs through a
    cascade of all sections with the same arithmetic, sample by sample through every band,
    which is several times cheaper than running the bands one block after the other.

    Parameter changes (any thread) mark their band; the audio thread redesigns the marked
    bands at the start of its next block, so it is the only thread that designs while audio
    runs.
*/
template <typename Block, int numBands> class BandedEqualiser
{
public:
    static_assert (numBands <= 32, "one mark bit per band");

    using Band = ModellingDSP::ZentrivoDSP::StereoProcessor<Block>;
    using Context = juce::dsp::ProcessContextReplacing<float>;

    static constexpr std::uint32_t allBands = numBands == 32 ? ~0u : (1u << numBands) - 1u;

    /** Any thread. */
    void markBand (size_t band) noexcept { pending.mark (1u << band); }
    void markAllBands() noexcept { pending.mark (allBands); }

    /** Resets every band at the new rate and marks them all for a redesign. */
    void reset (double sampleRate) noexcept
    {
        for (auto& band : bands)
            band.reset ((float) sampleRate);
        markAllBands();
    }

    /** Redesigns the marked bands: design (index, band) sets the band's instances up and
        returns the coefficients the cascade takes for it. */
    template <typename Design> void applyDesigns (Design&& design) noexcept
    {
        const auto marked = pending.take();
        if (marked == 0)
            return;

        for (size_t b = 0; b < bands.size(); ++b)
            if ((marked & (1u << b)) != 0)
                cascade.setCoefficients ((int) b, design (b, bands[b]));
    }

    void process (Context context) noexcept { cascade.process (context); }

    std::array<Band, numBands> bands;

private:
    ModellingDSP::ZentrivoDSP::StereoBiquadCascade<numBands> cascade;
    PendingChanges pending { allBands }; // the cascade takes the designs at the first block or prepare
};

} // namespace ViduZuvodari2
