/*
 * Implements the processor the host talks to: it builds the parameters and the rack, turns
 * parameter changes into atomics, and runs the audio path. Each host block goes through process(),
 * which cuts it into chunks for HostBypass and processChunk(). processChunk() applies the input
 * volume, meters, picks the side-chain key, runs processSlots() and the output volume, then
 * applyChainFade(). State restored off the message thread is parked in a PendingState shared with
 * a posted call, which applies it on the message thread. getStateInformation() returns that parked
 * chunk until it has been applied.
 */
#include "core/PluginProcessorCalderwyn.h"

#include "core/SideChainConnection.h"

#include "editor/PluginEditorCalderwyn.h"
#include "gui/SlotPanel.h"
#include "storage/AtomicFile.h"
#include "storage/DataFolders.h"
#include "storage/StateStream.h"

using ModellingDSP::ZentrivoDSP::decibelsToGain;

namespace
{
// The ids here are the ones parameterChanged() tests for. The two volumes are in decibels and are
// turned into linear gains before the audio thread sees them.
const char* processorParameters = R"(<Parameters>
  <parameter id="inVolume" label="Input Volume" type="float" min="-70" max="26" default="0" centre="0" interval="0.01"/>
  <parameter id="outVolume" label="Output Volume" type="float" min="-70" max="16" default="0" centre="0" interval="0.01"/>
  <parameter id="power" label="Power" type="int" min="0" max="1" default="1"/>
</Parameters>)";

/** n for "Automation" followed by the decimal digits of n (1..18), else 0. */
int automationSlotOf (const juce::String& id)
{
    // "Automation" is ten characters long, so substring (10) below is exactly what follows it.
    if (! id.startsWith ("Automation"))
        return 0;
    const auto digits = id.substring (10);
    // An id that is just "Automation", or one followed by anything but digits (such as
    // "Automation-3"), names no slot.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
        return 0;
    const auto n = digits.getIntValue();
    // Comparing with juce::String (n) refuses any text that does not print back the same way, such
    // as "Automation07" (digits "07", n = 7, printed "7"). Values above numAutomationSlots also
    // give 0.
    return (n >= 1 && n <= ZentrivoGUI::ParameterManager::numAutomationSlots && digits == juce::String (n)) ? n : 0;
}
} // namespace

const char* ViduZuvodari2AudioProcessor::getParameterDocument()
{
    // This is the same text the parameters were built from in the constructor.
    return processorParameters;
}

// Main input and output are stereo and enabled, while the stereo side-chain bus starts disabled.
// selectKey() only reads it when the host supplies it and reports it connected.
ViduZuvodari2AudioProcessor::ViduZuvodari2AudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      parameters (*this, "ViduZuvodari2", processorParameters),
      presets (parameters, rack)
{
    // The meters start at 44100 Hz until prepareToPlay() resets them with the real rate.
    inputMeter.configureForRack();
    outputMeter.configureForRack();
    inputMeter.reset (44100.0f);
    outputMeter.reset (44100.0f);

    // The menu callback captures this, so a slot must not call it after the processor is gone.
    for (auto* slot : rack.slots)
        slot->onModulePresetMenu = [this] (ViduZuvodari2::GearManager& s, juce::PopupMenu& menu)
        { presets.buildModulePresetMenu (s, menu); };

    // This is undone in the destructor before the members are taken apart.
    parameters.addListenerToAll (this);

    // The settings must be read before "smooth" is looked up. With no settings file, "smooth"
    // defaults to 1, so the crossfade is on.
    readSettings();
    crossfadeOn = (int) settings.getProperty ("smooth", 1) != 0;

    // The scan runs on the pool's single thread; the destructor clears `running` and waits for it.
    workerPool.addJob ([this] { populatePresets(); });

    // Every slot volume starts at unity; updateSlotSnapshot() changes it only when a module's
    // volume in dB differs.
    for (auto& h : helpers)
        h.volume.setGainLinear (1.0f);

    // Created last so that owner is valid. Posted restores hold only a weak pointer to it.
    pending = std::make_shared<PendingState>();
    pending->owner = this;
}

