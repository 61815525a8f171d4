/*
 * Turns the command line into an Options value for the render host and supplies its usage text.
 * parseCommandLine walks the arguments once. It reads each option's value through the strict
 * readers parseNumber, parseCount and parseSetValue, and collects the remaining arguments as
 * positionals. After the loop it assigns the plug-in URI, input and output from those positionals
 * and checks how the options combine. Every error comes back as a message in ParseResult, and the
 * first one stops parsing. Rack text is split by splitRackSlots and checked slot by slot with
 * parseRackSlot, but only the raw slot strings are kept.
 */
#include "render/Options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace calderwyn::render
{

std::string usageText()
{
    // A raw string literal, printed exactly as laid out; the limits it quotes (8000 to 768000 Hz,
    // 1 to 10000 BPM, 1 to 64 channels, 4096 block-max) are enforced separately in
    // parseCommandLine and the constants of Options.h, so a change to one needs the other.
    return R"(Usage: calderwyn-render [OPTIONS] PLUGIN-URI [INPUT.wav [OUTPUT.wav]]
       calderwyn-render [OPTIONS] --bench-seconds N PLUGIN-URI [OUTPUT.wav]
       calderwyn-render --list PLUGIN-URI

Renders a sound file (WAV, or any format libsndfile reads) through an LV2 plug-in,
offline, at the input's sample rate (8000 to 768000 Hz). Plug-ins are found through LV2_PATH (or the standard LV2 folders when it is unset).
The output is a 32-bit float WAV, written to a temporary file beside OUTPUT and
renamed into place only when the whole render has succeeded.

Input and output
  -i, --in FILE          the input WAV (or the first file argument)
  -o, --out FILE         the output WAV (or the second file argument)
      --out-channels N   write only the first N of the plug-in's audio outputs
                         (default: all of them)
      --mono-to-stereo   feed a mono input to each of the plug-in's main inputs.
                         Without it, input channel k feeds main input k and main
                         inputs beyond the file's channels get silence, so a mono
                         file into a stereo plug-in has a silent right input.
      --sidechain FILE   feed FILE (same sample rate) to the side-chain inputs: audio
                         inputs marked as side-chain or in a side-chain port group,
                         and optional inputs outside the plug-in's main input group.
                         A shorter file is padded with silence, a longer one cut; a
                         mono file feeds every side-chain input.
      --no-sidechain     leave optional side-chain inputs unconnected (also the
                         default when --sidechain is not given; side-chain inputs
                         that must be connected then get silence)
      --bench-seconds N  no input file: synthesise N seconds of white noise
                         (uniform, peak -6 dBFS, from --seed)
      --rate HZ          sample rate of the synthesised input (default 48000)
      --channels N       channels of the synthesised input (default: the number of
                         the plug-in's main inputs)

Processing
      --tempo BPM        send the host's transport as a time:Position (tempo BPM,
                         speed 1) on the control input before every block
      --tempo-at FRAME:BPM  from input frame FRAME on, the tempo is BPM (repeatable;
                         blocks are split at FRAME so the change lands exactly there)
      --set NAME=VALUE   set a parameter before the first block (repeatable).
                         NAME is the id or label of a patch:writable property (sent
                         as a patch:Set atom on the control input, e.g. --set
                         inVolume=-6) or the symbol or name of a control input port
                         (e.g. --set threshold=-20). VALUE is a number, or true/false
                         for switches. See --list for the names.
      --block N          run() in blocks of N frames (default 512; the last block of
                         the stream may be shorter). The host declares N as its
                         maximum block length.
      --block vary       run() in blocks that cycle through a fixed table of sizes
                         drawn from --seed, between 1 and --block-max; the table
                         holds 1 and --block-max themselves. The host declares the
                         largest size the render actually uses as its maximum.
      --block-max N      largest size of --block vary (default 4096)
      --seed N           seed of --block vary and of the synthesised noise (default 1)
      --align            compensate the latency the plug-in reports after its first
                         run(): drop that many leading output frames and feed as many
                         frames of silence after the input, so the output has the
                         input's length and is time-aligned with it
      --preroll N        first run N frames of silence and discard their output
                         (lets parameter ramps settle before the input starts)
      --freewheel        set the plug-in's free-wheeling port (non-real-time render)

State (restored after instantiation and before activation, in the order listed;
saved after the render)
      --state-in DIR     restore a state bundle saved with --state-out (or any
                         lilv state file: DIR may also name the .ttl itself)
      --preset FILE      restore a rack preset: FILE holds the raw state chunk bytes,
                         handed to the plug-in through its LV2 state interface the
                         way a host restores a saved session
      --rack SLOTS       restore a rack built from SLOTS: slots separated by commas,
                         each "ID[:param=value[:param=value...]]", an empty entry or
                         "None" is an empty slot (e.g. "G-EQ,,HPLP:hphz=80"). The
                         rest of the rack (volumes, power) is at its defaults.
      --state-out DIR    save the plug-in's state as a lilv state bundle after the
                         render (DIR is created or its state files replaced)
      --preset-out FILE  write the plug-in's state chunk after the render: the bytes
                         a rack preset file holds, readable again with --preset

Reports
      --bench            print the CPU time spent inside run() (this thread's CPU
                         clock) and the real-time factor (audio time / CPU time)
      --print-latency    print "latency: N samples", the latency the plug-in reports
                         after its first run()
      --list             print the plug-in's ports, parameters and features and exit
  -v, --verbose          show every message the plug-in logs (default: errors and
                         warnings only)
  -h, --help             show this text

Exit status: 0 on success, 1 when a file or the plug-in fails, 2 for bad options or
files that do not fit the plug-in, 130 when interrupted. A failed or interrupted
render leaves no output, state or preset behind.
)";
}

