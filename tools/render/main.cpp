// calderwyn-render: the project's offline LV2 host. Renders audio files through an LV2
// plug-in, restores and saves its state, and measures it. Run with --help for usage.

#include "render/AudioIO.h"
#include "render/BlockSizes.h"
#include "render/ChannelMap.h"
#include "render/Host.h"
#include "render/Options.h"
#include "render/RackState.h"
#include "render/RenderSpan.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace calderwyn::render;

namespace
{
// Only the signal handler sets this; runBlock checks it before every block, so an interrupt takes
// effect at the next block boundary.
volatile std::sig_atomic_t interrupted = 0;

void onSignal (int)
{
    interrupted = 1;
}

// 256 MiB, the largest preset file read whole into memory.
constexpr std::uint64_t maxPresetBytes = 256u << 20;
constexpr double maxUsableLatencyFrames = 16777216.0; // 2^24, several minutes at any rate

/** A set of channel buffers, each as long as the longest block. */
struct ChannelBuffers
{
    // pointers mirrors data one to one in the float** form the sources' read() takes; data is
    // never resized afterwards, so the pointers stay valid.
    ChannelBuffers (std::size_t channels, std::uint32_t frames)
        : data (channels, std::vector<float> (frames, 0.0f))
    {
        for (auto& d : data)
            pointers.push_back (d.data());
    }

    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// Checks that the folder which will receive path exists and is writable, so a bad output target
// fails before the plug-in is loaded rather than after the render.
void checkOutputFolder (const std::string& path, const std::string& what)
{
    const auto folder = folderOf (path);
    struct stat st
    {
    };

    // Exit code 2 marks faults in what the user asked for, the same code main uses for
    // command-line errors.
    if (::stat (folder.c_str(), &st) != 0 || ! S_ISDIR (st.st_mode))
        throw RenderError ("the folder " + folder + " for the " + what + " " + path + " does not exist", 2);

    if (::access (folder.c_str(), W_OK) != 0)
        throw RenderError ("the folder " + folder + " for the " + what + " " + path + " is not writable", 2);
}

void checkSampleRate (double rate, const std::string& what)
{
    // Written as a negated range test so a NaN rate fails as well.
    if (! (rate >= minSampleRate && rate <= maxSampleRate))
        throw RenderError ("the " + what + " has a sample rate of " + std::to_string ((long long) rate)
                               + " Hz; this host renders at 8000 to 768000 Hz",
                           2);
}

std::string plural (std::size_t n, const char* word)
{
    // plural (1, "audio output") gives "1 audio output", plural (2, "audio output") gives "2 audio
    // outputs".
    return std::to_string (n) + " " + word + (n == 1 ? "" : "s");
}

/** What the user handed over, checked before a plug-in is loaded. */
struct Request
{
    std::unique_ptr<AudioSource> input; ///< when synthesising, made once the plug-in's inputs are known
    std::unique_ptr<FileSource> sidechain;
    double rate = 0.0;
    std::uint64_t inputFrames = 0;
    std::optional<std::vector<std::uint8_t>> chunk; ///< the preset or rack to restore
};

/** Which plug-in port each channel of the input, side-chain and output belongs to. */
struct Routing
{
    std::vector<int> mainPorts, sidechainPorts, outputPorts;
    std::vector<int> mainMap, sidechainMap; ///< for each port, the channel it takes (-1: silence)
    int outChannels = 0;
};

/** The instantiated plug-in's block sizes and its audio and CV port buffers. */
struct Blocks
{
    BlockSequence sizes;
    std::uint32_t maxBlock = 0;
    std::vector<std::vector<float>> portBuffers; ///< by port index; empty for ports left unconnected
};

/** The patch:Set values sent with the first run(). */
using PropertySets = std::vector<std::pair<const PropertyInfo*, double>>;

/** Where the results go; none appears under its final name until the end. */
struct Outputs
{
    std::unique_ptr<WavWriter> writer;
    std::unique_ptr<PendingFolder> stateFolder;
    std::unique_ptr<PendingFile> presetFile;
};

/** What the render loop measured, for the reports. */
struct RenderTotals
{
    double latencyAtStart = 0.0;
    double cpuSeconds = 0.0;
    std::uint64_t timedFrames = 0, timedBlocks = 0;
};

// Order matters: the input comes first because its rate is the rate the side-chain must match; a
// preset and then --rack both fill chunk, so when both are given the rack's chunk is the one kept.
Request checkRequest (const Options& o)
{
    Request request;
    request.rate = o.synthRate;

    if (o.synthesises())
    {
        // A synthesised input takes its length from seconds and rate: 2.5 s at 48000 Hz gives
        // 120000 frames.
        request.inputFrames = (std::uint64_t) std::llround (o.synthSeconds * request.rate);
    }
    else
    {
        request.input = std::make_unique<FileSource> (o.inputPath, "input");
        request.rate = request.input->sampleRate();
        request.inputFrames = request.input->frames();
        checkSampleRate (request.rate, "input " + o.inputPath);
    }

    if (! o.sidechainPath.empty())
    {
        request.sidechain = std::make_unique<FileSource> (o.sidechainPath, "side-chain");

        if (request.sidechain->sampleRate() != request.rate)
            throw RenderError ("the side-chain " + o.sidechainPath + " runs at "
                                   + std::to_string ((long long) request.sidechain->sampleRate())
                                   + " Hz but the input at " + std::to_string ((long long) request.rate) + " Hz",
                               2);
    }

    if (! o.presetPath.empty())
        request.chunk = readWholeFile (o.presetPath, "preset", maxPresetBytes);

    if (o.useRack)
    {
        std::string rackError;
        const auto rack = buildRackState (o.rackSlots, rackError);

        // An empty string is buildRackState's failure signal; its reason is passed on with exit
        // code 2.
        if (rack.empty())
            throw RenderError ("--rack: " + rackError, 2);

        request.chunk = std::vector<std::uint8_t> (rack.begin(), rack.end());
    }

    if (! o.stateIn.empty())
    {
        struct stat st
        {
        };

        // Only existence is checked here; what the state holds is read in restoreState.
        if (::stat (o.stateIn.c_str(), &st) != 0)
            throw RenderError ("the state " + o.stateIn + " does not exist", 2);
    }

    if (! o.outputPath.empty())
        checkOutputFolder (resolveOutputFile (o.outputPath), "output");

    if (! o.stateOut.empty())
    {
        // Trailing slashes are trimmed (a lone "/" is kept), so "out/" is checked the same way as
        // "out".
        auto folder = o.stateOut;

        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();

        checkOutputFolder (folder, "state");
    }

    if (! o.presetOut.empty())
        checkOutputFolder (resolveOutputFile (o.presetOut), "preset");

    return request;
}

void openPlugin (Host& host, const Options& o)
{
    // findPlugin must run first; missingFeatures lists the features the found plug-in requires
    // that this host lacks, and any such feature stops the render.
    host.findPlugin (o.pluginUri);

    if (const auto missing = host.missingFeatures(); ! missing.empty())
    {
        std::string names;

        for (const auto& m : missing)
            names += (names.empty() ? "<" : ", <") + m + ">";

        throw RenderError ("the plug-in <" + o.pluginUri + "> requires the feature" + (missing.size() > 1 ? "s " : " ")
                           + names + ", which this host does not provide");
    }
}

/** Maps the input and side-chain channels to the plug-in's inputs and checks the
    output channels; a synthesised input gets its channels here. */
Routing routeChannels (const Host& host, const Options& o, Request& request)
{
    Routing routing;
    routing.mainPorts = host.portsWithRole (PortInfo::Role::mainInput);
    routing.sidechainPorts = host.portsWithRole (PortInfo::Role::sidechainInput);
    routing.outputPorts = host.portsWithRole (PortInfo::Role::output);

    // A synthesised input is made only now because, when no channel count is given, it gets one
    // channel per main input port.
    if (o.synthesises())
        request.input =
            std::make_unique<NoiseSource> (o.synthChannels >= 0 ? o.synthChannels : (int) routing.mainPorts.size(),
                                           request.rate, request.inputFrames, o.seed);

    std::string error;
    // Every main port starts as silence (-1); an input with no channels leaves them all silent and
    // skips the port check below.
    routing.mainMap.assign (routing.mainPorts.size(), -1);

    if (request.input->channels() > 0)
    {
        if (routing.mainPorts.empty())
            throw RenderError ("the plug-in <" + o.pluginUri + "> has no main audio inputs to feed the input to", 2);

        routing.mainMap =
            mapChannels (request.input->channels(), (int) routing.mainPorts.size(), o.monoToStereo, error);

        if (routing.mainMap.empty())
            throw RenderError ("input: " + error, 2);
    }

    if (request.sidechain != nullptr)
    {
        if (routing.sidechainPorts.empty())
            throw RenderError ("the plug-in <" + o.pluginUri + "> has no side-chain inputs for " + o.sidechainPath, 2);

        // The side-chain is always mapped with the mono-to-stereo flag set, unlike the main input,
        // which follows --mono-to-stereo.
        routing.sidechainMap =
            mapChannels (request.sidechain->channels(), (int) routing.sidechainPorts.size(), true, error);

        if (routing.sidechainMap.empty())
            throw RenderError ("side-chain: " + error, 2);
    }

    const auto& outputPorts = routing.outputPorts;
    // An --out-channels value of 0 or less takes every output port; the limit below is only
    // enforced when an output file is written.
    routing.outChannels = o.outChannels > 0 ? o.outChannels : (int) outputPorts.size();

    if (! o.outputPath.empty())
    {
        if (outputPorts.empty())
            throw RenderError ("the plug-in <" + o.pluginUri + "> has no audio outputs to write to " + o.outputPath, 2);

        if (routing.outChannels > (int) outputPorts.size())
            throw RenderError ("--out-channels " + std::to_string (routing.outChannels)
                                   + " asks for more channels than the plug-in's "
                                   + plural (outputPorts.size(), "audio output"),
                               2);
    }

    return routing;
}

/** Instantiates the plug-in for the block sizes asked for and connects its audio and
    CV ports. */
Blocks startPlugin (Host& host, const Options& o, const Request& request)
{
    // The declared maximum depends on the input length, so it is computed before instantiate and
    // used for every buffer.
    auto sizes = o.varyBlocks ? BlockSequence::varying (o.blockMax, o.seed) : BlockSequence::fixed (o.blockSize);
    const auto maxBlock = sizes.declaredMaximum (request.inputFrames);

    HostSettings settings;
    settings.sampleRate = request.rate;
    // Blocks can be as short as 1 frame, because the pre-roll remainder, tempo changes and the end
    // of the feed all cut blocks short.
    settings.minBlock = 1;
    settings.maxBlock = maxBlock;
    settings.nominalBlock = maxBlock;
    settings.verbose = o.verbose;
    host.instantiate (settings);

    if (o.verbose)
        std::fprintf (
            stderr, "calderwyn-render: %s at %g Hz, %llu frames; blocks %s, declared maximum %u\n", o.pluginUri.c_str(),
            request.rate, (unsigned long long) request.inputFrames,
            o.varyBlocks ? ("varying 1 .. " + std::to_string (o.blockMax) + ", seed " + std::to_string (o.seed)).c_str()
                         : ("of " + std::to_string (o.blockSize)).c_str(),
            maxBlock);

    const auto& ports = host.ports();
    // portBuffers is indexed by port index, so it has one entry per port, left empty for non-audio
    // ports and unconnected ones.
    Blocks blocks { std::move (sizes), maxBlock, std::vector<std::vector<float>> (ports.size()) };

    for (const auto& p : ports)
    {
        if (p.type != PortInfo::Type::audio && p.type != PortInfo::Type::cv)
            continue;

        // Only an optional side-chain input with no side-chain file is left connected to nullptr;
        // every other audio or CV port gets a zeroed buffer.
        const bool leaveOpen = p.role == PortInfo::Role::sidechainInput && request.sidechain == nullptr && p.optional;

        if (leaveOpen)
        {
            host.connect (p.index, nullptr);
            continue;
        }

        // Buffers are sized once to maxBlock and never resized, so the pointers given to connect
        // stay valid for the whole render.
        blocks.portBuffers[p.index].assign (maxBlock, 0.0f);
        host.connect (p.index, blocks.portBuffers[p.index].data());
    }

    if (o.freewheel)
    {
        const auto fw = host.portsWithRole (PortInfo::Role::freeWheeling);

        if (fw.empty())
            std::fprintf (
                stderr, "calderwyn-render: note: the plug-in has no free-wheeling port; --freewheel changes nothing\n");

        // Every free-wheeling port is set to 1 before the first run.
        for (const auto i : fw)
            host.controlValue ((std::uint32_t) i) = 1.0f;
    }

    return blocks;
}

/** State, in the order a host restores a session: defaults, saved state, preset. */
void restoreState (Host& host, const Options& o, const Request& request)
{
    host.restoreDefaultStateIfWanted();

    if (! o.stateIn.empty())
        host.restoreStateFrom (o.stateIn);

    // The chunk is restored last, after the defaults and the saved state.
    if (request.chunk)
        host.restoreChunk (*request.chunk);
}

/** Sets the control inputs --set names at once; returns the parameters to send as patch:Set. */
PropertySets applySets (Host& host, const Options& o)
{
    const auto& ports = host.ports();
    const auto targets = host.parameterTargets();
    PropertySets propertySets;

    for (const auto& set : o.sets)
    {
        const auto match = findParameter (targets, set.name);

        if (match.index < 0)
            throw RenderError ("--set " + set.name + ": " + match.error, 2);

        const auto& target = targets[(std::size_t) match.index];

        // Properties are not set here; they are collected and sent as patch:Set with the first
        // run().
        if (target.kind == ParameterTarget::Kind::property)
        {
            for (const auto& p : host.properties())
                if (p.uri == target.uri)
                    propertySets.emplace_back (&p, set.value);
        }
        else
        {
            for (const auto& p : ports)
            {
                // Every matching control input port is set directly; a value outside its range
                // draws a warning but is still applied.
                if (p.type == PortInfo::Type::control && p.isInput && p.symbol == target.id)
                {
                    if (p.hasRange && (set.value < p.minimum || set.value > p.maximum))
                        std::fprintf (stderr, "calderwyn-render: warning: %s=%g is outside the port's range %g .. %g\n",
                                      p.symbol.c_str(), set.value, (double) p.minimum, (double) p.maximum);

                    host.controlValue (p.index) = (float) set.value;
                }
            }
        }
    }

    // Property sets need a way in: a port with the control role or, failing that, an atom input
    // that supports patch; without either the render stops.
    if (! propertySets.empty() && host.portsWithRole (PortInfo::Role::control).empty())
    {
        bool anyPatchInput = false;

        for (const auto& p : ports)
            anyPatchInput = anyPatchInput || (p.type == PortInfo::Type::atom && p.isInput && p.supportsPatch);

        if (! anyPatchInput)
            throw RenderError ("the plug-in has no atom control input to receive parameter changes", 2);
    }

    return propertySets;
}

// Each output is created only when asked for, after every check on the request and the plug-in has
// passed.
Outputs openOutputs (const Options& o, const Request& request, const Routing& routing)
{
    Outputs outputs;

    if (! o.outputPath.empty())
        outputs.writer =
            std::make_unique<WavWriter> (o.outputPath, routing.outChannels, request.rate, request.inputFrames);

    if (! o.stateOut.empty())
        outputs.stateFolder = std::make_unique<PendingFolder> (o.stateOut);

    if (! o.presetOut.empty())
        outputs.presetFile = std::make_unique<PendingFile> (o.presetOut);

    return outputs;
}

/** Runs the pre-roll and the input through the plug-in, writing what the output keeps. */
RenderTotals renderLoop (Host& host, const Options& o, Request& request, const Routing& routing, Blocks& blocks,
                         const PropertySets& propertySets, WavWriter* writer)
{
    // Handlers are installed only when rendering begins; an interrupt during setup is not caught
    // by them.
    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);

