/*
 * DelayGainModule delays up to two channels by a fixed number of samples and scales them by a gain
 * taken from its parameter manager. RegisterTestModules makes the module creatable through the
 * rack registry for as long as the object lives. The constructor registers the module as a
 * listener, and parameterChanged then writes the atomics gain and on, which process reads on each
 * block. prepareToPlay must run before process: it sizes the delay lines, and process leaves the
 * audio unchanged while they are empty.
 */
#include "support/TestModules.h"

namespace calderwyn::test
{

// Only gain, given in dB from -24 to 24, and power, an int from 0 to 1 that defaults to 1, change
// what the module does. The default gain of 0 dB matches the initial linear gain of 1.
const char* DelayGainModule::document()
{
    return R"(<Parameters>
  <parameter id="gain" label="Gain" type="float" min="-24" max="24" default="0" centre="0" interval="0.01"/>
  <parameter id="ratio" label="Ratio" type="float" min="1" max="20" default="4"/>
  <parameter id="qxvolume" label="calderwynparam" type="float" min="-100" max="24" default="0" centre="0"/>
  <parameter id="qxrouting" label="Pawerewrameter 2" type="int" min="0" max="4" default="0"/>
  <parameter id="qxsolo" label="Pawerewrameter 2" type="int" min="0" max="1" default="0"/>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
</Parameters>)";
}

DelayGainModule::DelayGainModule (int latencySamples)
    : latency (latencySamples),
      parameters (*this, id, document())
{
    // The destructor removes this listener again, so the two calls come as a pair.
    parameters.addListenerToAll (this);
}

DelayGainModule::~DelayGainModule()
{
    parameters.removeListenerFromAll (this);
}

void DelayGainModule::prepareToPlay (juce::dsp::ProcessSpec)
{
    // Each line holds latency + 1 samples: with the default 7 that is eight slots, so the first 7
    // output samples of each channel are the zeros written here. The spec is ignored, so channel
    // count and block size never change the lines.
    for (auto& line : lines)
        line.assign ((size_t) latency + 1, 0.0f);
    writeIndex = 0;
}

void DelayGainModule::parameterChanged (const juce::String& pid, float value)
{
    // -100 dB is the floor of the conversion: 6 dB gives about 1.995, and -100 dB or below gives
    // 0. Power counts as on only at exactly 1.0, and every other id, ratio included, is ignored.
    if (pid == "gain")
        gain = juce::Decibels::decibelsToGain (value, -100.0f);
    else if (pid == "power")
        on = value == 1.0f;
}

void DelayGainModule::process (Context context)
{
    // Counted before the power check, so a test can see the module was called even when it let the
    // audio through.
    ++processedBlocks;
    // With power off the block is not touched and the delay lines keep whatever they held.
    if (! on.load())
        return;

    auto& block = context.getOutputBlock();
    const auto g = gain.load();
    const auto size = (int) lines[0].size();
    // The size is zero only if prepareToPlay never ran, and the block then passes through
    // unchanged.
    if (size == 0)
        return;

    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        // At most two channels are delayed. Any further channels pass through unscaled and
        // undelayed.
        for (size_t ch = 0; ch < std::min<size_t> (2, block.getNumChannels()); ++ch)
        {
            auto& line = lines[ch];
            // Writing before reading means that with a latency of 0 (one slot), the read index
            // equals the write index and each sample comes straight back, scaled.
            line[(size_t) writeIndex] = block.getSample ((int) ch, (int) i);
            // Example: latency 7, size 8, writeIndex 3. The sample read is from slot 4, which was
            // written 7 frames earlier, in the previous trip around the ring.
            const auto readIndex = (writeIndex + 1) % size; // the oldest sample: `latency` behind
            block.setSample ((int) ch, (int) i, line[(size_t) readIndex] * g);
        }
        // Advanced once per frame after all channels, so both channels share one position and stay
        // in step.
        writeIndex = (writeIndex + 1) % size;
    }
}

RegisterTestModules::RegisterTestModules()
{
    // The factory builds the module with its default latency of 7. The destructor removes the id,
    // so the module can only be created while a RegisterTestModules lives.
    ViduZuvodari2::GearRegistry::addExtraModule (DelayGainModule::id,
                                                 [] { return std::make_unique<DelayGainModule>(); });
}

RegisterTestModules::~RegisterTestModules()
{
    ViduZuvodari2::GearRegistry::removeExtraModule (DelayGainModule::id);
}

} // namespace calderwyn::test
