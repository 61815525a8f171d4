// Every built module of the registry per stereo sample at 48 kHz in 512-sample blocks: once
// at its defaults and once with every continuous parameter of its own moved to 30 % of its
// travel (switches and the slot's own parameters stay put, so the same stages run and the
// module is measured, not the slot).
#include "dsp/TesselEQ.h"
#include "dsp/VarethEQ.h"
#include "modules/dynamics/KessikProcessor.h"
#include "modules/eq/QuonProcessor.h"
#include "modules/eq/VarethEQData.h"
#include "modules/eq/VeldorProcessor.h"
#include "modules/preamp/FerrowProcessor.h"
#include "rack/GearRegistry.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void fill (juce::AudioBuffer<float>& buffer)
{
    juce::Random random (7);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
}

bool isSlotParameter (const juce::String& id)
{
    return id.startsWith ("qx") || id == "power" || id.startsWith ("Automation");
}

/** Moves each continuous parameter of the module's own to 30 % of its normalised travel. */
void moveParameters (ViduZuvodari2::GearProcessor& module)
{
    auto* pm = module.getParameterManager();
    if (pm == nullptr)
        return;

    for (const auto& id : pm->ids)
        if (! isSlotParameter (id))
            if (auto* p = dynamic_cast<juce::AudioParameterFloat*> (pm->state.getParameter (id)))
                p->setValueNotifyingHost (0.3f);
}

using Settings = std::vector<std::pair<const char*, float>>;

/** Rows beyond defaults and moved: a module's own settings in their own units. */
struct ExtraRow
{
    const char* id;
    const char* name;
    Settings settings;
    bool externalKey = false; // fed a side-chain key block of its own noise
};

