#pragma once

#include "render/ParameterMatch.h"
#include "render/UridMap.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace calderwyn::render
{

/** What the host knows about one port of the plug-in. */
struct PortInfo
{
    enum class Type
    {
        audio,
        control,
        cv,
        atom,
        other
    };

    enum class Role
    {
        none,
        mainInput,      ///< audio input that must be connected
        sidechainInput, ///< audio input marked as side-chain, in a side-chain group, or
                        ///< optional and outside the plug-in's main input group
        output,         ///< audio output
        control,        ///< the atom input or output designated lv2:control
        latency,        ///< the control output that reports latency
        freeWheeling,
        enabled,
        sampleRate
    };

    std::uint32_t index = 0;
    std::string symbol, name;
    Type type = Type::other;
    bool isInput = false;
    bool optional = false;
    Role role = Role::none;
    float defaultValue = 0.0f, minimum = 0.0f, maximum = 1.0f;
    bool hasRange = false;
    std::uint32_t minimumSize = 0; ///< atom ports: rsz:minimumSize, 0 when not given
    bool supportsPatch = false;    ///< atom inputs: atom:supports patch:Message
};

/** A patch:writable property of the plug-in. */
struct PropertyInfo
{
    std::string uri, id, label, range;
    std::optional<float> defaultValue, minimum, maximum;
};

/** The settings the host declares to the plug-in when instantiating it. */
struct HostSettings
{
    double sampleRate = 48000.0;
    std::uint32_t minBlock = 1;
    std::uint32_t maxBlock = 512;
    std::uint32_t nominalBlock = 512;
    bool verbose = false;
};

/**
    The offline LV2 host: finds a plug-in through lilv, offers it the features this
    host implements, instantiates it, connects its ports and runs it. The features
    offered are urid:map and urid:unmap, options:options (sample rate, min/max/nominal
    block length, sequence size), buf-size:boundedBlockLength, log:log, worker:schedule
    (run synchronously) and state:loadDefaultState.

    What lilv tells about the plug-in is read in HostDescription.cpp; instantiating,
    running and sending atoms to it is HostRun.cpp; its state is HostState.cpp.
*/
class Host
{
public:
    Host();
    ~Host();

    Host (const Host&) = delete;
    Host& operator= (const Host&) = delete;

    /** Loads the LV2 world and finds the plug-in; throws RenderError when it is missing. */
    void findPlugin (const std::string& uri);

    const std::string& pluginUri() const noexcept { return uri; }
    std::string pluginName() const;

    const std::vector<PortInfo>& ports() const noexcept { return portInfos; }
    const std::vector<PropertyInfo>& properties() const noexcept { return propertyInfos; }

    std::vector<int> portsWithRole (PortInfo::Role role) const;

    /** Features the plug-in requires that this host does not provide. */
    std::vector<std::string> missingFeatures() const;

    /** Text for --list. */
    std::string describe() const;

    /** Everything --set may address, in the order properties then control inputs. */
    std::vector<ParameterTarget> parameterTargets() const;

    /** Instantiates at the given settings; throws RenderError on failure. */
    void instantiate (const HostSettings& settings);

    /** Connects a port to a buffer (nullptr leaves it unconnected). */
    void connect (std::uint32_t portIndex, void* data);

    /** The value buffer of a control port (every control port has one). */
    float& controlValue (std::uint32_t portIndex);

    /** The buffer of an atom port (allocated at instantiation). */
    LV2_Atom_Sequence* atomBuffer (std::uint32_t portIndex);
    std::uint32_t atomCapacity (std::uint32_t portIndex) const;

    /** Resets every atom port for the next run(): inputs to an empty sequence,
        outputs to their full capacity. */
    void prepareAtomPorts();

    /** Adds a patch:Set of `property` (sent at frame 0) to the control input's sequence;
        call after prepareAtomPorts(). Throws RenderError when the value cannot be sent. */
    void appendPatchSet (const PropertyInfo& property, double value);

    /** Adds the host's transport to the control input's sequence at frame 0: a time:Position
        with time:beatsPerMinute `bpm` and time:speed 1. Call after prepareAtomPorts(). */
    void appendTimePosition (double bpm);

    void activate();
    void deactivate();

    /** One run() call, followed by any worker responses. Returns the CPU time
        (this thread) spent inside run(), in seconds. */
    double run (std::uint32_t frames);

    /** The reported latency, or nothing when the plug-in has no latency port. */
    std::optional<float> reportedLatency() const;

    /** Restores the plug-in's default state when it asks for it (state:loadDefaultState). */
    void restoreDefaultStateIfWanted();

    /** Restores a lilv state bundle or file; throws RenderError on failure. */
    void restoreStateFrom (const std::string& path);

    /** Restores raw state-chunk bytes through the plug-in's state interface, as a host
        restores a saved session; throws RenderError on failure. */
    void restoreChunk (const std::vector<std::uint8_t>& chunk);

    /** The plug-in's state chunk bytes, taken through its state interface (the inverse
        of restoreChunk); throws RenderError when it keeps no chunk. */
    std::vector<std::uint8_t> takeChunk();

    /** Saves the plug-in's state as a lilv state bundle in `folder`. */
    void saveStateTo (const std::string& folder);

    LV2_URID map (const char* text) { return urids.map (text); }
    const char* unmap (LV2_URID id) const { return urids.unmap (id); }

private:
    struct Nodes;

    void describePorts();
    void describeProperties();
    bool isSideChainInput (const LilvPort* port, bool optional) const;
    bool startControlSequence();
    void setPortValueFromState (const char* symbol, const void* value, std::uint32_t size, std::uint32_t type);

    static void setPortValueCallback (const char*, void*, const void*, std::uint32_t, std::uint32_t);

    static LV2_Worker_Status scheduleWork (LV2_Worker_Schedule_Handle, std::uint32_t, const void*);
    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle, std::uint32_t, const void*);
    static int logPrintf (LV2_Log_Handle, LV2_URID, const char*, ...);
    static int logVPrintf (LV2_Log_Handle, LV2_URID, const char*, va_list);

    UridMap urids;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::unique_ptr<Nodes> nodes;
    std::string uri;
    std::vector<PortInfo> portInfos;
    std::vector<PropertyInfo> propertyInfos;
    HostSettings settings;
    bool activated = false;

    std::vector<float> controlValues;
    std::vector<std::vector<std::uint64_t>> atomBuffers; // 8-byte aligned, empty for non-atom ports
    LV2_Atom_Forge forge {};
    LV2_Atom_Forge_Frame sequenceFrame {};
    bool forgeReady = false;
    int patchPort = -1;

    // Features
    std::int32_t optMinBlock = 0, optMaxBlock = 0, optNominalBlock = 0, optSequenceSize = 0;
    float optSampleRate = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Log_Log logData {};
    LV2_Worker_Schedule scheduleData {};
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {}, logFeature {}, scheduleFeature {},
        defaultStateFeature {};
    std::vector<const LV2_Feature*> features;

    const LV2_Worker_Interface* worker = nullptr;
    std::deque<std::vector<std::uint8_t>> pendingWork, pendingResponses;
};

} // namespace calderwyn::render
