#pragma once

#include "core/HostBypass.h"
#include "core/MessageThreadHold.h"
#include "dsp/InputOutput.h"
#include "gui/GraphicLoader.h"
#include "gui/Resources.h"
#include "presets/PresetList.h"
#include "presets/PresetManager.h"
#include "rack/GearManager.h"
#include "rack/ParameterManager.h"
#include "rack/SlotRouting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

/** Per-slot mixing done by the processor around each module: solo, volume and routing. */
struct ProcessHelper
{
    bool solo = false;
    float lastVolumeDb = 0.0f;
    ViduZuvodari2::SlotRouting routing = ViduZuvodari2::SlotRouting::stereo;
    int power = 0; // the module's "power", -1 when it declares no slot parameters
    juce::dsp::Gain<float> volume;
};

/** The object the host talks to: top-level parameters, the rack of eight slots and the signal flow around it. */
class ViduZuvodari2AudioProcessor : public juce::AudioProcessor,
                                    public juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int numSlots = 8;
    /** Longest stretch handed to the rack at once; longer host blocks are processed in pieces. */
    static constexpr int maxChunkSize = 4096;

    ViduZuvodari2AudioProcessor();
    ~ViduZuvodari2AudioProcessor() override;

    //==============================================================================
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override { audioRunning = false; }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    /** The host's bypass: the input delayed by the reported latency, crossfaded (HostBypass). */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Calderwyn"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Loads the graphics cache once and hands it to the slots. */
    void loadGraphicCache();
    const GraphicLoader& getGraphicLoader() const noexcept { return graphicLoader; }
    bool isGraphicCacheLoaded() const noexcept { return graphicsLoaded.load(); }
    juce::Typeface::Ptr getInterfaceTypeface() { return interfaceTypeface->get(); }

    //==============================================================================
    // Accessors for the editor and the tool windows.
    ViduZuvodari2::GearManagerContainer& getRack() noexcept { return rack; }
    ZentrivoGUI::ParameterManager& getParameters() noexcept { return parameters; }
    PresetManager& getPresets() noexcept { return presets; }
    ModellingDSP::ZentrivoDSP::LEDMeter& getInputMeter() noexcept { return inputMeter; }
    ModellingDSP::ZentrivoDSP::LEDMeter& getOutputMeter() noexcept { return outputMeter; }
    juce::ValueTree& getSettings() noexcept { return settings; }
    int getTempo() const noexcept { return tempo.load(); }
    const ProcessHelper& getProcessHelper (int slot) const noexcept { return helpers[(size_t) slot]; }

    std::atomic<bool> crossfadeOn { true };

    /** The rack's notes. The notes window writes them on the message thread while the host may
        read them for the state on its own thread: both go through copies under a lock. */
    juce::String getNotes() const
    {
        const std::lock_guard<std::mutex> hold (notesLock);
        return notes;
    }
    void setNotes (const juce::String& text)
    {
        const std::lock_guard<std::mutex> hold (notesLock);
        notes = text;
    }
    /** Counts the restored states that replaced the notes, so an open notes window can show them. */
    int getNotesRestoreCount() const noexcept { return notesRestored.load(); }

    /** Whether the host connected the side-chain input for the coming block. A host that
        leaves it unconnected still hands the plug-in those channels (as silence); the slots
        then key from a copy of the input, as they do when there is no side-chain bus. */
    void setSideChainConnected (bool connected) noexcept { sideChainConnected.store (connected); }

    // Editor view state, kept here so it survives closing and reopening the editor.
    bool wide = false;
    int currentView = 0;
    int rackScroll = 0;

    static const char* getParameterDocument();

    //==============================================================================
    // Preset lists, filled by the scan on the worker pool at start-up.
    /** Lists every rack preset in the factory and user folders; appends only new names. */
    void populatePresets();
    bool arePresetsReady() const noexcept { return presetList.isReady(); }
    void clearPresetsReady() noexcept { presetList.clearReady(); }
    /** Readers wait until arePresetsReady() before using it. */
    PresetList& getPresetList() noexcept { return presetList; }

private:
    mutable std::mutex notesLock;
    juce::String notes;
    std::atomic<int> notesRestored { 0 };
    void process (juce::AudioBuffer<float>& buffer, bool hostBypassed) noexcept;
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int length) noexcept;
    juce::dsp::AudioBlock<float> selectKey (juce::dsp::AudioBlock<float> all, juce::dsp::AudioBlock<float> main,
                                            int numBufferChannels) noexcept;
    void processSlots (juce::dsp::AudioBlock<float> main) noexcept;
    void applyChainFade (juce::dsp::AudioBlock<float> main, bool powerOn) noexcept;
    void updateSlotSnapshot() noexcept;
    void applyState (const juce::ValueTree& tree);
    void applyPendingStateLocked(); // pending->lock held by the caller
    void readTempo() noexcept;
    void readSettings();
    void writeSettings();

    // Construction order matters: the rack is destroyed before the worker pool it refers to.
    std::atomic<bool> running { true };
    juce::ThreadPool workerPool { 1 };
    // Taken at the end of the destructor, let go after every member below is gone.
    MessageThreadHold messageThreadHold;
    ViduZuvodari2::ChainFade chainFade;
    ViduZuvodari2::GearManagerContainer rack { workerPool, chainFade, numSlots, true };
    std::array<ProcessHelper, numSlots> helpers;
    std::atomic<bool> power { true };
    std::atomic<bool> sideChainConnected { true };
    ZentrivoGUI::ParameterManager parameters;
    ModellingDSP::ZentrivoDSP::InputOutputGate inputOutput;
    PresetManager presets;
    PresetList presetList;
    ModellingDSP::ZentrivoDSP::LEDMeter inputMeter, outputMeter;
    ModellingDSP::ZentrivoDSP::LEDMeterBatch meterBatch;
    juce::ValueTree settings { "settings" };
    std::atomic<int> tempo { 120 };
    std::atomic<bool> graphicsLoaded { false };
    GraphicLoader graphicLoader;
    juce::SharedResourcePointer<ZentrivoGUI::Resources::InterfaceTypeface> interfaceTypeface;

    ViduZuvodari2::HostBypass hostBypass;
    juce::AudioBuffer<float> keyBuffer, midSideBuffer;
    int reportedLatency = 0;
    int chunkCapacity = 0; // 0 until prepared

    // Volume targets written by any thread, applied by the audio thread.
    std::atomic<float> inputGainTarget { 1.0f }, outputGainTarget { 1.0f };
    float inputGainApplied = 1.0f, outputGainApplied = 1.0f;
    std::atomic<bool> snapGains { false }; // a restored session starts at its own volumes, no ramp

    // False until the first processed block after a prepare, and after releaseResources: a
    // state restored meanwhile is in force from the first sample, without the change fade.
    std::atomic<bool> audioRunning { false };
    std::atomic<bool> snapFade { false };
    bool fadeSnapPending = false; // audio thread

    // A state restored from a thread other than the message thread is applied there.
    struct PendingState
    {
        std::mutex lock;
        bool alive = true;
        bool hasState = false;
        juce::ValueTree tree;
        juce::MemoryBlock chunk;
        ViduZuvodari2AudioProcessor* owner = nullptr;
    };
    std::shared_ptr<PendingState> pending;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViduZuvodari2AudioProcessor)
};
