#pragma once

// Measuring the equaliser modules: a module from the registry driven in blocks, parameters
// in their own units, impulse responses and the magnitude measured from them, and sox as an
// outside reference.

#include "rack/GearRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace calderwyn::test::modules
{

constexpr double pi = 3.141592653589793238;

inline double toDb (double magnitude)
{
    return 20.0 * std::log10 (magnitude);
}

/** A module built by the registry, prepared like a slot prepares it. */
class Module
{
public:
    Module (const std::string& id, double rate, int maximumBlock = 512, int channels = 2)
        : module (ViduZuvodari2::GearRegistry::create (id)),
          sampleRate (rate),
          blockSize (maximumBlock)
    {
        module->setRateAndBufferSizeDetails (rate, maximumBlock);
        module->prepareToPlay (juce::dsp::ProcessSpec { rate, (juce::uint32) maximumBlock, (juce::uint32) channels });
    }

    /** Sets a parameter in its own units, as its control would. */
    void set (const juce::String& id, float value)
    {
        auto* p = module->getParameterManager()->state.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    float get (const juce::String& id)
    {
        return module->getParameterManager()->state.getRawParameterValue (id)->load();
    }

    /** Processes the channels in place, in blocks of `block` samples (the prepared size by default). */
    void process (std::vector<std::vector<float>>& channels, int block = 0)
    {
        block = block > 0 ? block : blockSize;
        const auto length = channels.front().size();
        std::vector<float*> pointers;
        for (auto& c : channels)
            pointers.push_back (c.data());

        for (size_t start = 0; start < length; start += (size_t) block)
        {
            const auto n = std::min ((size_t) block, length - start);
            juce::dsp::AudioBlock<float> all (pointers.data(), pointers.size(), length);
            auto part = all.getSubBlock (start, n);
            module->process (juce::dsp::ProcessContextReplacing<float> (part));
        }
    }

    /** One channel in, one channel out (the module sees a one-channel block). */
    std::vector<float> processMono (std::vector<float> samples, int block = 0)
    {
        std::vector<std::vector<float>> channels { std::move (samples) };
        process (channels, block);
        return channels.front();
    }

    /** The response of the left channel to an impulse of `height` after `silence` settling samples. */
    std::vector<double> impulseResponse (int length, float height = 1.0f, int silence = 0)
    {
        std::vector<std::vector<float>> channels (2, std::vector<float> ((size_t) (silence + length), 0.0f));
        channels[0][(size_t) silence] = height;
        channels[1][(size_t) silence] = height;
        process (channels);
        return { channels[0].begin() + silence, channels[0].end() };
    }

    std::unique_ptr<ViduZuvodari2::GearProcessor> module;
    double sampleRate;
    int blockSize;
};

/** |H| at f from an impulse response of a unit impulse (its DTFT). */
inline double magnitudeAt (const std::vector<double>& ir, double f, double fs)
{
    std::complex<double> sum = 0.0;
    const double w = 2.0 * pi * f / fs;
    for (size_t n = 0; n < ir.size(); ++n)
        sum += ir[n] * std::polar (1.0, -w * (double) n);
    return std::abs (sum);
}

/** The frequency between lo and hi where `dbAt` crosses `target`, by bisection on a log scale;
    dbAt must be on opposite sides of the target at the two ends. */
template <typename DbAt> double crossing (DbAt&& dbAt, double lo, double hi, double target)
{
    const bool rising = dbAt (lo) < dbAt (hi);
    for (int i = 0; i < 48; ++i)
    {
        const double mid = std::sqrt (lo * hi);
        if ((dbAt (mid) < target) == rising)
            lo = mid;
        else
            hi = mid;
    }
    return std::sqrt (lo * hi);
}

/** A fresh folder for scratch files under CALDERWYN_TEST_TMP (or the system temp folder). */
inline std::filesystem::path scratchFolder (const std::string& name)
{
    const char* root = std::getenv ("CALDERWYN_TEST_TMP");
    std::filesystem::path base =
        root != nullptr && *root != 0 ? std::filesystem::path (root) : std::filesystem::temp_directory_path();
    auto folder = base / ("modules-" + name + "-" + std::to_string (::getpid()));
    std::filesystem::create_directories (folder);
    return folder;
}

/** Runs `input` (one channel) through sox with `effects` at `sampleRate` and returns sox's
    double-precision output. A missing or failing sox fails the calling test. */
inline std::vector<double> runSox (const std::vector<float>& input, double sampleRate, const std::string& effects,
                                   const std::string& tag)
{
    const auto folder = scratchFolder ("sox");
    const auto in = folder / (tag + "-in.f32");
    const auto out = folder / (tag + "-out.f64");

    {
        std::ofstream file (in, std::ios::binary);
        file.write (reinterpret_cast<const char*> (input.data()), (std::streamsize) (input.size() * sizeof (float)));
    }

    std::ostringstream command;
    command << "sox -D -V1 -t f32 -r " << (long) sampleRate << " -c 1 '" << in.string() << "' -t f64 '" << out.string()
            << "' " << effects << " 2>&1";

    const int status = std::system (command.str().c_str());
    EXPECT_EQ (status, 0) << "sox failed or is not installed (apt-get install sox): " << command.str();

    std::vector<double> result;
    std::ifstream file (out, std::ios::binary);
    double v;
    while (file.read (reinterpret_cast<char*> (&v), sizeof (v)))
        result.push_back (v);

    std::error_code ignored;
    std::filesystem::remove (in, ignored);
    std::filesystem::remove (out, ignored);
    std::filesystem::remove (folder, ignored);
    return result;
}

/** A number as sox reads it back exactly (the float a parameter holds, printed in full). */
inline std::string soxNumber (double v)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.17g", v);
    return text;
}

} // namespace calderwyn::test::modules
