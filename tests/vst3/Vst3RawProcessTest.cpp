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

    /** Runs `frames` of a ramp through the empty rack with the given input buses; true when
        the main output is the main input (the empty rack's identity). */
    bool passesThrough (int frames, int numInputs, bool nullSideChainChannel)
    {
        std::vector<float> left ((size_t) frames), right ((size_t) frames), keyLeft ((size_t) frames, 0.25f);
        for (int n = 0; n < frames; ++n)
        {
            left[(size_t) n] = 0.5f * std::sin (0.01f * (float) n);
            right[(size_t) n] = -left[(size_t) n];
        }
        std::vector<float> outLeft ((size_t) frames, 9.0f), outRight ((size_t) frames, 9.0f);

        float* mainIn[] = { left.data(), right.data() };
        float* keyIn[] = { keyLeft.data(), nullSideChainChannel ? nullptr : keyLeft.data() };
        float* mainOut[] = { outLeft.data(), outRight.data() };

        Vst::AudioBusBuffers inputs[2] {};
        inputs[0].numChannels = 2;
        inputs[0].channelBuffers32 = mainIn;
        inputs[1].numChannels = 2;
        inputs[1].channelBuffers32 = keyIn;
        Vst::AudioBusBuffers outputs[1] {};
        outputs[0].numChannels = 2;
        outputs[0].channelBuffers32 = mainOut;

        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = frames;
        data.numInputs = numInputs;
        data.inputs = inputs;
        data.numOutputs = 1;
        data.outputs = outputs;

        // The empty rack fades in over its first blocks after a prepare: settle first.
        for (int i = 0; i < 200; ++i)
        {
            auto settle = data;
            settle.numSamples = std::min (frames, announced);
            processor->process (settle);
        }
        std::fill (outLeft.begin(), outLeft.end(), 9.0f);
        std::fill (outRight.begin(), outRight.end(), 9.0f);
        EXPECT_EQ (processor->process (data), kResultOk);
        return outLeft == left && outRight == right;
    }

    /** Noise through the rack for a second in announced blocks, the side-chain bus silent
        when passed; the output's level over the input's in the last block. */
    double levelThrough (int numInputs)
    {
        std::vector<float> left ((size_t) announced), right ((size_t) announced), key ((size_t) announced, 0.0f);
        std::vector<float> outLeft ((size_t) announced), outRight ((size_t) announced);
        float* mainIn[] = { left.data(), right.data() };
        float* keyIn[] = { key.data(), key.data() };
        float* mainOut[] = { outLeft.data(), outRight.data() };
        Vst::AudioBusBuffers inputs[2] {};
        inputs[0].numChannels = 2;
        inputs[0].channelBuffers32 = mainIn;
        inputs[1].numChannels = 2;
        inputs[1].channelBuffers32 = keyIn;
        Vst::AudioBusBuffers outputs[1] {};
        outputs[0].numChannels = 2;
        outputs[0].channelBuffers32 = mainOut;
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = announced;
        data.numInputs = numInputs;
        data.inputs = inputs;
        data.numOutputs = 1;
        data.outputs = outputs;

        juce::Random random (7);
        double in = 0.0, out = 0.0;
        for (int block = 0; block < rate / announced; ++block)
        {
            for (int n = 0; n < announced; ++n)
                left[(size_t) n] = right[(size_t) n] = 0.5f * (2.0f * random.nextFloat() - 1.0f);
            EXPECT_EQ (processor->process (data), kResultOk);
        }
        for (int n = 0; n < announced; ++n)
        {
            in += (double) left[(size_t) n] * left[(size_t) n];
            out += (double) outLeft[(size_t) n] * outLeft[(size_t) n];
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