ViduZuvodari2AudioProcessor::~ViduZuvodari2AudioProcessor()
{
    // The preset scan touches members that go away below: stop it and wait for it first.
    running = false;
    // The true argument interrupts the job, and -1 waits without a time limit for it to end.
    workerPool.removeAllJobs (true, -1);

    {
        // Waits for a restore that the message thread is applying right now.
        std::lock_guard<std::mutex> guard (pending->lock);
        // Posted restores test alive and owner under this same lock, so once this block ends none
        // can reach the processor.
        pending->alive = false;
        pending->owner = nullptr;
    }

    // The crossfade choice is saved with the other settings, to be read again by the next
    // instance.
    settings.setProperty ("smooth", crossfadeOn.load() ? 1 : 0, nullptr);
    writeSettings();

    // From here on, parameter changes no longer reach parameterChanged().
    parameters.removeListenerFromAll (this);

    // The slots' timers and posted calls run on the message thread: none of them may run while
    // the members below are taken apart on the host's thread.
    messageThreadHold.acquire();
}

//==============================================================================
void ViduZuvodari2AudioProcessor::readSettings()
{
    // With a missing or unreadable file, the default empty "settings" tree stays in place.
    juce::MemoryBlock data;
    if (! juce::File (getUserSettings()).loadFileAsData (data))
        return;
    // A tree of any other type, or one that failed to read, is ignored.
    auto tree = calderwyn::readValueTreeSafely (data.getData(), data.getSize());
    if (tree.hasType ("settings"))
        settings = tree;
}

void ViduZuvodari2AudioProcessor::writeSettings()
{
    // The whole settings tree is serialised to memory first and then handed to replaceFileSafely.
    juce::MemoryOutputStream out;
    settings.writeToStream (out);
    calderwyn::replaceFileSafely (juce::File (getUserSettings()), out.getData(), out.getDataSize());
}

void ViduZuvodari2AudioProcessor::populatePresets()
{
    // Passing `running` lets the scan stop early when the destructor clears it.
    presetList.scan (juce::File (presets.factoryPresetFolder), juce::File (getUserPresetFolder()), running);
}

//==============================================================================
bool ViduZuvodari2AudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Only the main buses are checked: mono in to mono out, or mono or stereo in to stereo out.
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();

    if (out == juce::AudioChannelSet::mono())
        return in == juce::AudioChannelSet::mono();
    if (out == juce::AudioChannelSet::stereo())
        return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
    return false;
}

void ViduZuvodari2AudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // A zero, negative or non-finite rate falls back to 44100 Hz.
    if (sampleRate <= 0.0 || ! std::isfinite (sampleRate))
        sampleRate = 44100.0;
    // A host maximum of 8192 gives a chunk of 4096; zero or negative gives maxChunkSize. Larger
    // host blocks are cut into pieces by process().
    const int chunk = juce::jlimit (1, maxChunkSize, maximumBlockSize > 0 ? maximumBlockSize : maxChunkSize);

    // A 30 ms ramp, e.g. 1440 steps at 48 kHz. It starts at its target, so preparing causes no
    // fade.
    chainFade.ramp.reset ((int) (30.0f * (float) sampleRate / 1000.0f));
    chainFade.ramp.setCurrentAndTargetValue (chainFade.target.load());

    // Resized only when the shape changes, so repeated prepares with the same sizes don't
    // reallocate.
    if (midSideBuffer.getNumSamples() != chunk || midSideBuffer.getNumChannels() != 2)
        midSideBuffer.setSize (2, chunk);

    // At least one channel, so the spec never declares zero channels.
    const auto numOutputs = juce::jmax (1, getTotalNumOutputChannels());
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) chunk, (juce::uint32) numOutputs };

    inputOutput.prepare (spec);
    // The applied gains jump to their targets and the smoothers are reset, so playback starts at
    // the current volumes without a ramp.
    inputGainApplied = inputGainTarget.load();
    outputGainApplied = outputGainTarget.load();
    inputOutput.inputGain.setGainLinear (inputGainApplied);
    inputOutput.outputGain.setGainLinear (outputGainApplied);
    inputOutput.inputGain.reset();
    inputOutput.outputGain.reset();

    for (auto* slot : rack.slots)
        slot->prepare (spec);

    inputMeter.reset ((float) sampleRate);
    outputMeter.reset ((float) sampleRate);

    // The processor's two meters and two per slot.
    meterBatch.prepare (2 + 2 * numSlots, chunk);

    // keyBuffer holds the copy of the input that the slots key from when there is no usable
    // side-chain.
    if (keyBuffer.getNumSamples() != chunk || keyBuffer.getNumChannels() != numOutputs)
        keyBuffer.setSize (numOutputs, chunk);

    for (auto& h : helpers)
    {
        h.volume.prepare (spec);
        h.volume.setRampDurationSeconds (0.02);
        h.volume.reset();
    }

    // Sizes the bypass ring to HostBypass::maxLatency plus one chunk.
    hostBypass.prepare (sampleRate, chunk);

    // A non-zero chunkCapacity marks the processor as prepared. Clearing audioRunning makes a
    // state restored before the first block take effect immediately.
    chunkCapacity = chunk;
    audioRunning = false;
}