    auto& input = request.input;
    auto& sidechain = request.sidechain;
    const auto& mainPorts = routing.mainPorts;
    const auto& sidechainPorts = routing.sidechainPorts;
    const auto& outputPorts = routing.outputPorts;
    const auto& mainMap = routing.mainMap;
    const auto& sidechainMap = routing.sidechainMap;
    auto& portBuffers = blocks.portBuffers;
    const auto maxBlock = blocks.maxBlock;

    // The file channel buffers are as long as the longest block; every block reads at most
    // maxBlock frames into them.
    ChannelBuffers fileChannels ((std::size_t) input->channels(), maxBlock);
    ChannelBuffers sidechainChannels (sidechain != nullptr ? (std::size_t) sidechain->channels() : 0, maxBlock);
    std::vector<const float*> outputPointers;

    // Only the first outChannels output ports are written, in port order.
    for (int c = 0; c < routing.outChannels && c < (int) outputPorts.size(); ++c)
        outputPointers.push_back (portBuffers[(std::size_t) outputPorts[(std::size_t) c]].data());

    RenderSpan span (request.inputFrames);
    bool firstRun = true;
    double tempo = o.tempo; // the host tempo of the next block; 0: no transport sent
    bool latencyChangeReported = false;
    RenderTotals totals;

