// A module built only from the module base and a few lines of its own (a drive stage in the
// oversampled section, a level after it, a meter): registered in this program so the whole
// conformance suite checks what the base gives every module.
#include "ConformanceSupport.h"

#include "dsp/InputOutput.h"
#include "modules/PendingChanges.h"
#include "modules/RackModule.h"

#include <cmath>

namespace
{
using ViduZuvodari2::GearProcessor;

// Drive, level and metering are the class's own work; everything else comes from RackModule.
class BaseSaturatorModule : public ViduZuvodari2::RackModule
{
public:
    static constexpr const char* id = "TestBaseSaturator";

    BaseSaturatorModule()
        : RackModule ({ id, "Base Saturator", R"(<Parameters>
  <parameter id="drive" label="Drive" type="float" min="0" max="24" default="6"/>
  <parameter id="level" label="Level" type="float" min="-100" max="24" default="0" centre="0"/>
  <parameter id="power" label="Power" type="int" min="0" max="1" default="1"/>
</Parameters>)",
                        R"(<Components>
  <background id="bgpanel" image="sat.png" x="0" y="0" w="248.5" h="649.0"/>
  <vu id="vu" image="OptoraVU.png" x="11" y="61.5" w="225" h="138"/>
  <knob id="drive" parameter="" x="16" y="216.5" w="79" h="82" text="db" image="CompressorKnob.png"/>
  <knob id="level" parameter="" x="155" y="216.5" w="79" h="82" text="db" image="CompressorKnob.png"/>
</Components>)",
                        3, true, true, "Saturator" })
    {
        // The prepare step is empty. The process step applies tanh(g·x)/g, which has unity slope
        // near zero and bounds peaks by 1/g: at the default 6 dB, g ≈ 1.995, so an input of 1.0
        // comes out near 0.483.
        getSection()->setSection ([] (juce::dsp::ProcessSpec) {},
                                  [this] (Context context)
                                  {
                                      auto& block = context.getOutputBlock();
                                      const float g = juce::Decibels::decibelsToGain (drive.load());
                                      for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
                                      {
                                          auto* s = block.getChannelPointer (ch);
                                          for (size_t i = 0; i < block.getNumSamples(); ++i)
                                              s[i] = std::tanh (g * s[i]) / g;
                                      }
                                  });
        // Level changes glide over 20 ms instead of stepping.
        level.setRampDurationSeconds (0.02);
    }

    // An unpowered module shows 0 on its meter, whatever peak was last stored.
    float getVU (int) override { return isPowered() ? lastPeak.load() : 0.0f; }

private:
    void prepareModule (const juce::dsp::ProcessSpec& spec) override
    {
        // The block size is held at 1 or more and the channels at two; the stored level is applied
        // here, so a level set before preparing is not lost.
        level.prepare ({ spec.sampleRate, juce::jmax<juce::uint32> (1, spec.maximumBlockSize), 2 });
        level.setGainDecibels (levelDb.load());
    }

    void applyPendingChanges() noexcept override
    {
        // The gain is updated here only when a level change has been marked, so
        // moduleParameterChanged never touches the Gain object itself.
        if (pending.take() != 0)
            level.setGainDecibels (levelDb.load());
    }

    // The order is drive, then level, then meter, so the meter reads the signal after the level.
    void processModule (Context context) noexcept override
    {
        getSection()->process (context);
        ModellingDSP::ZentrivoDSP::processGain (level, context.getOutputBlock());
        const auto peak = context.getOutputBlock().findMinAndMax();
        // The peak is the larger of -min and max, clamped to [0, 1].
        lastPeak.store (juce::jlimit (0.0f, 1.0f, juce::jmax (-peak.getStart(), peak.getEnd())));
    }

    void moduleParameterChanged (const juce::String& pid, float value) override
    {
        // Drive is held at 0 dB or more, so g stays at 1 or above and the division in the process
        // step is never by less than 1.
        if (pid == "drive")
            drive.store (juce::jmax (0.0f, value));
        if (pid == "level")
        {
            levelDb.store (value);
            pending.mark (1);
        }
    }

    // These atomics carry values from parameter callbacks to processing.
    std::atomic<float> drive { 6.0f }, levelDb { 0.0f }, lastPeak { 0.0f };
    ViduZuvodari2::PendingChanges pending;
    juce::dsp::Gain<float> level;

    // Being declared last, it is constructed after, and destroyed before, the members that
    // moduleParameterChanged writes.
    ParameterListening listening { *this };
};

std::unique_ptr<GearProcessor> makeBaseSaturator()
{
    return std::make_unique<BaseSaturatorModule>();
}

// This runs during static initialisation, before main, so the row is already present when the
// conformance suite builds its list of ids; it also registers the factory with the registry under
// the same id.
const bool registered = []
{
    ViduZuvodari2::GearRegistryEntry row;
    row.id = BaseSaturatorModule::id;
    row.name = "Base Saturator";
    row.create = makeBaseSaturator;
    row.maxOversampling = 3;
    row.reportsLatency = true;
    row.hasVU = true;
    row.hasMenu = true;
    calderwyn::test::conformance::testOnlyRows().push_back (row);
    ViduZuvodari2::GearRegistry::addExtraModule (BaseSaturatorModule::id, makeBaseSaturator);
    return true;
}();
} // namespace