//==============================================================================
void ViduZuvodari2AudioProcessor::readTempo() noexcept
{
    // The default is 120 when there is no play head, position or tempo. A host tempo of 10 or less
    // keeps the previous value, and fractions are truncated (127.9 gives 127).
    int bpm = 120;
    if (auto* head = getPlayHead())
    {
        if (auto position = head->getPosition())
        {
            if (auto hostBpm = position->getBpm())
            {
                if (*hostBpm > 10.0)
                    bpm = (int) *hostBpm;
                else
                    bpm = tempo.load();
            }
        }
    }
    tempo.store (bpm);
}

void ViduZuvodari2AudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void ViduZuvodari2AudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

// Shared by the normal and bypassed entry points; only the bypass target differs.
void ViduZuvodari2AudioProcessor::process (juce::AudioBuffer<float>& buffer, bool hostBypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0)
        return;

    // The buffer is processed in place, so returning leaves the input as the output.
    if (chunkCapacity == 0)
    {
        // Not prepared yet: pass the audio through untouched.
        return;
    }

    // snapFade is set by applyState() on another thread; it becomes fadeSnapPending here, which
    // applyChainFade() consumes on this thread.
    audioRunning.store (true, std::memory_order_relaxed);
    if (snapFade.exchange (false))
        fadeSnapPending = true;

    readTempo();

    // Mono input to stereo output: both output channels carry the input.
    const auto mainIn = getMainBusNumInputChannels();
    const auto mainOut = getMainBusNumOutputChannels();
    // Copying channel 0 over channel 1 lets a mono input fill both outputs before any slot
    // processes it.
    if (((getTotalNumInputChannels() == 1 && getTotalNumOutputChannels() == 2 && mainOut >= 2)
         || (mainIn == 1 && mainOut == 2))
        && buffer.getNumChannels() >= 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    // Gain targets set from other threads start their ramps here, on the audio thread.
    const bool snap = snapGains.exchange (false);
    // A snap, requested by applyState(), forces the set and a reset even when the target is
    // unchanged, so the ramp lands at once on the restored volume.
    if (const auto g = inputGainTarget.load (std::memory_order_relaxed); g != inputGainApplied || snap)
    {
        inputGainApplied = g;
        inputOutput.inputGain.setGainLinear (g);
        if (snap)
            inputOutput.inputGain.reset();
    }
    if (const auto g = outputGainTarget.load (std::memory_order_relaxed); g != outputGainApplied || snap)
    {
        outputGainApplied = g;
        inputOutput.outputGain.setGainLinear (g);
        if (snap)
            inputOutput.outputGain.reset();
    }

    // The host's bypass follows the rack's latency: the rack runs on and its output is
    // crossfaded to the input as it was that many samples before.
    hostBypass.setBypassed (hostBypassed);
    // At most the main bus's channels, and never more than the buffer holds.
    const int mainChannels = juce::jmin (getMainBusNumOutputChannels(), buffer.getNumChannels());
    // 5000 samples with a capacity of 4096 run as one chunk of 4096 and one of 904.
    for (int start = 0; start < numSamples; start += chunkCapacity)
    {
        const int length = std::min (chunkCapacity, numSamples - start);
        // Only two channel pointers are kept; remember() reuses the last one given, so a mono
        // input fills both ring channels.
        const float* in[2] {};
        float* out[2] {};
        for (int ch = 0; ch < mainChannels && ch < 2; ++ch)
        {
            in[ch] = buffer.getReadPointer (ch, start);
            out[ch] = buffer.getWritePointer (ch, start);
        }
        // The input must be stored before processChunk() overwrites the buffer in place.
        if (mainChannels > 0)
            hostBypass.remember (in, mainChannels, length);
        processChunk (buffer, start, length);
        // reportedLatency is the sum processSlots() just computed for this chunk; with power off
        // it keeps its last value.
        if (mainChannels > 0 && ! hostBypass.isIdle())
            hostBypass.blend (out, mainChannels, length, reportedLatency);
    }
}

