// Golden renders: every built module renders a fixed set of cases (parameter sets, every
// oversampling factor it offers, power off, mono and stereo), and the bits of each output,
// and of its saved state document, must stay exactly what they were when the case was
// recorded. These guard refactorings of the module code: a change that moves one bit of any
// module's sound fails here, with the case named.
//
// The fingerprints live in golden.txt beside this file, one "case fingerprint" line each. A
// case with no line fails; to record the lines of a new module (and only then), run this
// program with CALDERWYN_GOLDEN_RECORD set to a file name: it writes every case's line there
// for you to review and merge into golden.txt.
#include "../conformance/ConformanceSupport.h"

#include "rack/GearManager.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

using namespace calderwyn::test;
using namespace calderwyn::test::conformance;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maximumBlock = 512;
constexpr int renderLength = 6000;

/** FNV-1a over bytes, continued from `h`. */
std::uint64_t fnv1a (const void* data, size_t size, std::uint64_t h = 1469598103934665603ull)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < size; ++i)
    {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    return h;
}

std::string hex (std::uint64_t h)
{
    std::ostringstream out;
    out << std::hex;
    out.width (16);
    out.fill ('0');
    out << h;
    return out.str();
}

std::map<std::string, std::string> readGoldenFile()
{
    std::map<std::string, std::string> lines;
    std::ifstream in (CALDERWYN_GOLDEN_FILE);
    std::string name, value;
    while (in >> name >> value)
        lines[name] = value;
    return lines;
}

/** One rendered case: its parameters in their own units, "qxoversampling" included. */
struct Case
{
    std::string name;
    std::vector<std::pair<juce::String, float>> settings;
    int channels = 2;
    int block = maximumBlock;
};

/** Each parameter at the value found at proportion p of its normalised range. */
std::vector<std::pair<juce::String, float>> everyParameterAt (ZentrivoGUI::ParameterManager& pm, float p)
{
    std::vector<std::pair<juce::String, float>> settings;
    for (const auto& info : ownParameters (pm))
    {
        if (info.id == "power" || info.id == "qxoversampling" || info.id == "qxsolo")
            continue;
        settings.emplace_back (info.id, info.parameter->convertFrom0to1 (p));
    }
    return settings;
}

std::vector<Case> casesFor (const GearRegistryEntry& row)
{
    ModuleDriver probe (row.id);
    auto& pm = *probe.parameters;

    std::vector<Case> cases;
    cases.push_back ({ "defaults", {} });
    cases.push_back ({ "low", everyParameterAt (pm, 0.2f) });
    cases.push_back ({ "high", everyParameterAt (pm, 0.8f) });
    cases.push_back ({ "mid-odd-blocks", everyParameterAt (pm, 0.55f), 2, 301 });
    cases.push_back ({ "mono", everyParameterAt (pm, 0.35f), 1 });
    cases.push_back ({ "power-off", { { "power", 0.0f } } });

    if (row.oversamples())
        for (int factor = 1; factor <= row.maxOversampling; ++factor)
        {
            auto settings = everyParameterAt (pm, 0.7f);
            settings.emplace_back ("qxoversampling", (float) factor);
            cases.push_back ({ "os" + std::to_string (factor), settings });

            auto off = settings;
            off.emplace_back ("power", 0.0f);
            cases.push_back ({ "os" + std::to_string (factor) + "-power-off", off });
        }

    return cases;
}

/** The case's output bits and the module's saved state document, fingerprinted. */
std::pair<std::string, std::string> render (const std::string& id, const Case& c)
{
    ModuleDriver driver (id);
    auto& pm = *driver.parameters;
    for (const auto& [name, value] : c.settings)
        for (const auto& info : ownParameters (pm))
            if (info.id == name)
                setParameter (info, value);

    driver.prepare (sampleRate, maximumBlock, c.channels);

    juce::AudioBuffer<float> buffer (2, renderLength);
    fillNoise (buffer, 7, 0.6f);
    for (int start = 0; start < renderLength; start += c.block)
        driver.process (buffer, c.channels, start, std::min (c.block, renderLength - start));

    std::uint64_t audio = fnv1a (nullptr, 0);
    for (int ch = 0; ch < c.channels; ++ch)
        audio = fnv1a (buffer.getReadPointer (ch), sizeof (float) * (size_t) renderLength, audio);

    ViduZuvodari2::ChainFade fade;
    juce::ThreadPool pool (1);
    ViduZuvodari2::GearManager slot (pool, fade, false);
    slot.setGear (id, nullptr, false);
    for (const auto& [name, value] : c.settings)
        for (const auto& info : ownParameters (*slot.getParameterManager()))
            if (info.id == name)
                setParameter (info, value);
    const auto document = slot.getState().toStdString();

    return { hex (audio), hex (fnv1a (document.data(), document.size())) };
}

class GoldenRender : public ::testing::TestWithParam<std::string>
{
};
} // namespace

TEST_P (GoldenRender, OutputAndStateAreBitIdenticalToTheRecording)
{
    const auto& row = rowFor (GetParam());
    const auto golden = readGoldenFile();
    const char* recordPath = std::getenv ("CALDERWYN_GOLDEN_RECORD");

    std::ofstream record;
    if (recordPath != nullptr)
        record.open (recordPath, std::ios::app);

    for (const auto& c : casesFor (row))
    {
        const auto [audio, state] = render (GetParam(), c);
        const auto base = std::string (GetParam()) + "/" + c.name;

        if (record.is_open())
        {
            record << base << "/audio " << audio << "\n" << base << "/state " << state << "\n";
            continue;
        }

        for (const auto& [key, value] : { std::pair { base + "/audio", audio }, std::pair { base + "/state", state } })
        {
            const auto found = golden.find (key);
            if (found == golden.end())
                ADD_FAILURE() << key << " has no recording in golden.txt (record it with CALDERWYN_GOLDEN_RECORD)";
            else
                EXPECT_EQ (value, found->second) << key << " no longer matches its recording";
        }
    }
}

CALDERWYN_FOR_EVERY_BUILT_MODULE (GoldenRender);