std::optional<double> parseNumber (const std::string& text)
{
    // Leading blanks are refused here because strtod would silently skip them; trailing ones are
    // caught by the end-pointer check below, so both " -3" and "3 " fail.
    if (text.empty() || std::isspace (static_cast<unsigned char> (text.front())))
        return std::nullopt;

    // errno is cleared first so that only an ERANGE raised by this strtod call counts.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod (text.c_str(), &end);

    // Rejects text with no number at all, text with anything after the number ("3dB"), values
    // outside double range, and the infinity and NaN spellings strtod accepts.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

std::optional<std::uint64_t> parseCount (const std::string& text, std::uint64_t lo, std::uint64_t hi)
{
    // At most 19 digits keeps value * 10 + digit below 2^64, since any 19-digit number is under
    // 10^19 and UINT64_MAX is about 1.8e19, so the loop cannot wrap.
    if (text.empty() || text.size() > 19)
        return std::nullopt;

    std::uint64_t value = 0;

    for (const char c : text)
    {
        // Only ASCII digits count: no sign, blank, decimal point or exponent, so "-1", "+3" and
        // "1e3" all fail.
        if (c < '0' || c > '9')
            return std::nullopt;

        value = value * 10 + static_cast<std::uint64_t> (c - '0');
    }

    // The range is checked only after the whole number is read; parseCount ("65", 1, 64) gives
    // nullopt.
    if (value < lo || value > hi)
        return std::nullopt;

    return value;
}

std::optional<double> parseSetValue (const std::string& text)
{
    std::string lower;

    // Lower-cases byte by byte through unsigned char so tolower gets a valid argument for bytes
    // above 127; "ON" and "True" thus match the switch words.
    for (const char c : text)
        lower += static_cast<char> (std::tolower (static_cast<unsigned char> (c)));

    if (lower == "true" || lower == "on" || lower == "yes")
        return 1.0;

    if (lower == "false" || lower == "off" || lower == "no")
        return 0.0;

    // Anything other than the six switch words must be a plain number, so "-6" gives -6.0 and
    // "maybe" gives nullopt.
    return parseNumber (text);
}

namespace
{
    // Strips leading and trailing whitespace only; an all-blank string becomes empty, which
    // parseRackSlot treats as an empty slot.
    std::string trim (const std::string& s)
    {
        std::size_t a = 0, b = s.size();

        while (a < b && std::isspace (static_cast<unsigned char> (s[a])))
            ++a;

        while (b > a && std::isspace (static_cast<unsigned char> (s[b - 1])))
            --b;

        return s.substr (a, b - a);
    }

    // Splits on every separator and keeps empty pieces: "a,,b" gives {"a", "", "b"}, "," gives two
    // empty strings and an empty text gives one, so the result is never empty.
    std::vector<std::string> split (const std::string& text, char separator)
    {
        std::vector<std::string> parts;
        std::size_t start = 0;

        for (;;)
        {
            const auto cut = text.find (separator, start);
            // When no separator remains, npos as the length takes the rest of the text.
            parts.push_back (text.substr (start, cut == std::string::npos ? std::string::npos : cut - start));

            if (cut == std::string::npos)
                return parts;

            start = cut + 1;
        }
    }
} // namespace

// Every entry keeps its position, so an empty entry stays an empty slot; the entries are not
// validated here.
std::vector<std::string> splitRackSlots (const std::string& text)
{
    std::vector<std::string> slots;

    for (const auto& part : split (text, ','))
        slots.push_back (trim (part));

    return slots;
}

RackSlot parseRackSlot (const std::string& entry, std::string& error)
{
    // The error is cleared on entry so callers can test it for emptiness after each call; every
    // failure below returns an empty RackSlot along with the message.
    error.clear();
    RackSlot slot;
    const auto text = trim (entry);

    // An entry that trims to nothing is an empty slot: no module id, no settings and no error.
    if (text.empty())
        return slot;

    const auto parts = split (text, ':');
    // split always yields at least one piece, so front() is valid; an entry such as ":a=1" gives
    // an empty id and the error below.
    slot.moduleId = trim (parts.front());

    if (slot.moduleId.empty())
    {
        error = "slot \"" + text + "\" has settings but no module id";
        return {};
    }

    // Every part after the id must be name=value; for "HPLP:hphz=80" this loop adds the pair
    // ("hphz", 80.0).
    for (std::size_t i = 1; i < parts.size(); ++i)
    {
        const auto setting = trim (parts[i]);
        const auto eq = setting.find ('=');

        // A setting with no '=' or one starting with '=' is refused; "x=" passes this test but
        // fails the value check, because an empty value is not a number.
        if (eq == std::string::npos || eq == 0)
        {
            error = "setting \"" + setting + "\" of slot \"" + text + "\" is not param=value";
            return {};
        }

        // Name and value are trimmed separately, so a setting " hphz = 80 " reads as hphz and 80.
        const auto name = trim (setting.substr (0, eq));
        const auto value = parseSetValue (trim (setting.substr (eq + 1)));

        if (! value)
        {
            error = "value of \"" + name + "\" in slot \"" + text + "\" is not a number";
            return {};
        }

        // Repeated names are kept in the order given; nothing here merges or rejects them.
        slot.settings.emplace_back (name, *value);
    }

    return slot;
}

// Arguments are read left to right; a repeated single-value option keeps its last value, while
// --set and --tempo-at accumulate one entry per use.
ParseResult parseCommandLine (const std::vector<std::string>& args)
{
    ParseResult result;
    auto& o = result.options;
    std::vector<std::string> positional;
    // These record whether an option appeared at all, which the defaults in Options cannot show,
    // and drive the combination checks after the loop.
    bool blockMaxGiven = false, rateGiven = false, channelsGiven = false;

    // Stores the message and returns a copy of result, so each "return fail (...)" ends parsing at
    // the first error.
    const auto fail = [&result] (std::string message)
    {
        result.error = std::move (message);
        return result;
    };

    for (std::size_t i = 1; i < args.size(); ++i)
    {
        std::string arg = args[i];
        std::string inlineValue;
        bool hasInlineValue = false;

        // Only long options may carry an inline value: "--block=vary" splits at the first '=' into
        // --block and vary, while "-o=x" stays whole and ends in the unknown-option branch.
        if (arg.rfind ("--", 0) == 0)
        {
            if (const auto eq = arg.find ('='); eq != std::string::npos)
            {
                inlineValue = arg.substr (eq + 1);
                arg = arg.substr (0, eq);
                hasInlineValue = true;
            }
        }

        std::string value;

        // Takes the inline value if there is one, otherwise consumes the next argument as is, even
        // when it starts with '-', so "--in -v" reads a file named -v; at the end of the line it
        // reports failure.
        const auto needValue = [&]() -> bool
        {
            if (hasInlineValue)
            {
                value = inlineValue;
                return true;
            }

            if (i + 1 >= args.size())
                return false;

            value = args[++i];
            return true;
        };

        // Flag options match only without an inline value, so "--align=1" skips its branch and
        // falls to the final option branches below.
        const auto noValue = [&]() { return ! hasInlineValue; };

// The macro returns from parseCommandLine itself on a missing value, which a call to the lambda
// alone could not do.
#define CALDERWYN_NEED_VALUE()                                                                                         \
    if (! needValue())                                                                                                 \
        return fail ("option " + arg + " needs a value");

        // --help returns at once, skipping every later argument and all checks, even when the rest
        // of the line is malformed or no URI is given.
        if (arg == "-h" || arg == "--help")
        {
            o.help = true;
            return result;
        }
        else if (arg == "-i" || arg == "--in")
        {
            CALDERWYN_NEED_VALUE();
            o.inputPath = value;
        }
        else if (arg == "-o" || arg == "--out")
        {
            CALDERWYN_NEED_VALUE();
            o.outputPath = value;
        }
        else if (arg == "--out-channels")
        {
            CALDERWYN_NEED_VALUE();
            const auto n = parseCount (value, 1, 64);
            if (! n)
                return fail ("--out-channels needs a whole number from 1 to 64, not \"" + value + "\"");
            o.outChannels = static_cast<int> (*n);
        }
        else if (arg == "--mono-to-stereo" && noValue())
        {
            o.monoToStereo = true;
        }
        else if (arg == "--sidechain")
        {
            CALDERWYN_NEED_VALUE();
            // An empty name ("--sidechain=" or an empty next argument) is refused because an empty
            // sidechainPath means no side-chain file.
            if (value.empty())
                return fail ("--sidechain needs a file name");
            o.sidechainPath = value;
        }
        else if (arg == "--no-sidechain" && noValue())
        {
            o.noSidechain = true;
        }
        else if (arg == "--bench-seconds")
        {
            CALDERWYN_NEED_VALUE();
            const auto n = parseNumber (value);
            // Requires 0 < n <= maxSynthSeconds; a positive synthSeconds is what makes
            // synthesises() true, so zero is refused rather than meaning "read a file".
            if (! n || *n <= 0.0 || *n > maxSynthSeconds)
                return fail ("--bench-seconds needs a number of seconds above 0 and at most "
                             + std::to_string ((int) maxSynthSeconds) + ", not \"" + value + "\"");
            o.synthSeconds = *n;
        }
        else if (arg == "--rate")
        {
            CALDERWYN_NEED_VALUE();
            const auto n = parseNumber (value);
            // The rate must be whole and within the bounds: "44100" and "44100.0" pass, "44100.5"
            // fails the floor comparison.
            if (! n || *n < minSampleRate || *n > maxSampleRate || *n != std::floor (*n))
                return fail ("--rate needs a whole number of Hz from 8000 to 768000, not \"" + value + "\"");
            o.synthRate = *n;
            rateGiven = true;
        }
        else if (arg == "--channels")
        {
            CALDERWYN_NEED_VALUE();
            const auto n = parseCount (value, 1, 64);
            if (! n)
                return fail ("--channels needs a whole number from 1 to 64, not \"" + value + "\"");
            o.synthChannels = static_cast<int> (*n);
            channelsGiven = true;
        }
        else if (arg == "--tempo")
        {
            CALDERWYN_NEED_VALUE();
            const auto bpm = parseNumber (value);
            if (! bpm || *bpm < minTempo || *bpm > maxTempo)
                return fail ("--tempo needs a number of BPM from 1 to 10000, not \"" + value + "\"");
            o.tempo = *bpm;
        }
        else if (arg == "--tempo-at")
        {
            CALDERWYN_NEED_VALUE();
            // Splits at the first colon; without one both parts stay empty optionals, so "1000"
            // fails with the FRAME:BPM message. FRAME may be 0 to 2^40.
            const auto colon = value.find (':');
            const auto frame =
                colon == std::string::npos ? std::nullopt : parseCount (value.substr (0, colon), 0, 1ull << 40);
            const auto bpm = colon == std::string::npos ? std::nullopt : parseNumber (value.substr (colon + 1));
            if (! frame || ! bpm || *bpm < minTempo || *bpm > maxTempo)
                return fail ("--tempo-at needs FRAME:BPM (a whole frame number and 1 to 10000 BPM), not \"" + value
                             + "\"");
            // Changes are kept in the order given here and sorted by frame after the loop.
            o.tempoChanges.push_back ({ *frame, *bpm });
        }
        else if (arg == "--set")
        {
            CALDERWYN_NEED_VALUE();
            // Splits at the first '=', so in "a=b=1" the name is "a" and "b=1" fails as a number;
            // unlike rack settings, the name is not trimmed.
            const auto eq = value.find ('=');
            if (eq == std::string::npos || eq == 0)
                return fail ("--set needs NAME=VALUE, not \"" + value + "\"");
            const auto name = value.substr (0, eq);
            const auto number = parseSetValue (value.substr (eq + 1));
            if (! number)
                return fail ("--set " + name + ": \"" + value.substr (eq + 1) + "\" is not a number");
            o.sets.push_back ({ name, *number });
        }
        else if (arg == "--block")
        {
            CALDERWYN_NEED_VALUE();
            // "vary" keeps the earlier blockSize, while a number turns vary off again, so the last
            // --block on the line decides the mode.
            if (value == "vary")
            {
                o.varyBlocks = true;
            }
            else
            {
                const auto n = parseCount (value, 1, maxBlockSize);
                if (! n)
                    return fail ("--block needs \"vary\" or a whole number from 1 to " + std::to_string (maxBlockSize)
                                 + ", not \"" + value + "\"");
                o.varyBlocks = false;
                o.blockSize = static_cast<std::uint32_t> (*n);
            }
        }
        else if (arg == "--block-max")
        {
            CALDERWYN_NEED_VALUE();
            const auto n = parseCount (value, 1, maxBlockSize);
            if (! n)
                return fail ("--block-max needs a whole number from 1 to " + std::to_string (maxBlockSize) + ", not \""
                             + value + "\"");
            o.blockMax = static_cast<std::uint32_t> (*n);
            // Recorded so that a --block-max without --block vary can be refused after the loop,
            // whatever order the two appear in.
            blockMaxGiven = true;
        }
        else if (arg == "--seed")
        {
            CALDERWYN_NEED_VALUE();
            // The largest seed accepted is UINT64_MAX / 10, and 0 is allowed.
            const auto n = parseCount (value, 0, UINT64_MAX / 10);
            if (! n)
                return fail ("--seed needs a whole number, not \"" + value + "\"");
            o.seed = *n;
        }
        else if (arg == "--align" && noValue())
        {
            o.align = true;
        }
        else if (arg == "--preroll")
        {
            CALDERWYN_NEED_VALUE();
            // Accepts 0 to 2^32 frames; 0 is the same as no preroll.
            const auto n = parseCount (value, 0, 1ull << 32);
            if (! n)
                return fail ("--preroll needs a whole number of frames, not \"" + value + "\"");
            o.preroll = *n;
        }
        else if (arg == "--freewheel" && noValue())
        {
            o.freewheel = true;
        }
        else if (arg == "--preset")
        {
            CALDERWYN_NEED_VALUE();
            if (value.empty())
                return fail ("--preset needs a file name");
            o.presetPath = value;
        }
        else if (arg == "--rack")
        {
            CALDERWYN_NEED_VALUE();
            // Each --rack replaces the slots of an earlier one, and an empty value gives a single
            // empty slot. Slots are only validated here; parseRackSlot's result is discarded and
            // the raw slot strings are what Options keeps.
            o.useRack = true;
            o.rackSlots = splitRackSlots (value);

            for (const auto& slot : o.rackSlots)
            {
                std::string error;
                parseRackSlot (slot, error);
                if (! error.empty())
                    return fail ("--rack: " + error);
            }
        }
        else if (arg == "--state-in")
        {
            CALDERWYN_NEED_VALUE();
            if (value.empty())
                return fail ("--state-in needs a folder");
            o.stateIn = value;
        }
        else if (arg == "--state-out")
        {
            CALDERWYN_NEED_VALUE();
            if (value.empty())
                return fail ("--state-out needs a folder");
            o.stateOut = value;
        }
        else if (arg == "--preset-out")
        {
            CALDERWYN_NEED_VALUE();
            if (value.empty())
                return fail ("--preset-out needs a file name");
            o.presetOut = value;
        }
        else if (arg == "--bench" && noValue())
        {
            o.bench = true;
        }
        else if (arg == "--print-latency" && noValue())
        {
            o.printLatency = true;
        }
        else if (arg == "--list" && noValue())
        {
            o.list = true;
        }
        else if ((arg == "-v" || arg == "--verbose") && noValue())
        {
            o.verbose = true;
        }
        else if (arg == "--")
        {
            // "--" ends option parsing: every later argument, even one starting with '-', is
            // positional.
            for (++i; i < args.size(); ++i)
                positional.push_back (args[i]);
        }
        else if (arg.size() > 1 && arg[0] == '-')
        {
            // Any long option with an inline value that no branch took ends here, which covers
            // known flags such as "--align=1" and unknown names such as "--foo=1" alike.
            if (hasInlineValue)
                return fail ("option " + arg + " takes no value");

            return fail ("unknown option " + arg + " (see --help)");
        }
        else
        {
            positional.push_back (args[i]);
        }

#undef CALDERWYN_NEED_VALUE
    }

    // The first positional argument is always the plug-in URI, with --list as well.
    if (positional.empty())
        return fail ("no plug-in URI given (see --help)");

    o.pluginUri = positional.front();

    if (o.pluginUri.empty())
        return fail ("the plug-in URI is empty");

    // Positionals after the URI fill the input and then the output, each only when no -i or -o set
    // it; with --bench-seconds the input is skipped, so "URI out.wav" makes out.wav the output.
    std::size_t next = 1;

    if (! o.synthesises() && o.inputPath.empty() && next < positional.size())
        o.inputPath = positional[next++];

    if (o.outputPath.empty() && next < positional.size())
        o.outputPath = positional[next++];

    // A leftover positional, such as a third file given with both -i and -o, is an error.
    if (next < positional.size())
        return fail ("unexpected argument \"" + positional[next] + "\"");

    // --list returns before the checks below, so it needs neither input nor output, though extra
    // positionals have already been refused.
    if (o.list)
        return result;

    if (o.synthesises() && ! o.inputPath.empty())
        return fail ("--bench-seconds synthesises the input; do not give an input file as well");

    if (! o.synthesises() && o.inputPath.empty())
        return fail ("no input file given (or use --bench-seconds N)");

    if ((rateGiven || channelsGiven) && ! o.synthesises())
        return fail ("--rate and --channels only apply with --bench-seconds (a file brings its own)");

    // At least one result must be produced; a render that writes and reports nothing is refused.
    if (o.outputPath.empty() && ! o.bench && ! o.printLatency && o.stateOut.empty() && o.presetOut.empty())
        return fail ("nothing to do: give an output file, --bench, --print-latency, --state-out or --preset-out");

    if (! o.sidechainPath.empty() && o.noSidechain)
        return fail ("--sidechain and --no-sidechain contradict each other");

    if (! o.presetPath.empty() && o.useRack)
        return fail ("--preset and --rack both set the rack; give one of them");

    if (blockMaxGiven && ! o.varyBlocks)
        return fail ("--block-max only applies with --block vary");

    // Plain string comparison only: "a.wav" and "./a.wav" are not seen as the same file.
    if (! o.outputPath.empty() && (o.outputPath == o.inputPath || o.outputPath == o.sidechainPath))
        return fail ("the output file must not be an input file");

    if (! o.presetOut.empty() && o.presetOut == o.outputPath)
        return fail ("--preset-out and the output file must differ");

    // stable_sort orders changes by frame and keeps changes at the same frame in command-line
    // order, so the later one comes second.
    std::stable_sort (o.tempoChanges.begin(), o.tempoChanges.end(),
                      [] (const TempoChange& a, const TempoChange& b) { return a.frame < b.frame; });

    return result;
}

} // namespace calderwyn::render