    // Copies the first n frames of each mapped channel into its port buffer, or zeros when silent
    // or when the port has no channel; side-chain ports with empty buffers are unconnected and
    // skipped.
    const auto feedInputs = [&] (std::uint32_t n, bool silent)
    {
        for (std::size_t k = 0; k < mainPorts.size(); ++k)
        {
            auto* dst = portBuffers[(std::size_t) mainPorts[k]].data();
            const auto from = mainMap[k];

            if (silent || from < 0)
                std::fill (dst, dst + n, 0.0f);
            else
                std::copy (fileChannels.data[(std::size_t) from].begin(),
                           fileChannels.data[(std::size_t) from].begin() + n, dst);
        }

        for (std::size_t k = 0; k < sidechainPorts.size(); ++k)
        {
            auto& buffer = portBuffers[(std::size_t) sidechainPorts[k]];

            if (buffer.empty())
                continue; // left unconnected

            const auto from = sidechain != nullptr ? sidechainMap[k] : -1;

            if (silent || from < 0)
                std::fill (buffer.begin(), buffer.begin() + n, 0.0f);
            else
                std::copy (sidechainChannels.data[(std::size_t) from].begin(),
                           sidechainChannels.data[(std::size_t) from].begin() + n, buffer.begin());
        }
    };

