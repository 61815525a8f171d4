// The audio path of the dynamics blocks never allocates: blocks of every kind (mono,
// stereo, linked, keyed, with a short key), parameter changes delivered on the audio
// thread, and the gate.

#include "DynamicsTestSupport.h"
#include "support/AllocationTrap.h"

#include <cstring>

namespace
{
using namespace calderwyn::test::dynamics;
using calderwyn::test::AllocationTrap;

using Id = std::pair<juce::String, float>;

// There are two settings sets, model 0 and model 1, each switching on extra stages: second
// envelope, automatic weight, release cast, feedback and programme limits. This way those stages'
// code paths run under the trap.
const std::vector<std::vector<Id>> unitSettings = {
    { { "model", 0.0f },
      { "threshold", -30.0f },
      { "ratio", 4.0f },
      { "pdm", 2.0f },
      { "env2Enabled", 1.0f },
      { "isAuto", 1.0f },
      { "fgain", 0.3f },
      { "classicFeedback", 0.45f },
      { "isRelcast", 1.0f },
      { "gainCurve", 0.98f },
      { "B1Gain", -3.0f },
      { "HSGain", -8.0f } },
    { { "model", 1.0f },
      { "threshold", -40.0f },
      { "ratio", 26.0f },
      { "filter", 74.51f },
      { "env2Enabled", 1.0f },
      { "isDumb", 1.0f },
      { "isProgram", 1.0f },
      { "dLowLimitdB", -90.0f },
      { "dHighLimitdB", -18.0f },
      { "dAmount", 800.0f },
      { "gainCurve", 1.4f },
      { "B3Gain", -6.0f } },
};

TEST (DynamicsAllocation, AudioPathDoesNotAllocate)
{
    const int blockSize = 512;
    // `shortKey` has one channel of 100 samples against a 512-sample main block, for the case of a
    // key shorter than the audio.
    juce::AudioBuffer<float> main (2, blockSize), mono (1, blockSize), key (2, blockSize), shortKey (1, 100);
    const auto x = noise (blockSize, 0.7f);
    // The ids are built before the trap is armed, so constructing these strings is not counted.
    const juce::String linkedId ("linked"), ratioId ("ratio"), attackId ("attack"), gainId ("B2Gain");

    for (const auto& settings : unitSettings)
    {
        AnalogCompressorModel unit;
        for (const auto& [id, v] : settings)
            unit.parameterChanged (id, v);
        // Settings are applied and the unit prepared outside the trap.
        unit.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });

        SimpleGate gate;
        gate.setParameter (ModellingDSP::ZentrivoDSP::SimpleGate::Parameter::threshold, -35.0f);
        gate.reset (48000.0f);

        std::size_t count = 0;
        {
            AllocationTrap trap;

            // Each round changes the parameters: linked alternates 0 and 1, ratio is 4 every third
            // round and 8 otherwise, attack rises by 1 per round from 0.5, and B2Gain cycles 0 to
            // 4.
            for (int round = 0; round < 40; ++round)
            {
                // Each round refills every buffer from the same 512-sample noise; `shortKey` takes
                // only its first 100 values.
                for (auto* b : { &main, &mono, &key, &shortKey })
                    for (int ch = 0; ch < b->getNumChannels(); ++ch)
                        std::memcpy (b->getWritePointer (ch), x.data(), sizeof (float) * (size_t) b->getNumSamples());

                // Parameter changes as some hosts deliver them: on the audio thread.
                unit.parameterChanged (linkedId, (float) (round % 2));
                unit.parameterChanged (ratioId, round % 3 == 0 ? 4.0f : 8.0f);
                unit.parameterChanged (attackId, 0.5f + (float) round);
                unit.parameterChanged (gainId, (float) (round % 5));

                // These blocks and contexts are wrappers built on the stack over the existing
                // buffers, created inside the trap on every round.
                juce::dsp::AudioBlock<float> mainBlock (main), monoBlock (mono), keyBlock (key), shortBlock (shortKey);
                juce::dsp::ProcessContextReplacing<float> mainContext (mainBlock), monoContext (monoBlock),
                    keyContext (keyBlock), shortContext (shortBlock);

                unit.process (mainContext, nullptr);
                unit.process (mainContext, &keyContext);
                unit.process (mainContext, &shortContext);
                unit.process (monoContext, nullptr);
                // The stereo compressor is also driven directly with the stereo key, besides
                // through the unit.
                unit.stereoCompressor.processBlock (mainContext, &keyContext);

                // The gate processes channel 0 one sample at a time, after the compressor calls.
                for (int i = 0; i < blockSize; ++i)
                    main.setSample (0, i, gate.process (main.getSample (0, i)));
            }

            // Read inside the scope while the trap is still armed.
            count = trap.count();
        }

#if CALDERWYN_NO_ALLOCATION_TRAP
        (void) count;
#else
        EXPECT_EQ (count, 0u);
#endif
    }
}

} // namespace
