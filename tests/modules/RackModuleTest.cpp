// The modules' base: what it adds to a module's own document, how it runs a module (power,
// pieces no longer than prepared, latency without an oversampled section) and when the
// module hears its parameters.
#include "modules/RackModule.h"
#include "support/AudioHelpers.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace calderwyn::test;

namespace
{
const char* ownDocument = R"(<Parameters>
  <parameter id="gain" label="Gain" type="float" min="-24" max="24" default="0"/>
  <parameter id="power" label="Power" type="int" min="0" max="1" default="1"/>
</Parameters>)";

/** Halves the signal; remembers the largest piece it was handed and every parameter it heard. */
class HalfGainModule : public ViduZuvodari2::RackModule
{
public:
    explicit HalfGainModule (std::atomic<int>* heardLate = nullptr)
        : RackModule ({ "TestHalfGain", "Half Gain", ownDocument, "<Components/>" }),
          lateChange (*this, heardLate)
    {
    }

    void set (const juce::String& id, float value)
    {
        auto* p = parameters.state.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    size_t largestPiece = 0;
    int changesHeard = 0;
    bool destroying = false;
    std::atomic<int>* heardLate = nullptr;

private:
    void processModule (Context context) noexcept override
    {
        largestPiece = std::max (largestPiece, context.getOutputBlock().getNumSamples());
        context.getOutputBlock().multiplyBy (0.5f);
    }

    void moduleParameterChanged (const juce::String&, float) override
    {
        ++changesHeard;
        if (destroying && heardLate != nullptr)
            ++*heardLate;
    }

    /** Moves a parameter while the module's members are being destroyed, as a late host
        automation could: the module must not hear it any more. */
    struct LateChange
    {
        LateChange (HalfGainModule& m, std::atomic<int>* counter)
            : module (m)
        {
            module.heardLate = counter;
        }
        ~LateChange()
        {
            module.destroying = true;
            module.set ("gain", 6.0f);
        }
        HalfGainModule& module;
    } lateChange;

    ParameterListening listening { *this };
};

float firstSample (HalfGainModule& m, int length, int channels = 2)
{
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) length);
    m.process (juce::dsp::ProcessContextReplacing<float> (block));
    return buffer.getSample (0, 0);
}
} // namespace

TEST (RackModule, AddsTheSlotParametersAfterTheModulesOwn)
{
    HalfGainModule m;
    juce::StringArray ids (m.getParameterManager()->ids);
    ids.removeRange (5, ids.size()); // the automation parameters follow
    EXPECT_EQ (ids, juce::StringArray ({ "gain", "power", "qxvolume", "qxrouting", "qxsolo" }));

    const auto withOversampling = ViduZuvodari2::RackModule::withSlotParameters (ownDocument, false, 5);
    auto xml = juce::parseXML (withOversampling);
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 3);
    EXPECT_EQ (xml->getChildElement (2)->getStringAttribute ("id"), "qxoversampling");
    EXPECT_EQ (xml->getChildElement (2)->getStringAttribute ("max"), "5");
}

TEST (RackModule, WithoutAnOversampledSectionItHasNoLatencyNoMenuAndPowerOffPassesAudio)
{
    HalfGainModule m;
    m.prepareToPlay ({ 48000.0, 64, 2 });
    EXPECT_EQ (m.getLatency(), 0);
    EXPECT_FALSE (m.hasCalderwynMenu());

    EXPECT_FLOAT_EQ (firstSample (m, 64), 0.5f);
    m.set ("power", 0.0f);
    EXPECT_FLOAT_EQ (firstSample (m, 64), 1.0f);
}

TEST (RackModule, BlocksLongerThanPreparedArriveInPieces)
{
    for (const int prepared : { 1, 64, 512 })
    {
        HalfGainModule m;
        m.prepareToPlay ({ 48000.0, (juce::uint32) prepared, 2 });
        EXPECT_FLOAT_EQ (firstSample (m, 3 * prepared + 7), 0.5f);
        EXPECT_EQ (m.largestPiece, (size_t) prepared);
    }
}

TEST (RackModule, HearsItsParametersFromConstructionUntilItsMembersGo)
{
    std::atomic<int> heardLate { 0 };
    {
        HalfGainModule m (&heardLate);
        m.set ("gain", -6.0f);
        EXPECT_EQ (m.changesHeard, 1);
    }
    EXPECT_EQ (heardLate.load(), 0);
}