    // Runs one block: it checks for an interrupt, prepares the atom ports, adds the patch:Set
    // messages on the first run and a time position whenever a tempo is set, then runs the plug-in
    // and tracks CPU time and latency.
    const auto runBlock = [&] (std::uint32_t n, bool timed)
    {
        if (interrupted)
            throw RenderError ("interrupted; nothing was written", 130);

        host.prepareAtomPorts();

        if (firstRun)
            for (const auto& [property, value] : propertySets)
                host.appendPatchSet (*property, value);

        if (tempo > 0.0)
            host.appendTimePosition (tempo);

        // Only timed blocks add to the totals, so pre-roll and the empty-input frame stay out of
        // --bench.
        const auto cpu = host.run (n);

        if (timed)
        {
            totals.cpuSeconds += cpu;
            totals.timedFrames += n;
            ++totals.timedBlocks;
        }

        // A plug-in without a latency port counts as latency 0.
        const auto latency = (double) host.reportedLatency().value_or (0.0f);

        // The first run is the first pre-roll block when there is a pre-roll, so --align uses the
        // latency reported then.
        if (firstRun)
        {
            totals.latencyAtStart = latency;

            if (o.align)
            {
                // Example: a reported 64.4 frames rounds to 64; NaN, negative values and values
                // above 2^24 are rejected.
                if (! std::isfinite (latency) || latency < 0.0 || latency > maxUsableLatencyFrames)
                    throw RenderError ("the plug-in reports a latency of " + std::to_string (latency)
                                       + " frames, which --align cannot compensate");

                span.setLatency ((std::uint64_t) std::llround (latency));
            }
        }
        else if (latency != totals.latencyAtStart && ! latencyChangeReported)
        {
            std::fprintf (
                stderr,
                "calderwyn-render: warning: the reported latency changed from %g to %g frames during the render%s\n",
                totals.latencyAtStart, latency, o.align ? "; --align used the first value" : "");
            latencyChangeReported = true;
        }

        firstRun = false;
    };

