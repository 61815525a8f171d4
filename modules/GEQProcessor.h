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
    Ten-band graphic equaliser on octave centres from 31 Hz to 16 kHz. Each band is a
    matched peak whose Q follows its gain (0.11 near 0 dB up to 0.7 at 12 dB) unless the
    "q" switch fixes every band at Q 0.7.

    The bands design their coefficients; the audio runs through one cascade of the ten
    sections (the same arithmetic, sample by sample through all bands), which is several
    times cheaper than running the bands one block after the other.

    Parameter changes may arrive on any thread: they only store the value and mark the
    band, and the audio thread redesigns marked bands at the start of its next block. The
    audio thread is therefore the only thread that designs while audio runs.
*/
class GEQProcessor : public GearProcessor
{
public:
    static constexpr int numBands = 10;
    static const std::array<const char*, numBands> bandIds;
    static const std::array<float, numBands> bandCentres;

    GEQProcessor();
    ~GEQProcessor() override;

    const juce::String getName() const override { return "G-EQ"; }
    juce::String getGUI() override;
    ZentrivoGUI::ParameterManager* getParameterManager() override { return &parameters; }

    void prepareToPlay (juce::dsp::ProcessSpec spec) override;
    void process (Context context) override;
    void parameterChanged (const juce::String& id, float value) override;

    static const char* parameterDocument();
    static const char* layoutDocument();

private:
    void applyPendingDesigns() noexcept;

    using Band = ModellingDSP::ZentrivoDSP::StereoProcessor<ModellingDSP::ZentrivoDSP::ProportionalQMatchedCompat>;

    std::array<Band, numBands> bands;
    StereoBiquadCascade<numBands> cascade;

    // Written by the parameter thread, read by the audio thread.
    std::array<std::atomic<float>, numBands> gains;
    std::atomic<bool> fixedQ { true };
    std::atomic<bool> power { true };
    std::atomic<std::uint32_t> pendingBands { 0 };

    ZentrivoGUI::ParameterManager parameters;
};

} // namespace ViduZuvodari2