// Copies each slot's solo, volume, routing and power from its module's atomics once per chunk,
// before processSlots() uses them.
void ViduZuvodari2AudioProcessor::updateSlotSnapshot() noexcept
{
    for (int j = 0; j < numSlots; ++j)
    {
        auto& h = helpers[(size_t) j];
        ViduZuvodari2::GearManager::CurrentModule module (*rack[j]);
        const auto* values = module ? &module->slotParameters : nullptr;

        // Without a module or slot parameters, the slot gets unity volume and stereo routing.
        // Power -1 keeps processSlots() from applying the volume.
        if (values != nullptr && values->hasSlotParameters())
        {
            // Solo counts only when the stored value is exactly 1.0.
            h.solo = values->solo != nullptr && values->solo->load (std::memory_order_relaxed) == 1.0f;
            const auto v = values->volume->load (std::memory_order_relaxed);
            if (v != h.lastVolumeDb)
            {
                h.volume.setGainLinear (decibelsToGain (v));
                h.lastVolumeDb = v;
            }
            h.routing = values->routing != nullptr
                ? ViduZuvodari2::slotRoutingFrom (values->routing->load (std::memory_order_relaxed))
                : ViduZuvodari2::SlotRouting::stereo;
            h.power = values->power != nullptr ? (int) values->power->load (std::memory_order_relaxed) : 0;
        }
        else
        {
            h.solo = false;
            if (h.lastVolumeDb != 0.0f)
            {
                h.volume.setGainLinear (1.0f);
                h.lastVolumeDb = 0.0f;
            }
            h.routing = ViduZuvodari2::SlotRouting::stereo;
            h.power = -1;
        }
    }
}

void ViduZuvodari2AudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int length) noexcept
{
    using Block = juce::dsp::AudioBlock<float>;
    using Context = juce::dsp::ProcessContextReplacing<float>;

    // With power off, the volumes and slots are skipped, but meters and the chain fade still run
    // on the unchanged signal.
    const bool powerOn = power.load (std::memory_order_relaxed);

    // `all` spans every buffer channel, side-chain included; `main` is just the main bus.
    Block all = Block (buffer).getSubBlock ((size_t) start, (size_t) length);
    const auto mainChannels = (size_t) juce::jmin (getMainBusNumOutputChannels(), buffer.getNumChannels());
    Block main = all.getSubsetChannelBlock (0, mainChannels);

    // 1. The input volume.
    if (powerOn)
        inputOutput.processIn (main, true);

    // The meters of this chunk are stepped together at its end (see LEDMeterBatch).
    meterBatch.begin ((size_t) length);
    // Metered before the slots run, so it shows the level after the input volume.
    meterBatch.add (inputMeter, main, true);

    // 2. The side-chain key every slot sees during this chunk.
    auto key = selectKey (all, main, buffer.getNumChannels());
    // The context lives only for this call, so the slots' pointers to it are cleared again below.
    Context keyContext (key);
    for (auto* slot : rack.slots)
        slot->keyContext = &keyContext;

    // 3. The slots in index order, then the output volume.
    if (powerOn)
    {
        // processSlots() also updates reportedLatency, which process() hands to the bypass after
        // this chunk.
        processSlots (main);
        inputOutput.processOut (main);
    }

    // 4. The meters, and the fade that hides module changes.
    meterBatch.add (outputMeter, main, true);
    meterBatch.run();

    for (auto* slot : rack.slots)
        slot->keyContext = nullptr;

    // The fade comes last, after the output meter, so it acts on the signal heard.
    applyChainFade (main, powerOn);
}