    host.activate();

    // Pre-roll blocks feed silence and are neither timed nor written; span positions start at 0
    // only after them.
    for (std::uint64_t done = 0; done < o.preroll;)
    {
        const auto n = (std::uint32_t) std::min<std::uint64_t> (maxBlock, o.preroll - done);
        feedInputs (n, true);
        runBlock (n, false);
        done += n;
    }

    std::size_t nextTempoChange = 0;
    // The loop feeds inputFrames plus the latency tail, so with --align the output still reaches
    // inputFrames frames.
    for (std::uint64_t fed = 0; fed < span.framesToFeed();)
    {
        // Every tempo change at or before fed takes effect now; with changes at frames 0 and 1000
        // and fed 0, the first applies and the block is cut to end at 1000.
        while (nextTempoChange < o.tempoChanges.size() && o.tempoChanges[nextTempoChange].frame <= fed)
            tempo = o.tempoChanges[nextTempoChange++].bpm;

        // A block ends where the next tempo change begins.
        auto limit = span.framesToFeed() - fed;
        if (nextTempoChange < o.tempoChanges.size())
            limit = std::min<std::uint64_t> (limit, o.tempoChanges[nextTempoChange].frame - fed);
        // Example: a next size of 512, maxBlock 1024 and limit 300 give a block of 300 frames.
        const auto n = (std::uint32_t) std::min<std::uint64_t> (std::min (blocks.sizes.next(), maxBlock), limit);

        input->read (fileChannels.pointers.data(), n);

        if (sidechain != nullptr)
            sidechain->read (sidechainChannels.pointers.data(), n);

        feedInputs (n, false);
        runBlock (n, true);

        if (writer != nullptr)
        {
            // Only frames inside the kept span are written: with latency 100 the first 100 output
            // frames are dropped, and the tail fills the end.
            const auto kept = span.kept (fed, n);
            writer->write (outputPointers.data(), kept.offset, kept.count);
        }

        fed += n;
    }