const std::vector<ExtraRow>& extraRows()
{
    static const std::vector<ExtraRow> rows = []
    {
        std::vector<ExtraRow> r {
            // Both stages shaping, 2x on: every gain computed (log and exp) at every onset and tail.
            { "Snapline",
              "both-stages",
              { { "attack", 5.0f }, { "sustain", -5.0f }, { "attack2x", 1.0f }, { "sustain2x", 1.0f } } },
            // Keyed by the slot's side-chain.
            { "Gate", "external-key", { { "qxsidechain", 1.0f } }, true },
        };

        // The preamps driven halfway, at each oversampling factor (1x, 2x, 4x, 8x).
        static const char* const factorNames[] = { "gain16-1x", "gain16-2x", "gain16-4x", "gain16-8x" };
        for (const char* preamp : { "Tolvane", "Corvel", "Trenna", "Norrick" })
            for (int index = 0; index < 4; ++index)
                r.push_back (
                    { preamp, factorNames[index], { { "gain", 16.0f }, { "qxoversampling", (float) index } } });

        // The passive equaliser with both low shelves and the high boost working, at each factor.
        static const char* const veldorNames[] = { "eq-1x", "eq-2x", "eq-4x", "eq-8x" };
        for (int index = 0; index < 4; ++index)
            r.push_back ({ "Veldor",
                           veldorNames[index],
                           { { "lowboost", 5.0f },
                             { "highboost", 5.0f },
                             { "highcut", 3.0f },
                             { "qxoversampling", (float) index } } });

        // The tape module driven halfway (at 15 ips, its default speed), at each factor.
        static const char* const ferrowNames[] = { "gain16-1x", "gain16-2x", "gain16-4x", "gain16-8x" };
        for (int index = 0; index < 4; ++index)
            r.push_back (
                { "FerrowTape", ferrowNames[index], { { "gain", 16.0f }, { "qxoversampling", (float) index } } });

        // The stepped equaliser with all seven bands at +4 dB, at each factor.
        static const char* const tesselNames[] = { "all4-1x", "all4-2x", "all4-4x", "all4-8x" };
        for (int index = 0; index < 4; ++index)
            r.push_back ({ "TesselEQ",
                           tesselNames[index],
                           { { "band50", 4.0f },
                             { "band130", 4.0f },
                             { "band320", 4.0f },
                             { "band800", 4.0f },
                             { "band2000", 4.0f },
                             { "band5000", 4.0f },
                             { "band12500", 4.0f },
                             { "qxoversampling", (float) index } } });

        // The compressors with a button pressed and driven into the threshold, at each factor.
        static const char* const compressorNames[] = { "compressing-1x", "compressing-2x", "compressing-4x",
                                                       "compressing-8x" };
        for (int index = 0; index < 4; ++index)
        {
            r.push_back (
                { "Fetline",
                  compressorNames[index],
                  { { "link", 0.0f }, { "input", -20.0f }, { "ratio", 1.0f }, { "qxoversampling", (float) index } } });
            r.push_back ({ "Optora",
                           compressorNames[index],
                           { { "peakreduction", 60.0f }, { "qxoversampling", (float) index } } });
        }

        // The channel strip with both sections working and the transformer driven halfway.
        static const char* const quonNames[] = { "low6-high-4-gain5-1x", "low6-high-4-gain5-2x", "low6-high-4-gain5-4x",
                                                 "low6-high-4-gain5-8x" };
        for (int index = 0; index < 4; ++index)
            r.push_back (
                { "ChannelQuon",
                  quonNames[index],
                  { { "low", 6.0f }, { "high", -4.0f }, { "gain", 5.0f }, { "qxoversampling", (float) index } } });

        // The one-knob compressor compressing (threshold -20 dB, compression at its default), at each factor.
        static const char* const kessikNames[] = { "threshold-20-1x", "threshold-20-2x", "threshold-20-4x",
                                                   "threshold-20-8x" };
        for (int index = 0; index < 4; ++index)
            r.push_back (
                { "Kessik", kessikNames[index], { { "threshold", -20.0f }, { "qxoversampling", (float) index } } });

        // The colour compressor at its defaults (compressing a -12 dB signal by several dB), at
        // every factor up to 32x.
        static const char* const densicaNames[] = { "defaults-1x", "defaults-2x",  "defaults-4x",
                                                    "defaults-8x", "defaults-16x", "defaults-32x" };
        for (int index = 0; index < 6; ++index)
            r.push_back ({ "Densica", densicaNames[index], { { "qxoversampling", (float) index } } });

        // The passive-style four-band equaliser with its four bands working, and at its worst
        // (every band on a shelf set between steps 3 and 4 and between settings 1 and 2: the
        // longest cascades, 48 biquads per channel), at each factor.
        static const char* const varethNames[] = { "four-1x", "four-2x", "four-4x", "four-8x" };
        static const char* const varethWorst[] = { "worst-1x", "worst-2x", "worst-4x", "worst-8x" };
        for (int index = 0; index < 4; ++index)
        {
            r.push_back ({ "VarethEQ",
                           varethNames[index],
                           { { "db1", 0.6f },
                             { "db2", 0.4f },
                             { "db3", -0.4f },
                             { "db4", 0.6f },
                             { "qxoversampling", (float) index } } });
            Settings worst { { "qxoversampling", (float) index } };
            for (const char* id : { "db1", "db2", "db3", "db4" })
                worst.push_back ({ id, 0.9f });
            for (const char* id : { "bandwidth1", "bandwidth2", "bandwidth3", "bandwidth4" })
                worst.push_back ({ id, 75.0f });
            for (const char* id : { "shelf1", "shelf2", "shelf3", "shelf4" })
                worst.push_back ({ id, 1.0f });
            r.push_back ({ "VarethEQ", varethWorst[index], worst });
        }
        return r;
    }();
    return rows;
}

void runModule (benchmark::State& state, const std::string& id, bool moved, const Settings& settings = {},
                bool externalKey = false)
{
    auto module = ViduZuvodari2::GearRegistry::create (id);
    // Settings first, so that an oversampling factor is built by prepare, not faded in while measured.
    for (const auto& [parameter, value] : settings)
        if (auto* p = module->getParameterManager()->state.getParameter (parameter))
            p->setValueNotifyingHost (p->convertTo0to1 (value));
    module->setRateAndBufferSizeDetails (sampleRate, blockSize);
    module->prepareToPlay (juce::dsp::ProcessSpec { sampleRate, (juce::uint32) blockSize, 2 });
    if (moved)
        moveParameters (*module);

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize), key (2, blockSize);
    fill (source);
    juce::ScopedNoDenormals noDenormals;

    key.makeCopyOf (source);
    key.reverse (0, blockSize);
    juce::dsp::AudioBlock<float> keyBlock (key);
    juce::dsp::ProcessContextReplacing<float> keyContext (keyBlock);
    module->setKeyContext (externalKey ? &keyContext : nullptr);

    for (auto _ : state)
    {
        // Fresh noise every block, so that a module with gain cannot run into silence or overflow.
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, 0, blockSize);
        juce::dsp::AudioBlock<float> block (buffer);
        module->process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const auto frames = (double) state.iterations() * blockSize;
    state.SetItemsProcessed ((int64_t) frames);
    state.counters["ns_per_stereo_sample"] =
        benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}

/** Densica switching 1x -> 32x -> 1x: the longest single block over both change-overs (the
    fades and the silent-point switches), against the 10.7 ms a 512-sample block lasts at 48 kHz. */
