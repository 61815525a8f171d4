#pragma once

#include "modules/RackModule.h"
#include "modules/eq/BandedEqualiser.h"

#include <array>
#include <atomic>

namespace ViduZuvodari2
{

/**
    Parametric equaliser: three matched peaking bands, a low shelf and a high shelf, each
    with frequency, Q and gain.

    Parameter changes may arrive on any thread: they store the value and mark the band;
    the audio thread redesigns marked bands at the start of its next block.
*/
class VidedazirIProcessor : public RackModule
{
public:
    static constexpr int numBands = 5;

    /** Band layout, in processing order: band 1, band 2, band 3, low shelf, high shelf. */
    struct BandInfo
    {
        const char* frequencyId;
        const char* qId;
        const char* gainId;
        ModellingDSP::ZentrivoDSP::FilterDesign::FilterType type; // peak, lowShelf or highShelf
        float frequency;
    };

    static const std::array<BandInfo, numBands> bandInfo;

    VidedazirIProcessor();

private:
    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void applyPendingChanges() noexcept override;
    void processModule (Context context) noexcept override { equaliser.process (context); }
    void moduleParameterChanged (const juce::String& id, float value) override;

    struct Settings
    {
        std::atomic<float> frequency { 1000.0f };
        std::atomic<float> q { 0.7f };
        std::atomic<float> gain { 0.0f };
    };

    BandedEqualiser<ModellingDSP::ZentrivoDSP::FilterMatched, numBands> equaliser;
    std::array<Settings, numBands> settings; // written by the parameter thread, read by the audio thread

    ParameterListening listening { *this };
};

} // namespace ViduZuvodari2
