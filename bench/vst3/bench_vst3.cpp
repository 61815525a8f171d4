// bench_vst3: Calderwyn.vst3 in JUCE's VST3 host, measured as calderwyn-render --bench measures
// the LV2 build: S seconds of 48 kHz stereo noise in blocks of B frames, this thread's CPU
// time inside the host's process call. scripts/bench runs it in the same run as the LV2 rows
// and sets the two side by side.
//
// Usage: bench_vst3 [--seconds S] [--block B] [--seed N] [--chunk FILE] BUNDLE.vst3
//   --chunk FILE restores a state chunk first (calderwyn-render --preset-out writes one);
//   prints "process CPU time: X s".

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

namespace
{
double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

int fail (const std::string& message)
{
    std::fprintf (stderr, "bench_vst3: %s\n", message.c_str());
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 60.0;
    int block = 512;
    unsigned seed = 1;
    std::string chunkPath, bundle;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--seconds" && hasValue)
            seconds = std::atof (argv[++i]);
        else if (arg == "--block" && hasValue)
            block = std::atoi (argv[++i]);
        else if (arg == "--seed" && hasValue)
            seed = (unsigned) std::atoi (argv[++i]);
        else if (arg == "--chunk" && hasValue)
            chunkPath = argv[++i];
        else if (arg.rfind ("--", 0) != 0 && bundle.empty())
            bundle = arg;
        else
            return fail ("usage: bench_vst3 [--seconds S] [--block B] [--seed N] [--chunk FILE] BUNDLE.vst3");
    }
    if (bundle.empty() || seconds <= 0.0 || block < 1)
        return fail ("usage: bench_vst3 [--seconds S] [--block B] [--seed N] [--chunk FILE] BUNDLE.vst3");

    juce::ScopedJuceInitialiser_GUI framework;
    constexpr double rate = 48000.0;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle);
    if (found.isEmpty())
        return fail ("no plug-in in " + bundle);
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], rate, block, error);
    if (instance == nullptr)
        return fail ("cannot load " + bundle + ": " + error.toStdString());

    if (! chunkPath.empty())
    {
        juce::MemoryBlock chunk;
        if (! juce::File (chunkPath).loadFileAsData (chunk))
            return fail ("cannot read " + chunkPath);
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (state, hostState);
        instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
    }

    instance->prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (juce::jmax (2, instance->getTotalNumInputChannels()), block);
    juce::MidiBuffer midi;
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

    // A second of audio first, so the restored rack is in place before the clock runs.
    const auto total = (long long) (seconds * rate);
    double cpu = 0.0;
    for (long long done = -(long long) rate; done < total; done += block)
    {
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, noise (random));
        const auto before = threadSeconds();
        instance->processBlock (buffer, midi);
        const auto after = threadSeconds();
        if (done >= 0)
            cpu += after - before;
    }

    instance->releaseResources();
    std::printf ("process CPU time: %.6f s\n", cpu);
    return 0;
}