juce::dsp::AudioBlock<float> ViduZuvodari2AudioProcessor::selectKey (juce::dsp::AudioBlock<float> all,
                                                                     juce::dsp::AudioBlock<float> main,
                                                                     int numBufferChannels) noexcept
{
    // The side-chain when the host supplies one, otherwise a copy of the input.
    int sideChainChannels = 0;
    int sideChainFirst = 0;
    // A side-chain bus the host reports unconnected is treated as absent.
    if (getBusCount (true) > 1 && sideChainConnected.load (std::memory_order_relaxed))
    {
        sideChainChannels = getChannelCountOfBus (true, 1);
        sideChainFirst = getChannelIndexInProcessBlockBuffer (true, 1, 0);
    }
    if (sideChainChannels > 0 && sideChainFirst + sideChainChannels <= numBufferChannels)
        return all.getSubsetChannelBlock ((size_t) sideChainFirst, (size_t) sideChainChannels);

    // The key channels beyond those of main stay cleared, so the key holds only the input.
    auto key = juce::dsp::AudioBlock<float> (keyBuffer).getSubBlock (0, main.getNumSamples());
    key.clear();
    for (size_t ch = 0; ch < std::min (main.getNumChannels(), key.getNumChannels()); ++ch)
        key.getSingleChannelBlock (ch).copyFrom (main.getSingleChannelBlock (ch));
    return key;
}

void ViduZuvodari2AudioProcessor::processSlots (juce::dsp::AudioBlock<float> main) noexcept
{
    using Block = juce::dsp::AudioBlock<float>;
    using Context = juce::dsp::ProcessContextReplacing<float>;
    using ViduZuvodari2::SlotRouting;

    // Taken once, so every slot in this chunk sees the same solo, volume and routing values.
    updateSlotSnapshot();

    // When any slot is soloed, every slot that is not soloed skips this chunk.
    int soloCount = 0;
    for (const auto& h : helpers)
        soloCount += h.solo ? 1 : 0;

    const auto length = main.getNumSamples();
    // Each slot's tempo is written only when it has changed.
    const int currentTempo = tempo.load (std::memory_order_relaxed);
    int latencySum = 0;
    Block midSide = Block (midSideBuffer).getSubBlock (0, length);

    for (int j = 0; j < numSlots; ++j)
    {
        auto& slot = *rack[j];
        auto& h = helpers[(size_t) j];

        if (slot.tempo != currentTempo)
            slot.tempo = currentTempo;

        if (soloCount > 0 && ! h.solo)
        {
            // The skipped slot is told the chunk length, and its latency is not added below.
            slot.skip ((int) length);
            continue;
        }

        // The part of the signal the slot works on (a mono rack is always processed whole).
        Block slotBlock = main;
        // Routing needs two channels; a mono rack hands the whole block to every slot.
        const bool stereo = main.getNumChannels() >= 2;
        const bool midSideRouting = stereo && isMidSide (h.routing);
        if (stereo && h.routing == SlotRouting::left)
            slotBlock = main.getSingleChannelBlock (0);
        else if (stereo && h.routing == SlotRouting::right)
            slotBlock = main.getSingleChannelBlock (1);
        else if (midSideRouting)
        {
            // Both mid and side are encoded, so the part the slot does not touch comes back
            // unchanged when decoded below.
            ViduZuvodari2::encodeMidSide (main.getChannelPointer (0), main.getChannelPointer (1),
                                          midSide.getChannelPointer (0), midSide.getChannelPointer (1), length);
            slotBlock = midSide.getSingleChannelBlock (h.routing == SlotRouting::mid ? 0 : 1);
        }

        // An empty module reports nothing here: latency stays 0 and `empty` stays false.
        int latency = 0;
        bool empty = false;
        {
            ViduZuvodari2::GearManager::CurrentModule module (slot);
            if (module)
            {
                latency = module->getLatency();
                empty = module->slotParameters.emptyModule;
            }
        }

        // An empty slot's strip shows no meter, so it is not metered.
        if (! empty)
            meterBatch.add (slot.inputMeter, slotBlock, false);
        // The slot volume is applied after the module, and only when its power is exactly 1.
        slot.process (Context (slotBlock));
        if (h.power == 1)
            ModellingDSP::ZentrivoDSP::processGain (h.volume, slotBlock);
        if (! empty)
            meterBatch.add (slot.outputMeter, slotBlock, false);

        if (midSideRouting)
            ViduZuvodari2::decodeMidSide (midSide.getChannelPointer (0), midSide.getChannelPointer (1),
                                          main.getChannelPointer (0), main.getChannelPointer (1), length);

        // Only slots that ran this chunk add their latency; soloed-out slots were skipped earlier
        // by `continue`.
        latencySum += latency;
    }

    // The host is told only when the sum changes, so an unchanged latency is not reported again
    // every chunk.
    if (latencySum != reportedLatency)
    {
        setLatencySamples (latencySum);
        reportedLatency = latencySum;
    }
}

