#pragma once

#include "modules/RackModule.h"
#include "modules/eq/BandedEqualiser.h"

#include <array>
#include <atomic>

namespace ViduZuvodari2
{

/**
    Ten-band graphic equaliser on octave centres from 31 Hz to 16 kHz. Each band is a
    matched peak whose Q follows its gain (0.11 near 0 dB up to 0.7 at 12 dB) unless the
    "q" switch fixes every band at Q 0.7.

    Parameter changes may arrive on any thread: they only store the value and mark the
    band, and the audio thread redesigns marked bands at the start of its next block.
*/
class GEQProcessor : public RackModule
{
public:
    static constexpr int numBands = 10;
    static const std::array<const char*, numBands> bandIds;
    static const std::array<float, numBands> bandCentres;

    GEQProcessor();

private:
    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void applyPendingChanges() noexcept override;
    void processModule (Context context) noexcept override { equaliser.process (context); }
    void moduleParameterChanged (const juce::String& id, float value) override;

    BandedEqualiser<ModellingDSP::ZentrivoDSP::ProportionalQMatchedCompat, numBands> equaliser;

    // Written by the parameter thread, read by the audio thread.
    std::array<std::atomic<float>, numBands> gains;
    std::atomic<bool> fixedQ { true };

    ParameterListening listening { *this };
};

} // namespace ViduZuvodari2
