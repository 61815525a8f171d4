// Running the plug-in: the features offered at instantiation (options, log, worker),
// its port buffers, patch:Set atoms for its parameters, run() and the latency it reports.

#include "render/Host.h"

#include "render/AudioIO.h"
#include "render/HostSupport.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace calderwyn::render
{

namespace
{
    // Default atom buffer size in bytes: the floor for every atom port buffer and for the
    // sequenceSize option.
    constexpr std::uint32_t defaultAtomCapacity = 65536;
} // namespace

// The log type is unmapped to its URI, and errors and warnings are always printed. Other types are
// printed only with verbose set and otherwise return 0. A type that does not unmap becomes an
// empty string, which is treated as a plain note. The return value is that of vfprintf for the
// plug-in's own text and leaves out the prefix.
int Host::logVPrintf (LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args)
{
    auto* self = static_cast<Host*> (handle);
    const char* typeUri = self->urids.unmap (type);
    const std::string t = typeUri != nullptr ? typeUri : "";
    const bool important = t == LV2_LOG__Error || t == LV2_LOG__Warning;

    if (! important && ! self->settings.verbose)
        return 0;

    const char* level = t == LV2_LOG__Error ? "error"
        : t == LV2_LOG__Warning             ? "warning"
        : t == LV2_LOG__Trace               ? "trace"
                                            : "note";
    std::fprintf (stderr, "calderwyn-render: plug-in %s: ", level);
    return std::vfprintf (stderr, format, args);
}

// Variadic entry point of the log feature; it only packs the arguments for logVPrintf.
int Host::logPrintf (LV2_Log_Handle handle, LV2_URID type, const char* format, ...)
{
    va_list args;
    va_start (args, format);
    const auto result = logVPrintf (handle, type, format, args);
    va_end (args);
    return result;
}

// Worker schedule callback. Before the instance and its worker interface are known, the request
// bytes are copied and queued. Afterwards the worker runs synchronously on this thread, with
// respond as its responder.
LV2_Worker_Status Host::scheduleWork (LV2_Worker_Schedule_Handle handle, std::uint32_t size, const void* data)
{
    auto* self = static_cast<Host*> (handle);

    // Work queued here is drained by instantiate once the worker interface is found; if the
    // plug-in offers none, it stays queued.
    if (self->instance == nullptr || self->worker == nullptr)
    {
        // Scheduled during instantiation: done as soon as the worker can be found.
        const auto* bytes = static_cast<const std::uint8_t*> (data);
        self->pendingWork.emplace_back (bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    // Offline, the work is done at once; its responses are delivered after run().
    return self->worker->work (lilv_instance_get_handle (self->instance), respond, self, size, data);
}

// Copies each worker response. They are handed back in arrival order by run(), after the plug-in's
// run, never from inside the work call.
LV2_Worker_Status Host::respond (LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data)
{
    auto* self = static_cast<Host*> (handle);
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    self->pendingResponses.emplace_back (bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
}

// The order matters: check ports, size buffers, fill options and features, instantiate, drain
// early work, connect ports, choose the patch port, and set up the forge. Throws RenderError for
// an unsupported required port or a failed instantiation.
void Host::instantiate (const HostSettings& s)
{
    settings = s;

    // A port of unknown type is accepted only when optional; it is connected to nullptr further
    // down.
    for (const auto& p : portInfos)
        if (p.type == PortInfo::Type::other && ! p.optional)
            throw RenderError ("port '" + p.symbol + "' of <" + uri + "> has a type this host does not support");

    // Buffers every port gets whatever the caller connects.
    controlValues.assign (portInfos.size(), 0.0f);
    // Atom buffers are held in 8-byte elements, which keeps them 64-bit aligned; atomCapacity
    // multiplies the element count back to bytes.
    atomBuffers.assign (portInfos.size(), {});
    std::uint32_t sequenceSize = defaultAtomCapacity;

    for (const auto& p : portInfos)
    {
        if (p.type == PortInfo::Type::control)
            controlValues[p.index] = p.defaultValue;

        if (p.type == PortInfo::Type::atom)
        {
            // Rounds the larger of the port's minimum and the default up to a multiple of 8. For
            // example, a minimum of 70001 becomes 70008 bytes, or 8751 elements.
            const auto capacity = (std::max (p.minimumSize, defaultAtomCapacity) + 7u) & ~7u;
            atomBuffers[p.index].assign (capacity / 8, 0);
            // The largest atom capacity, never below 65536, is what the sequenceSize option
            // announces.
            sequenceSize = std::max (sequenceSize, capacity);
        }

        // Comes after the default is applied, so a sample-rate port holds the real rate rather
        // than its default.
        if (p.role == PortInfo::Role::sampleRate)
            controlValues[p.index] = (float) settings.sampleRate;
    }

    // Options
    optSampleRate = (float) settings.sampleRate;
    optMinBlock = (std::int32_t) settings.minBlock;
    optMaxBlock = (std::int32_t) settings.maxBlock;
    optNominalBlock = (std::int32_t) settings.nominalBlock;
    optSequenceSize = (std::int32_t) sequenceSize;

    const auto atomInt = map (LV2_ATOM__Int);
    const auto atomFloat = map (LV2_ATOM__Float);
    // The all-zero entry at the end terminates the options array.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), atomFloat, &optSampleRate },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (std::int32_t), atomInt, &optMinBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (std::int32_t), atomInt, &optMaxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (std::int32_t), atomInt,
          &optNominalBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__sequenceSize), sizeof (std::int32_t), atomInt, &optSequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    logData.handle = this;
    logData.printf = logPrintf;
    logData.vprintf = logVPrintf;
    scheduleData.handle = this;
    scheduleData.schedule_work = scheduleWork;

    // Each feature points at Host members; boundedBlockLength and loadDefaultState carry no data,
    // and the array ends with nullptr.
    mapFeature = { LV2_URID__map, urids.mapFeature() };
    unmapFeature = { LV2_URID__unmap, urids.unmapFeature() };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    logFeature = { LV2_LOG__log, &logData };
    scheduleFeature = { LV2_WORKER__schedule, &scheduleData };
    defaultStateFeature = { LV2_STATE__loadDefaultState, nullptr };
    features = { &mapFeature, &unmapFeature,    &optionsFeature,      &boundedFeature,
                 &logFeature, &scheduleFeature, &defaultStateFeature, nullptr };

    // Any work the plug-in schedules inside this call still finds instance null, so scheduleWork
    // queues it.
    instance = lilv_plugin_instantiate (plugin, settings.sampleRate, features.data());

    if (instance == nullptr)
        throw RenderError ("the plug-in <" + uri + "> failed to instantiate at " + formatNumber (settings.sampleRate)
                           + " Hz with a maximum block length of " + std::to_string (settings.maxBlock));

    // Null when the plug-in has no worker interface, which also turns off response delivery in
    // run().
    worker =
        static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface));

    // Early work runs now; its responses wait in pendingResponses until the first run().
    while (! pendingWork.empty() && worker != nullptr)
    {
        auto work = std::move (pendingWork.front());
        pendingWork.pop_front();
        worker->work (lilv_instance_get_handle (instance), respond, this, (std::uint32_t) work.size(), work.data());
    }

    // Every port gets a connection, so none is left dangling; callers can replace one through
    // connect(), for example with audio buffers.
    for (const auto& p : portInfos)
    {
        if (p.type == PortInfo::Type::control)
            lilv_instance_connect_port (instance, p.index, &controlValues[p.index]);
        else if (p.type == PortInfo::Type::atom)
            lilv_instance_connect_port (instance, p.index, atomBuffers[p.index].data());
        else
            lilv_instance_connect_port (instance, p.index, nullptr);
    }

    // patch:Set goes to the atom input designated as the control port, or failing that
    // the first atom input that takes patch messages.
    patchPort = -1;

    // This loop does not stop, so if several inputs have the control role, the last one wins.
    for (const auto& p : portInfos)
        if (p.type == PortInfo::Type::atom && p.isInput && p.role == PortInfo::Role::control)
            patchPort = (int) p.index;

    // The patchPort < 0 test keeps the first patch-capable input found.
    if (patchPort < 0)
        for (const auto& p : portInfos)
            if (p.type == PortInfo::Type::atom && p.isInput && p.supportsPatch && patchPort < 0)
                patchPort = (int) p.index;

    // Only the URID map is set here; the buffer is attached lazily in startControlSequence.
    lv2_atom_forge_init (&forge, urids.mapFeature());
}

// Replaces the connection made in instantiate for one port.
void Host::connect (std::uint32_t portIndex, void* data)
{
    lilv_instance_connect_port (instance, portIndex, data);
}

// at() throws std::out_of_range for an index past the port list. The reference is the same float
// the plug-in was connected to.
float& Host::controlValue (std::uint32_t portIndex)
{
    return controlValues.at (portIndex);
}

LV2_Atom_Sequence* Host::atomBuffer (std::uint32_t portIndex)
{
    return reinterpret_cast<LV2_Atom_Sequence*> (atomBuffers.at (portIndex).data());
}

std::uint32_t Host::atomCapacity (std::uint32_t portIndex) const
{
    return (std::uint32_t) (atomBuffers.at (portIndex).size() * 8);
}

// Resets every atom port before a block. Inputs become empty sequences and outputs become Chunks
// offering their whole space. Clearing forgeReady makes the next append start a fresh sequence at
// the buffer start.
void Host::prepareAtomPorts()
{
    const auto sequenceType = map (LV2_ATOM__Sequence);
    const auto chunkType = map (LV2_ATOM__Chunk);

    for (const auto& p : portInfos)
    {
        if (p.type != PortInfo::Type::atom)
            continue;

        auto* seq = atomBuffer (p.index);

        if (p.isInput)
        {
            // An empty sequence's size covers only the body header; unit 0 means event times are
            // in frames.
            seq->atom.size = sizeof (LV2_Atom_Sequence_Body);
            seq->atom.type = sequenceType;
            seq->body.unit = 0;
            seq->body.pad = 0;
        }
        else
        {
            // An output is handed over with its whole capacity for the plug-in to fill.
            seq->atom.size = atomCapacity (p.index) - (std::uint32_t) sizeof (LV2_Atom);
            seq->atom.type = chunkType;
        }
    }

    forgeReady = false;
}

// Appends one patch:Set at frame 0 to the control sequence, carrying the property's URID and a
// value typed by its range. Errors about a value use exit code 2.
void Host::appendPatchSet (const PropertyInfo& property, double value)
{
    if (patchPort < 0)
        throw RenderError ("the plug-in has no atom control input, so parameter " + property.id + " cannot be sent");

    startControlSequence();

    // A property with no declared range is sent as a Float.
    const auto range = property.range.empty() ? std::string (LV2_ATOM__Float) : property.range;
    LV2_Atom_Forge_Frame objectFrame;
    // Forge writes return 0 once the buffer is full; the ok chain skips every later write after
    // the first failure.
    bool ok = lv2_atom_forge_frame_time (&forge, 0) != 0;
    ok = ok && lv2_atom_forge_object (&forge, &objectFrame, 0, map (LV2_PATCH__Set)) != 0;
    ok = ok && lv2_atom_forge_key (&forge, map (LV2_PATCH__property)) != 0;
    ok = ok && lv2_atom_forge_urid (&forge, map (property.uri.c_str())) != 0;
    ok = ok && lv2_atom_forge_key (&forge, map (LV2_PATCH__value)) != 0;

    if (range == LV2_ATOM__Float)
    {
        ok = ok && lv2_atom_forge_float (&forge, (float) value) != 0;
    }
    else if (range == LV2_ATOM__Double)
    {
        ok = ok && lv2_atom_forge_double (&forge, value) != 0;
    }
    else if (range == LV2_ATOM__Int || range == LV2_ATOM__Long)
    {
        // The value must be whole and within 9.0e15, below 2^53, so the double holds it exactly.
        // Int also caps it at 2147483647 in magnitude. For example, 3.5 is refused, and so is
        // -2147483648.
        if (value != std::floor (value) || std::fabs (value) > 9.0e15
            || (range == LV2_ATOM__Int && std::fabs (value) > 2147483647.0))
            throw RenderError ("parameter " + property.id + " takes a whole number, not " + formatNumber (value), 2);

        ok = ok
            && (range == LV2_ATOM__Int ? lv2_atom_forge_int (&forge, (std::int32_t) value)
                                       : lv2_atom_forge_long (&forge, (std::int64_t) value))
                != 0;
    }
    else if (range == LV2_ATOM__Bool)
    {
        // Any nonzero number sends true.
        ok = ok && lv2_atom_forge_bool (&forge, value != 0.0) != 0;
    }
    else
    {
        // Any other range, such as a string or URI type, cannot come from a number.
        throw RenderError ("parameter " + property.id + " takes a value of type " + shortType (range)
                               + "; --set sends numbers only",
                           2);
    }

    if (! ok)
        throw RenderError ("too many --set values for the plug-in's control input buffer");

    // Closes the object; the forge has already grown the open sequence's size with each write, so
    // no pop of the sequence is needed.
    lv2_atom_forge_pop (&forge, &objectFrame);
}

// Returns false when there is no patch port. The first call after prepareAtomPorts aims the forge
// at that port's buffer and writes a new sequence header over the empty one. Later calls keep
// appending to the same sequence.
bool Host::startControlSequence()
{
    if (patchPort < 0)
        return false;

    if (! forgeReady)
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (atomBuffer ((std::uint32_t) patchPort)),
                                   atomCapacity ((std::uint32_t) patchPort));
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
        forgeReady = true;
    }
    return true;
}