void ViduZuvodari2AudioProcessor::applyChainFade (juce::dsp::AudioBlock<float> main, bool powerOn) noexcept
{
    // With the crossfade setting off, module changes are heard without any fade.
    if (! crossfadeOn.load (std::memory_order_relaxed))
        return;

    // A target of 0 means the rack faded out for a module change. Once no slot has a swap pending,
    // or power is off, it is raised to 1 unless something reset it meanwhile.
    if (chainFade.target.load() == 0.0f)
    {
        bool anyPending = false;
        for (auto* slot : rack.slots)
            anyPending = anyPending || slot->isSwapPending();

        if (! (powerOn && anyPending))
        {
            float expected = 0.0f;
            chainFade.target.compare_exchange_strong (expected, 1.0f);
        }
    }

    const auto target = chainFade.target.load();
    // Set when a state was restored while no audio ran. The ramp jumps to 1, so the restored rack
    // is heard from its first sample.
    if (fadeSnapPending)
    {
        // A rack restored while no audio ran is heard from its first sample.
        fadeSnapPending = false;
        if (target == 1.0f)
            chainFade.ramp.setCurrentAndTargetValue (1.0f);
    }
    // The target is changed only on a real change, so a running ramp is not restarted each chunk.
    if (target != chainFade.ramp.getTargetValue())
        chainFade.ramp.setTargetValue (target);

    // Gain is applied while ramping, and also while resting below 1, so a fade held at 0 keeps the
    // output silent. Channels past the second are not faded.
    if (chainFade.ramp.isSmoothing() || chainFade.ramp.getCurrentValue() != 1.0f)
    {
        auto* left = main.getNumChannels() > 0 ? main.getChannelPointer (0) : nullptr;
        auto* right = main.getNumChannels() > 1 ? main.getChannelPointer (1) : nullptr;
        for (size_t i = 0; i < main.getNumSamples(); ++i)
        {
            const auto g = chainFade.ramp.getNextValue();
            if (left != nullptr)
                left[i] *= g;
            if (right != nullptr)
                right[i] *= g;
        }
    }
}

//==============================================================================
void ViduZuvodari2AudioProcessor::parameterChanged (const juce::String& id, float value)
{
    // The volumes are stored as linear gains; process() starts their ramps on the audio thread.
    if (id == "inVolume")
        inputGainTarget.store (decibelsToGain (value));
    else if (id == "outVolume")
        outputGainTarget.store (decibelsToGain (value));
    else if (id == "power")
        power.store (value == 1.0f);
    else if (const int n = automationSlotOf (id); n > 0)
    {
        // An automation value goes to every slot's current module, together with its slot number.
        for (auto* slot : rack.slots)
        {
            ViduZuvodari2::GearManager::CurrentModule module (*slot);
            if (module)
                module->doAutomation (n, value);
        }
    }
}

//==============================================================================
juce::AudioProcessorEditor* ViduZuvodari2AudioProcessor::createEditor()
{
    // The cache must be loaded before the editor is built, so the slots already have their panels.
    loadGraphicCache();
    return new PluginEditorCalderwyn (*this);
}

void ViduZuvodari2AudioProcessor::loadGraphicCache()
{
    if (graphicsLoaded.load())
        return;
    // The image file is looked for in the plug-in folder under the name "mixgfx.dat".
    graphicLoader.loadImages (juce::File (getPluginFolder()).getChildFile ("mixgfx.dat"));
    for (auto* slot : rack.slots)
    {
        // Each slot gets the shared loader and a new panel that draws from it.
        slot->setGraphicLoader (&graphicLoader);
        slot->setPanel (std::make_unique<ZentrivoGUI::SlotPanel> (&graphicLoader));
    }
    graphicsLoaded.exchange (true); // also when the file is missing: it is not looked for again
}

