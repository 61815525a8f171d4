// Process calls that JUCE's own host never makes but other VST3 hosts do, made straight on
// the plug-in's IAudioProcessor: the side-chain bus activated and then left out or passed
// with null channels, and blocks longer than the size announced in setupProcessing.

#include "vst3/Vst3HostSupport.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <gtest/gtest.h>

using namespace calderwyn::test;
using namespace calderwyn::test::vst3;
using namespace Steinberg;

namespace
{
constexpr int rate = 48000;
constexpr int announced = 512;

struct ComponentFinder : juce::ExtensionsVisitor
{
    void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    Vst::IComponent* component = nullptr;
};

/** The plug-in's IAudioProcessor behind JUCE's host, active and processing with the
    side-chain bus enabled and `announced` frames announced. */
class RawProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instance = load (rate, announced);
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (instance->enableAllBuses());
        instance->prepareToPlay (rate, announced);

        ComponentFinder finder;
        instance->getExtensions (finder);
        ASSERT_NE (finder.component, nullptr);
        ASSERT_EQ (finder.component->queryInterface (Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor)),
                   kResultOk);
    }

    void TearDown() override
    {
        if (processor != nullptr)
            processor->release();
        instance.reset();
    }

    /** One host's process call: stereo main in and out and a stereo side-chain, `frames` long,
        of which the host passes `numInputs` input buses (the side-chain's second channel as a
        null pointer when asked). */
    struct HostCall
    {
        HostCall (int frames, int numInputs, bool nullSideChainChannel, float sideChainValue)
            : left ((size_t) frames),
              right ((size_t) frames),
              key ((size_t) frames, sideChainValue),
              outLeft ((size_t) frames),
              outRight ((size_t) frames)
        {
            mainIn[0] = left.data();
            mainIn[1] = right.data();
            keyIn[0] = key.data();
            keyIn[1] = nullSideChainChannel ? nullptr : key.data();
            mainOut[0] = outLeft.data();
            mainOut[1] = outRight.data();
            inputs[0].numChannels = inputs[1].numChannels = outputs[0].numChannels = 2;
            inputs[0].channelBuffers32 = mainIn;
            inputs[1].channelBuffers32 = keyIn;
            outputs[0].channelBuffers32 = mainOut;
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = frames;
            data.numInputs = numInputs;
            data.inputs = inputs;
            data.numOutputs = 1;
            data.outputs = outputs;
        }
        HostCall (const HostCall&) = delete;
        HostCall& operator= (const HostCall&) = delete;

        std::vector<float> left, right, key, outLeft, outRight;
        float* mainIn[2] {};
        float* keyIn[2] {};
        float* mainOut[2] {};
        Vst::AudioBusBuffers inputs[2] {};
        Vst::AudioBusBuffers outputs[1] {};
        Vst::ProcessData data {};
    };

    /** Runs `frames` of a ramp through the empty rack with the given input buses; true when
        the main output is the main input (the empty rack's identity). */
    bool passesThrough (int frames, int numInputs, bool nullSideChainChannel)
    {
        HostCall call (frames, numInputs, nullSideChainChannel, 0.25f);
        for (int n = 0; n < frames; ++n)
        {
            call.left[(size_t) n] = 0.5f * std::sin (0.01f * (float) n);
            call.right[(size_t) n] = -call.left[(size_t) n];
        }

        // The empty rack fades in over its first blocks after a prepare: settle first.
        for (int i = 0; i < 200; ++i)
        {
            auto settle = call.data;
            settle.numSamples = std::min (frames, announced);
            processor->process (settle);
        }
        std::fill (call.outLeft.begin(), call.outLeft.end(), 9.0f);
        std::fill (call.outRight.begin(), call.outRight.end(), 9.0f);
        EXPECT_EQ (processor->process (call.data), kResultOk);
        return call.outLeft == call.left && call.outRight == call.right;
    }

    /** Noise through the rack for a second in announced blocks, the side-chain bus silent
        when passed; the output's level over the input's in the last block. */
    double levelThrough (int numInputs)
    {
        HostCall call (announced, numInputs, false, 0.0f);
        juce::Random random (7);
        for (int block = 0; block < rate / announced; ++block)
        {
            for (int n = 0; n < announced; ++n)
                call.left[(size_t) n] = call.right[(size_t) n] = 0.5f * (2.0f * random.nextFloat() - 1.0f);
            EXPECT_EQ (processor->process (call.data), kResultOk);
        }
        double in = 0.0, out = 0.0;
        for (int n = 0; n < announced; ++n)
        {
            in += (double) call.left[(size_t) n] * call.left[(size_t) n];
            out += (double) call.outLeft[(size_t) n] * call.outLeft[(size_t) n];
        }
        return std::sqrt (out / in);
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    Vst::IAudioProcessor* processor = nullptr;
};
} // namespace

TEST_F (RawProcess, BothBusesAsAnnouncedPassThrough)
{
    EXPECT_TRUE (passesThrough (announced, 2, false));
}

TEST_F (RawProcess, SideChainBusLeftOutDoesNotSilenceTheTrack)
{
    EXPECT_TRUE (passesThrough (announced, 1, false));
}

TEST_F (RawProcess, SideChainChannelPassedAsNullDoesNotSilenceTheTrack)
{
    EXPECT_TRUE (passesThrough (announced, 2, true));
}

TEST_F (RawProcess, BlocksLongerThanAnnouncedArePlayedWhole)
{
    for (const int frames : { announced + 1, 4 * announced, 8192 })
    {
        EXPECT_TRUE (passesThrough (frames, 2, false)) << frames;
        EXPECT_TRUE (passesThrough (frames, 1, false)) << frames;
    }
}

/** A gate keyed by the side-chain: a side-chain bus the host activates but leaves out keys it
    from the track itself (as an unconnected side-chain port does in the LV2 build), so the
    track plays; a silent side-chain that is passed keeps it shut. */
TEST_F (RawProcess, SideChainLeftOutKeysTheGateFromTheTrack)
{
    TempFolder folder;
    restoreChunk (*instance, lv2RackChunk (folder, "Gate:qxsidechain=1:release=2"));
    EXPECT_GT (levelThrough (1), 0.8);
    EXPECT_LT (levelThrough (2), 1.0e-4);
    EXPECT_GT (levelThrough (1), 0.8);
}