// Sends a time:Position at frame 0 with the given tempo and speed 1, so the plug-in sees a rolling
// transport.
void Host::appendTimePosition (double bpm)
{
    if (! startControlSequence())
        throw RenderError ("the plug-in has no atom control input, so --tempo cannot be sent");

    LV2_Atom_Forge_Frame objectFrame;
    bool ok = lv2_atom_forge_frame_time (&forge, 0) != 0;
    ok = ok && lv2_atom_forge_object (&forge, &objectFrame, 0, map (LV2_TIME__Position)) != 0;
    ok = ok && lv2_atom_forge_key (&forge, map (LV2_TIME__beatsPerMinute)) != 0;
    ok = ok && lv2_atom_forge_float (&forge, (float) bpm) != 0;
    ok = ok && lv2_atom_forge_key (&forge, map (LV2_TIME__speed)) != 0;
    ok = ok && lv2_atom_forge_float (&forge, 1.0f) != 0;

    if (! ok)
        throw RenderError ("the transport does not fit the plug-in's control input buffer");

    lv2_atom_forge_pop (&forge, &objectFrame);
}

// The flag lets deactivate call through only while active, so repeated calls are harmless.
void Host::activate()
{
    lilv_instance_activate (instance);
    activated = true;
}

void Host::deactivate()
{
    if (activated)
        lilv_instance_deactivate (instance);

    activated = false;
}