//==============================================================================
void ViduZuvodari2AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    {
        // A parked state is applied now when on the message thread; on any other thread, the raw
        // chunk it came from is returned as it stands.
        std::lock_guard<std::mutex> guard (pending->lock);
        if (pending->hasState)
        {
            if (juce::MessageManager::existsAndIsCurrentThread())
            {
                applyPendingStateLocked();
            }
            else
            {
                // A restore is still on its way to the message thread: it is the state.
                destData = pending->chunk;
                return;
            }
        }
    }

    // The notes are copied under their lock, then written into the tree as "notes".
    const auto notesNow = getNotes();
    presets.getState (destData, {},
                      [&notesNow] (juce::ValueTree& tree) { tree.setProperty ("notes", notesNow, nullptr); });
}

void ViduZuvodari2AudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // Truncated or corrupted chunks are refused before anything is built from them.
    auto tree = calderwyn::readValueTreeSafely (data, (size_t) sizeInBytes);
    // Anything that doesn't read as a rack state leaves the current rack untouched.
    if (! PresetManager::isRackState (tree))
        return;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    // With no message manager, or already on the message thread, the state is applied directly.
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        applyState (tree);
        return;
    }

    // Modules are built on the message thread only: hand the tree over and wait a while
    // for it to be applied, so that a host rendering right after the restore hears it.
    {
        // A later restore that arrives before the message thread runs replaces the earlier parked
        // one.
        std::lock_guard<std::mutex> guard (pending->lock);
        pending->tree = tree;
        pending->chunk = juce::MemoryBlock (data, (size_t) sizeInBytes);
        pending->hasState = true;
    }

    // The event is shared, so the posted call can still signal it after this function has stopped
    // waiting.
    auto done = std::make_shared<juce::WaitableEvent>();
    std::weak_ptr<PendingState> weak = pending;
    const bool posted = juce::MessageManager::callAsync (
        [weak, done]
        {
            if (auto p = weak.lock())
            {
                // Held while the state is applied: the destructor waits for it.
                std::lock_guard<std::mutex> guard (p->lock);
                // After the destructor has cleared alive and owner, the posted call applies
                // nothing.
                if (p->alive && p->owner != nullptr)
                    p->owner->applyPendingStateLocked();
            }
            // The event is signalled in every case, so a waiting caller never waits out the full
            // five seconds for nothing.
            done->signal();
        });

    // The wait lasts at most five seconds. If posting fails, the state stays parked, and
    // getStateInformation() keeps returning its chunk.
    if (posted)
        done->wait (5000);
}

// Clears the parked state before applying it, so a nested getStateInformation() sees nothing
// pending.
void ViduZuvodari2AudioProcessor::applyPendingStateLocked()
{
    if (! pending->hasState || ! pending->alive)
        return;

    auto tree = pending->tree;
    pending->tree = {};
    pending->chunk.reset();
    pending->hasState = false;
    applyState (tree);
}

void ViduZuvodari2AudioProcessor::applyState (const juce::ValueTree& tree)
{
    // All three ignore flags are cleared, so the restored tree sets every part of the rack.
    presets.ignoreInputOutputGate = false;
    presets.ignoreRouting = false;
    presets.ignoreDoubler = false;
    // Before the first block, or while the host keeps the plug-in inactive, nobody hears the
    // change: the restored rack is put in force at once instead of behind the change fade.
    const bool immediate = ! audioRunning.load();
    presets.setStateProper (tree, immediate);
    snapGains = true;
    if (immediate)
    {
        // A slot still waiting for a swap that is not immediate keeps the fade from being snapped
        // to 1.
        bool anyWaiting = false;
        for (auto* slot : rack.slots)
            anyWaiting = anyWaiting || (slot->isSwapPending() && ! slot->isSwapImmediate());
        if (! anyWaiting)
        {
            chainFade.target.store (1.0f);
            snapFade = true;
        }
    }

    // Whitespace-only notes leave the current notes as they are. Each real replacement bumps the
    // count that the notes window watches.
    const auto restoredNotes = parameters.state.state.getProperty ("notes", juce::String()).toString();
    if (restoredNotes.trim().isNotEmpty())
    {
        setNotes (restoredNotes);
        ++notesRestored;
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE calls this to create each plug-in instance.
    return new ViduZuvodari2AudioProcessor();
}

void calderwyn::noteSideChainConnection (juce::AudioProcessor& processor, bool connected) noexcept
{
    // The cast relies on the processor passed in being this class.
    static_cast<ViduZuvodari2AudioProcessor&> (processor).setSideChainConnected (connected);
}
