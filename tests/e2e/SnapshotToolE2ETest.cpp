// calderwyn-snapshot run as reviewers run it: pictures at a scale, window rectangles of the
// strips' controls, and the rack a session saved by a real host (calderwyn-render) holds.
#if defined(CALDERWYN_SNAPSHOT_EXECUTABLE) && defined(CALDERWYN_RENDER_EXECUTABLE)

#include "tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

using namespace calderwyn::test;

namespace
{
const std::string uri = "urn:zentrivo:calderwyn";

ToolResult snapshot (const std::vector<std::string>& args, const TempFolder& folder)
{
    return runProgram (CALDERWYN_SNAPSHOT_EXECUTABLE, args, folder);
}

/** Width and height from a PNG file's header; 0 x 0 when it is not a PNG. */
std::pair<long, long> pngSize (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    unsigned char header[24] {};
    in.read (reinterpret_cast<char*> (header), sizeof (header));
    static const unsigned char signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (in.gcount() != 24 || std::memcmp (header, signature, 8) != 0 || std::memcmp (header + 12, "IHDR", 4) != 0)
        return { 0, 0 };
    auto word = [&] (int at) {
        return ((long) header[at] << 24) | ((long) header[at + 1] << 16) | ((long) header[at + 2] << 8)
            | header[at + 3];
    };
    return { word (16), word (20) };
}

/** "slot N NAME" → "x y w h[ clipped]" from --print-bounds output. */
std::map<std::string, std::string> boundsTable (const std::string& text)
{
    std::map<std::string, std::string> table;
    std::istringstream lines (text);
    std::string line;
    while (std::getline (lines, line))
    {
        std::istringstream words (line);
        std::string slot, number, name;
        words >> slot >> number >> name;
        std::string rest;
        std::getline (words, rest);
        table[slot + " " + number + " " + name] = rest.empty() ? rest : rest.substr (1);
    }
    return table;
}
} // namespace

TEST (SnapshotTool, ThreeModuleRackAtScaleTwo)
{
    TempFolder folder;
    const auto r = snapshot (
        { "--rack", "G-EQ,HPLP,CompressorRed", "--scale", "2", "--data", CALDERWYN_ARTWORK_DIR, folder / "rack.png" },
        folder);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (pngSize (folder / "rack.png"), std::make_pair (1948L, 1228L));
    // Three panels of artwork and five empty strips make a far larger file than an empty rack.
    const auto empty = snapshot ({ "--scale", "2", folder / "empty.png" }, folder);
    ASSERT_EQ (empty.exitCode, 0) << empty.err;
    EXPECT_EQ (pngSize (folder / "empty.png"), std::make_pair (1948L, 1228L));
    std::ifstream a (folder / "rack.png", std::ios::ate), b (folder / "empty.png", std::ios::ate);
    EXPECT_GT ((long) a.tellg(), 4 * (long) b.tellg());
}

TEST (SnapshotTool, PrintBoundsGivesWindowRectangles)
{
    TempFolder folder;
    struct Case
    {
        std::vector<std::string> options;
        std::string key, rectangle; // empty rectangle: the control is not listed
    };
    // Strip i lies at x = 1 + 162 i in the rack, which starts 60 below the window's top; the
    // volume fader is at (29, 496, 104, 31) and the power button at (2, 467, 27, 27) in the strip.
    const Case cases[] = {
        { { "--scale", "2" }, "slot 3 volume", "708 1112 208 62" },
        { { "--scale", "2" }, "slot 3 power", "654 1054 54 54" },
        { { "--scale", "2" }, "slot 2 volume", "" }, // an empty slot has no mix controls
        { { "--scale", "2" }, "slot 2 remove", "" },
        { { "--scale", "2" }, "slot 2 power", "330 1054 54 54" },
        { {}, "slot 1 remove", "3 64 27 31" },
        { {}, "slot 8 module", "1135 525 160 31 clipped" }, // the narrow layout scrolls
        { { "--wide" }, "slot 8 module", "1135 525 160 31" },
        // (134, 558, 27, 31) at 1.5 covers x 201 to 241.5 and y 837 to 883.5: the pixels it touches.
        { { "--wide", "--scale", "1.5" }, "slot 1 solo", "201 837 41 47" },
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> args { "--rack", "G-EQ,,HPLP,,,,,CompressorRed", "--print-bounds" };
        args.insert (args.end(), c.options.begin(), c.options.end());
        const auto r = snapshot (args, folder);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto table = boundsTable (r.out);
        const auto found = table.find (c.key);
        if (c.rectangle.empty())
            EXPECT_EQ (found, table.end()) << c.key;
        else if (found == table.end())
            ADD_FAILURE() << c.key << " missing from\n" << r.out;
        else
            EXPECT_EQ (found->second, c.rectangle) << c.key;
    }
}