// Times only the plug-in's run with this thread's CPU clock, so worker responses and end_run are
// not counted. Returns seconds. For example, 1 s + 900000000 ns before and 2 s + 100000000 ns
// after give 1 - 0.8 = 0.2.
double Host::run (std::uint32_t frames)
{
    timespec before {}, after {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &before);
    lilv_instance_run (instance, frames);
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &after);

    if (worker != nullptr)
    {
        auto* handle = lilv_instance_get_handle (instance);

        while (! pendingResponses.empty())
        {
            auto response = std::move (pendingResponses.front());
            pendingResponses.pop_front();

            // Without a work_response callback, queued responses are dropped.
            if (worker->work_response != nullptr)
                worker->work_response (handle, (std::uint32_t) response.size(), response.data());
        }

        if (worker->end_run != nullptr)
            worker->end_run (handle);
    }

    return (double) (after.tv_sec - before.tv_sec) + 1.0e-9 * (double) (after.tv_nsec - before.tv_nsec);
}

// The value is the first latency-role port's control value, which the plug-in writes during run;
// nullopt when no port has that role.
std::optional<float> Host::reportedLatency() const
{
    for (const auto& p : portInfos)
        if (p.role == PortInfo::Role::latency)
            return controlValues[p.index];

    return std::nullopt;
}

} // namespace calderwyn::render