    // firstRun is still true only when no block ran at all: no pre-roll and no frames to feed.
    if (firstRun)
    {
        // An empty input: one silent frame delivers the parameters and reports latency.
        feedInputs (1, true);
        runBlock (1, false);
    }

    return totals;
}

void writePreset (const std::vector<std::uint8_t>& bytes, PendingFile& presetFile, const std::string& path)
{
    // The descriptor is taken out of presetFile, so this function closes it on every path; partial
    // writes resume where they stopped.
    const int fd = presetFile.releaseDescriptor();
    std::size_t done = 0;

    while (done < bytes.size())
    {
        const auto n = ::write (fd, bytes.data() + done, bytes.size() - done);

        if (n <= 0)
        {
            ::close (fd);
            // The descriptor is closed before throwing, since nothing else holds it any more.
            throw RenderError ("writing the preset " + path + " failed");
        }

        done += (std::size_t) n;
    }

    if (::close (fd) != 0)
        throw RenderError ("writing the preset " + path + " failed");
}

/** Takes the state and preset from the plug-in, then puts every result under its final name. */
void writeResults (Host& host, const Options& o, Outputs& outputs)
{
    // State and preset are taken while the plug-in is still active, before deactivate.
    if (outputs.stateFolder != nullptr)
        host.saveStateTo (outputs.stateFolder->temporaryPath());

    if (outputs.presetFile != nullptr)
        writePreset (host.takeChunk(), *outputs.presetFile, o.presetOut);

    host.deactivate();

    // Commits come last, in the order audio, state, preset, after every result has been produced.
    if (outputs.writer != nullptr)
        outputs.writer->commit();

    if (outputs.stateFolder != nullptr)
        outputs.stateFolder->commit();

    if (outputs.presetFile != nullptr)
        outputs.presetFile->commit();
}

void report (const Host& host, const Options& o, double rate, const RenderTotals& totals)
{
    if (o.printLatency)
    {
        // The printed latency is the first run's value, rounded to whole samples.
        if (host.reportedLatency())
            std::printf ("latency: %lld samples\n", (long long) std::llround (totals.latencyAtStart));
        else
            std::printf ("latency: 0 samples (the plug-in has no latency port)\n");
    }

    if (o.bench)
    {
        const auto audioSeconds = (double) totals.timedFrames / rate;
        std::printf ("plug-in: %s\n", o.pluginUri.c_str());
        std::printf ("run() CPU time: %.6f s\n", totals.cpuSeconds);
        std::printf ("audio duration: %.6f s (%llu frames at %g Hz, %llu blocks)\n", audioSeconds,
                     (unsigned long long) totals.timedFrames, rate, (unsigned long long) totals.timedBlocks);

        // The real-time factor is audio time over CPU time: 10 s of audio in 0.5 s of CPU time
        // gives 20.00.
        if (totals.cpuSeconds > 0.0)
            std::printf ("real-time factor: %.2f\n", audioSeconds / totals.cpuSeconds);
        else
            std::printf ("real-time factor: inf\n");
    }

    std::fflush (stdout);
}

// Each step needs the one before it: routing needs the found plug-in's ports, state and --set need
// the instantiated plug-in, and the outputs are opened just before rendering.
int render (const Options& o)
{
    auto request = checkRequest (o); // everything the user handed over, before a plug-in is loaded
    Host host;
    openPlugin (host, o);
    const auto routing = routeChannels (host, o, request);
    auto blocks = startPlugin (host, o, request);
    restoreState (host, o, request);
    const auto propertySets = applySets (host, o);
    auto outputs = openOutputs (o, request, routing);
    const auto totals = renderLoop (host, o, request, routing, blocks, propertySets, outputs.writer.get());
    writeResults (host, o, outputs);
    report (host, o, request.rate, totals);
    return 0;
}

// Lists the plug-in's description without instantiating or rendering it.
int list (const Options& o)
{
    Host host;
    host.findPlugin (o.pluginUri);
    std::fputs (host.describe().c_str(), stdout);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv, argv + argc);
    const auto parsed = parseCommandLine (args);

    // --help wins over any parse error; it prints the usage text and returns 0.
    if (parsed.options.help)
    {
        std::fputs (usageText().c_str(), stdout);
        return 0;
    }

    if (! parsed.error.empty())
    {
        std::fprintf (stderr, "calderwyn-render: %s\n", parsed.error.c_str());
        return 2;
    }

    try
    {
        // A RenderError exits with its own code (2 for bad requests, 130 for an interrupt); any
        // other exception exits with 1.
        return parsed.options.list ? list (parsed.options) : render (parsed.options);
    }
    catch (const RenderError& e)
    {
        std::fprintf (stderr, "calderwyn-render: %s\n", e.what());
        return e.code;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "calderwyn-render: %s\n", e.what());
        return 1;
    }
}