TEST (SnapshotTool, DescribeStateListsTheRackAHostSaved)
{
    TempFolder folder;
    ASSERT_TRUE (writeWav (folder / "in.wav", noise (2, 48000, 4800)));
    const std::string rack = "G-EQ,,HPLP:hphz=80,CompressorRed,,,,Snapline";
    const auto saved = runTool ({ "--rack", rack, "--state-out", folder / "session", "--preset-out",
                                  folder / "rack.chunk", uri, folder / "in.wav", folder / "out.wav" },
                                folder);
    ASSERT_EQ (saved.exitCode, 0) << saved.err;

    const std::string expected = "slot 1: G-EQ\nslot 2: None\nslot 3: HPLP\nslot 4: CompressorRed\nslot 5: None\n"
                                 "slot 6: None\nslot 7: None\nslot 8: Snapline\n"
                                 "rack: G-EQ,,HPLP,CompressorRed,,,,Snapline\n";
    for (const auto& state : { folder / "session", folder / "session/state.ttl", folder / "rack.chunk" })
    {
        const auto r = snapshot ({ "--describe-state", state }, folder);
        EXPECT_EQ (r.exitCode, 0) << state << "\n" << r.err;
        EXPECT_EQ (r.out, expected) << state;
    }

    // The listed rack builds the same rack again.
    const auto again = snapshot ({ "--rack", "G-EQ,,HPLP,CompressorRed,,,,Snapline", "--print-bounds" }, folder);
    EXPECT_EQ (again.exitCode, 0) << again.err;

    // Not a Calderwyn state: a failure that says so, nothing on standard output.
    std::ofstream (folder / "text.chunk") << "not a rack";
    ::mkdir ((folder / "nothing").c_str(), 0755);
    for (const auto& state : { folder / "text.chunk", folder / "nothing", folder / "missing" })
    {
        const auto r = snapshot ({ "--describe-state", state }, folder);
        EXPECT_EQ (r.exitCode, 1) << state;
        EXPECT_TRUE (r.out.empty()) << state;
        EXPECT_FALSE (r.err.empty()) << state;
    }
}

TEST (SnapshotTool, PresetAndSetOptions)
{
    TempFolder folder;
    ASSERT_TRUE (writeWav (folder / "in.wav", noise (2, 48000, 4800)));
    const auto saved = runTool (
        { "--rack", ",G-EQ", "--state-out", folder / "session", uri, folder / "in.wav", folder / "out.wav" }, folder);
    ASSERT_EQ (saved.exitCode, 0) << saved.err;

    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string expectOut; // a line --print-bounds must print
    };
    const Case cases[] = {
        { { "--preset", folder / "session", "--print-bounds" }, 0, "slot 2 volume 192 556 104 31" },
        { { "--preset", folder / "session", "--set", "inVolume=-6", "--set", "power=off", "--print-bounds" },
          0,
          "slot 2 volume 192 556 104 31" },
        { { "--set", "nothing=1", "--print-bounds" }, 2, "" },
        { { "--set", "inVolume=99", "--print-bounds" }, 2, "" },
        { { "--set", "inVolume", "--print-bounds" }, 2, "" },
        { { "--preset", folder / "in.wav", "--print-bounds" }, 1, "" },
        { { "--preset", folder / "session", "--rack", "G-EQ", "--print-bounds" }, 2, "" },
        { { "--describe-state", folder / "session", "--wide" }, 2, "" },
    };
    for (const auto& c : cases)
    {
        const auto r = snapshot (c.args, folder);
        EXPECT_EQ (r.exitCode, c.exitCode) << c.args[0] << " " << c.args[1] << "\n" << r.err;
        if (! c.expectOut.empty())
        {
            EXPECT_NE (r.out.find (c.expectOut + "\n"), std::string::npos) << r.out;
        }
    }
}

#endif