void runDensicaSwitch (benchmark::State& state)
{
    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fill (source);
    juce::ScopedNoDenormals noDenormals;
    double longest = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto module = ViduZuvodari2::GearRegistry::create ("Densica");
        module->setRateAndBufferSizeDetails (sampleRate, blockSize);
        module->prepareToPlay (juce::dsp::ProcessSpec { sampleRate, (juce::uint32) blockSize, 2 });
        auto* factor = module->getParameterManager()->state.getParameter ("qxoversampling");
        state.ResumeTiming();

        for (float index : { 5.0f, 0.0f })
        {
            factor->setValueNotifyingHost (factor->convertTo0to1 (index));
            for (int b = 0; b < (int) (0.6 * sampleRate / blockSize); ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, source, ch, 0, blockSize);
                juce::dsp::AudioBlock<float> block (buffer);
                const auto start = std::chrono::steady_clock::now();
                module->process (juce::dsp::ProcessContextReplacing<float> (block));
                const auto took = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start);
                longest = std::max (longest, took.count());
                benchmark::DoNotOptimize (buffer.getReadPointer (0));
            }
        }
    }

    state.counters["longest_block_ms"] = longest;
    state.counters["budget_ms"] = blockSize / sampleRate * 1000.0;
}

/** Reports ns per stereo sample of a block-processing step over fresh noise. */
template <typename Step> void runSection (benchmark::State& state, Step&& step)
{
    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fill (source);
    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, 0, blockSize);
        juce::dsp::AudioBlock<float> block (buffer);
        step (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const auto frames = (double) state.iterations() * blockSize;
    state.SetItemsProcessed ((int64_t) frames);
    state.counters["ns_per_stereo_sample"] =
        benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** The passive equaliser's section alone (five biquads per channel), at the host rate. */
void runVeldorEqualiser (benchmark::State& state)
{
    ViduZuvodari2::VeldorEQStereo eq;
    eq.reset (sampleRate);
    eq.setKnob (ViduZuvodari2::VeldorLowBand::lowBoost, 0.5f);
    eq.setKnob (ViduZuvodari2::VeldorLowBand::highBoost, 0.5f);
    eq.setKnob (ViduZuvodari2::VeldorLowBand::highCut, 0.3f);
    eq.calc();

    runSection (state,
                [&] (juce::dsp::AudioBlock<float>& block)
                { eq.process (juce::dsp::ProcessContextReplacing<float> (block)); });
}

/** Ferrow Tape's stages alone: the 30 ips network (seven sections), the tube model at the
    host rate with "gain" 16, and the speed switch while it fades (its most expensive state). */
void runFerrowNetwork (benchmark::State& state)
{
    ViduZuvodari2::FerrowProcessor module;
    module.prepareToPlay (juce::dsp::ProcessSpec { sampleRate, (juce::uint32) blockSize, 2 });
    runSection (state,
                [&] (juce::dsp::AudioBlock<float>& block)
                { module.processNetwork (3, juce::dsp::ProcessContextReplacing<float> (block)); });
}

void runFerrowPreamp (benchmark::State& state)
{
    ViduZuvodari2::FerrowProcessor module;
    module.prepareToPlay (juce::dsp::ProcessSpec { sampleRate, (juce::uint32) blockSize, 2 });
    auto& preamp = module.getPreamp();
    preamp.setInputGainDecibels (12.0f);
    runSection (state,
                [&] (juce::dsp::AudioBlock<float>& block)
                { preamp.process (juce::dsp::ProcessContextReplacing<float> (block)); });
}

void runFerrowSwitch (benchmark::State& state)
{
    ModellingDSP::ZentrivoDSP::QuickSwitch speedSwitch;
    speedSwitch.prepare (sampleRate);
    runSection (state,
                [&] (juce::dsp::AudioBlock<float>& block)
                {
                    if (! speedSwitch.isActive())
                        speedSwitch.fadeOut();
                    speedSwitch.process (block, 0);
                });
}

/** Kessik's stages alone at the host rate, compressing at a -20 dB threshold: the emphasis pair
    (pre and de-emphasis, the bands the module runs), the linked compressor pair, the transformer pair, the DC blockers.
 */
enum class KessikStage
{
    emphasis,
    compressor,
    transformer,
    dcBlockers
};

void runKessikStage (benchmark::State& state, KessikStage stage)
{
    ViduZuvodari2::KessikProcessor module;
    if (auto* p = module.getParameterManager()->state.getParameter ("threshold"))
        p->setValueNotifyingHost (p->convertTo0to1 (-20.0f));
    module.prepareToPlay (juce::dsp::ProcessSpec { sampleRate, (juce::uint32) blockSize, 2 });
    auto& model = module.getModel();
    runSection (state,
                [&] (juce::dsp::AudioBlock<float>& block)
                {
                    const juce::dsp::ProcessContextReplacing<float> context (block);
                    switch (stage)
                    {
                    case KessikStage::emphasis:
                        module.getPreEmphasis().process (context);
                        module.getDeEmphasis().process (context);
                        break;
                    case KessikStage::compressor: model.stereoCompressor.processBlock (context, nullptr); break;
                    case KessikStage::transformer: module.getTransformers().process (context); break;
                    case KessikStage::dcBlockers: module.getDCBlockers().process (context); break;
                    }
                });
}

/** The stepped equaliser's stages alone at the host rate, all seven bands at +4 dB: the two
    banks; the banks with the output gain and the DC blocker; the transformer alone. */
enum class TesselStage
{
    banks,
    equaliser,
    transformer
};

void runTesselStage (benchmark::State& state, TesselStage stage)
{
    using namespace ModellingDSP::ZentrivoDSP;
    TesselEQStereo eq;
    eq.reset (sampleRate);
    for (int b = 0; b < TesselEQSample::numBands; ++b)
        eq.setBandGain (b, 4.0f);

    StereoTransformer transformers;
    for (const auto& [id, value] : Settings { { "attack", 90.38f },
                                              { "release", 24.4f },
                                              { "gain", 0.3122f },
                                              { "bias", 0.1959f },
                                              { "mixShape", 1.0f },
                                              { "isTransient", 0.0f },
                                              { "isTransientMultiply", 0.0f },
                                              { "feedbackGain", 0.11f },
                                              { "feedbackBias", 0.65f },
                                              { "feedbackBiasEnabled", 1.0f } })
        transformers.parameterChanged (id, value);
    transformers.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    runSection (state,
                [&] (juce::dsp::AudioBlock<float>& block)
                {
                    juce::dsp::ProcessContextReplacing<float> context (block);
                    if (stage == TesselStage::banks)
                    {
                        using Bank = ParallelFilterBankMatchedWithSeparation;
                        float* l = block.getChannelPointer (0);
                        float* r = block.getChannelPointer (1);
                        eq[0].beginBlock();
                        eq[1].beginBlock();
                        Bank::processPair (eq[0].bankB, l, eq[1].bankB, r, blockSize);
                        Bank::processPair (eq[0].bankA, l, eq[1].bankA, r, blockSize);
                    }
                    else if (stage == TesselStage::equaliser)
                        eq.process (context);
                    else
                        transformers.process (context);
                });
}

/** What one band change costs the audio thread: both channels' two filters designed. */
void runTesselBandChange (benchmark::State& state)
{
    ModellingDSP::ZentrivoDSP::TesselEQStereo eq;
    eq.reset (sampleRate);
    int step = 0;
    for (auto _ : state)
    {
        eq.setBandGain (3, (float) (step++ % 17 - 8));
        benchmark::ClobberMemory();
    }
}

/** The channel strip's stages alone at the host rate ("low" 6, "high" -4, "gain" 5): the
    equaliser (five biquads per channel) and the transformer. */
void runQuonStage (benchmark::State& state, bool equaliserStage)
{
    using namespace ModellingDSP::ZentrivoDSP;
    ViduZuvodari2::QuonEQStereo eq;
    eq.reset (sampleRate);
    eq.setLowAmount (0.6f);
    eq.setHighAmount (-0.4f);
    eq.calc();

    StereoTransformer transformers;
    for (const auto& [id, value] : Settings { { "attack", 90.38f },
                                              { "release", 24.4f },
                                              { "gain", ViduZuvodari2::QuonProcessor::driveFor (5.0f) },
                                              { "bias", 0.1959f },
                                              { "mixShape", 1.0f },
                                              { "isTransient", 0.0f },
                                              { "isTransientMultiply", 0.0f },
                                              { "feedbackGain", 0.11f },
                                              { "feedbackBias", 0.65f },
                                              { "feedbackBiasEnabled", 1.0f } })
        transformers.parameterChanged (id, value);
    transformers.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    runSection (state,
                [&] (juce::dsp::AudioBlock<float>& block)
                {
                    juce::dsp::ProcessContextReplacing<float> context (block);
                    if (equaliserStage)
                        eq.process (context);
                    else
                        transformers.process (context);
                });
}

/** The passive-style equaliser alone (both channels, four bands working, 1x). */
void runVarethEqualiser (benchmark::State& state)
{
    namespace Data = ViduZuvodari2::VarethEQData;
    ModellingDSP::ZentrivoDSP::VarethEQStereo eq (Data::lowShelf(), Data::bell(), Data::highShelf());
    const float gains[4] = { 0.6f, 0.4f, -0.4f, 0.6f };
    for (int b = 0; b < 4; ++b)
        eq.setGain (b, gains[b]);
    eq.setShelf (1, false);
    eq.setShelf (2, false);
    eq.reset (sampleRate);

    runSection (state,
                [&] (juce::dsp::AudioBlock<float>& block)
                { eq.process (juce::dsp::ProcessContextReplacing<float> (block)); });
}

/** What one "frequency1" change costs the audio thread (every filter of band 1's two sets in
    both channels redesigned, 88 filters), and one gain sign flip (the same filters). */
void runVarethChange (benchmark::State& state, bool frequency)
{
    namespace Data = ViduZuvodari2::VarethEQData;
    ModellingDSP::ZentrivoDSP::VarethEQStereo eq (Data::lowShelf(), Data::bell(), Data::highShelf());
    eq.reset (sampleRate);
    int step = 0;
    for (auto _ : state)
    {
        ++step;
        if (frequency)
            eq.setFrequency (0, 0.5f + (float) (step % 7));
        else
            eq.setGain (0, (step & 1) != 0 ? -0.5f : 0.5f);
        benchmark::ClobberMemory();
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    for (const auto* row : ViduZuvodari2::GearRegistry::builtEntries())
    {
        const std::string id = row->id;
        benchmark::RegisterBenchmark (("Module/" + id + "/defaults").c_str(),
                                      [id] (benchmark::State& s) { runModule (s, id, false); })
            ->Unit (benchmark::kMicrosecond);
        benchmark::RegisterBenchmark (("Module/" + id + "/moved").c_str(),
                                      [id] (benchmark::State& s) { runModule (s, id, true); })
            ->Unit (benchmark::kMicrosecond);
    }

    for (const auto& row : extraRows())
        benchmark::RegisterBenchmark ((std::string ("Module/") + row.id + "/" + row.name).c_str(),
                                      [&row] (benchmark::State& s)
                                      { runModule (s, row.id, false, row.settings, row.externalKey); })
            ->Unit (benchmark::kMicrosecond);

    benchmark::RegisterBenchmark ("Section/Veldor/equaliser", runVeldorEqualiser)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("Section/FerrowTape/network", runFerrowNetwork)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("Section/FerrowTape/preamp-1x", runFerrowPreamp)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("Section/FerrowTape/switch-fading", runFerrowSwitch)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("Section/TesselEQ/banks",
                                  [] (benchmark::State& s) { runTesselStage (s, TesselStage::banks); })
        ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("Section/TesselEQ/equaliser",
                                  [] (benchmark::State& s) { runTesselStage (s, TesselStage::equaliser); })
        ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("Section/TesselEQ/transformer",
                                  [] (benchmark::State& s) { runTesselStage (s, TesselStage::transformer); })
        ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("Design/TesselEQ/band-change", runTesselBandChange);
    benchmark::RegisterBenchmark ("Section/ChannelQuon/equaliser", [] (benchmark::State& s) { runQuonStage (s, true); })
        ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("Section/ChannelQuon/transformer",
                                  [] (benchmark::State& s) { runQuonStage (s, false); })
        ->Unit (benchmark::kMicrosecond);
    for (const auto& [name, stage] :
         { std::pair { "emphasis", KessikStage::emphasis }, std::pair { "compressor", KessikStage::compressor },
           std::pair { "transformer", KessikStage::transformer },
           std::pair { "dc-blockers", KessikStage::dcBlockers } })
        benchmark::RegisterBenchmark ((std::string ("Section/Kessik/") + name).c_str(),
                                      [stage = stage] (benchmark::State& s) { runKessikStage (s, stage); })
            ->Unit (benchmark::kMicrosecond);

    benchmark::RegisterBenchmark ("Switch/Densica/1x-32x-1x", runDensicaSwitch)
        ->Unit (benchmark::kMillisecond)
        ->Iterations (3);

    benchmark::RegisterBenchmark ("Section/VarethEQ/equaliser", runVarethEqualiser)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("Design/VarethEQ/frequency1-change",
                                  [] (benchmark::State& s) { runVarethChange (s, true); });
    benchmark::RegisterBenchmark ("Design/VarethEQ/gain-sign-flip",
                                  [] (benchmark::State& s) { runVarethChange (s, false); });

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
