#pragma once

#include "dsp/Filters.h"
#include "modules/BiquadCascade.h"
#include "rack/GearProcessor.h"
#include "rack/ParameterManager.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace ViduZuvodari2
{

/**
    Parametric equaliser: three matched peaking bands, a low shelf and a high shelf, each
    with frequency, Q and gain.

    The bands design their coefficients; the audio runs through one cascade of the five
    sections with the same arithmetic (see `StereoBiquadCascade`).

    Parameter changes may arrive on any thread: they store the value and mark the band;
    the audio thread redesigns marked bands at the start of its next block.
*/
class VidedazirIProcessor : public GearProcessor
{
public:
    static constexpr int numBands = 5;

    /** Band layout, in processing order: band 1, band 2, band 3, low shelf, high shelf. */
    struct BandInfo
    {
        const char* frequencyId;
        const char* qId;
        const char* gainId;
        int type; // `FilterMatched` code: 6 peaking, 7 low shelf, 8 high shelf
        float frequency;
    };

    static const std::array<BandInfo, numBands> bandInfo;

    VidedazirIProcessor();
    ~VidedazirIProcessor() override;

    const juce::String getName() const override { return "VidedazirI"; }
    juce::String getGUI() override;
    ZentrivoGUI::ParameterManager* getParameterManager() override { return &parameters; }

    void prepareToPlay (juce::dsp::ProcessSpec spec) override;
    void process (Context context) override;
    void parameterChanged (const juce::String& id, float value) override;

    static const char* parameterDocument();
    static const char* layoutDocument();

private:
    void applyPendingDesigns() noexcept;

    using Band = ModellingDSP::ZentrivoDSP::StereoProcessor<ModellingDSP::ZentrivoDSP::FilterMatched>;

    struct Settings
    {
        std::atomic<float> frequency { 1000.0f };
        std::atomic<float> q { 0.7f };
        std::atomic<float> gain { 0.0f };
    };

    std::array<Band, numBands> bands;
    StereoBiquadCascade<numBands> cascade;
    std::array<Settings, numBands> settings;
    std::atomic<bool> power { true };
    std::atomic<std::uint32_t> pendingBands { 0 };

    ZentrivoGUI::ParameterManager parameters;
};

} // namespace ViduZuvodari2
