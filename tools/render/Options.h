#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace calderwyn::render
{

/** One `--tempo-at FRAME:BPM`: from input frame FRAME on, the host's tempo is BPM. */
struct TempoChange
{
    std::uint64_t frame = 0;
    double bpm = 120.0;
};

/** One `--set NAME=VALUE`. */
struct SetRequest
{
    std::string name;
    double value = 0.0;
};

struct Options
{
    std::string pluginUri;
    std::string inputPath;
    std::string outputPath;
    int outChannels = 0; ///< 0: all of the plug-in's audio outputs

    std::vector<SetRequest> sets;

    double tempo = 0.0;                    ///< > 0: a time:Position with this tempo before every block
    std::vector<TempoChange> tempoChanges; ///< in frame order

    std::string sidechainPath;
    bool noSidechain = false;
    bool monoToStereo = false;

    bool varyBlocks = false;
    std::uint32_t blockSize = 512;
    std::uint32_t blockMax = 4096;
    std::uint64_t seed = 1;
    bool align = false;
    std::uint64_t preroll = 0;
    bool freewheel = false;

    std::string presetPath;
    bool useRack = false;
    std::vector<std::string> rackSlots;
    std::string stateIn;
    std::string stateOut;
    std::string presetOut;

    bool bench = false;
    double synthSeconds = 0.0; ///< > 0: synthesise noise instead of reading an input
    double synthRate = 48000.0;
    int synthChannels = -1; ///< -1: as many as the plug-in's main inputs

    bool printLatency = false;
    bool list = false;
    bool verbose = false;
    bool help = false;

    bool synthesises() const noexcept { return synthSeconds > 0.0; }
};

struct ParseResult
{
    Options options;
    std::string error; ///< empty on success
};

/** Reads the command line (argv[0] is skipped). */
ParseResult parseCommandLine (const std::vector<std::string>& args);

std::string usageText();

// Strict number readers: the whole text must be the number, finite and in range.
std::optional<double> parseNumber (const std::string& text);
std::optional<std::uint64_t> parseCount (const std::string& text, std::uint64_t lo, std::uint64_t hi);

/** A --set value: a number, or true/false/on/off/yes/no for switches. */
std::optional<double> parseSetValue (const std::string& text);

/**
    Splits a --rack text into its slots: commas separate slots and an empty entry is an
    empty slot ("G-EQ,,HPLP" gives three slots, the middle one empty). Surrounding
    blanks of each entry are removed.
*/
std::vector<std::string> splitRackSlots (const std::string& text);

/** One rack slot, "ID[:param=value[:param=value...]]", taken apart. */
struct RackSlot
{
    std::string moduleId;                                 ///< empty for an empty slot
    std::vector<std::pair<std::string, double>> settings; ///< in the order given
};

/** Parses one slot entry; returns the reason in `error` when it is malformed. */
RackSlot parseRackSlot (const std::string& entry, std::string& error);

/** Slowest and fastest tempo --tempo accepts, in BPM. */
constexpr double minTempo = 1.0;
constexpr double maxTempo = 10000.0;

/** Lowest and highest sample rates the host accepts, in Hz. */
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 768000.0;

/** Largest block size and longest synthesised input the host accepts. */
constexpr std::uint32_t maxBlockSize = 1u << 20;
constexpr double maxSynthSeconds = 3600.0;

} // namespace calderwyn::render
