#pragma once

#include "dsp/BiquadCascade.h"
#include "dsp/Filters.h"
#include "dsp/InputOutput.h"
#include "dsp/Saturation.h"
#include "modules/RackModule.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <initializer_list>

namespace ViduZuvodari2
{

/**
    The channel preamps: a fixed filter network at the host rate, a non-linear block inside
    the oversampler, an output trim ramped over 20 ms, and an LED that shows how hard the
    block is driven. "gain" drives the block, "trim" sets the output level in dB.

    Steps per block: input meter, network, the oversampled block, output meter, trim.

    Threads: "gain" goes straight to the block's ramp target (an atomic); "trim" is stored in
    an atomic and taken by the audio thread at its next block; the meters publish atomics
    that getVU reads.
*/
class PreampProcessor : public RackModule
{
public:
    float getVU (int) override;
    juce::String getProductName() const { return productName; }

    /** The LED for the last block's published input and output peaks: 1 - sqrt (r) with
        r = clamp (0.6 out / in, 0, 1); 0 when the input peak is not above 0. */
    static float ledForPeaks (float inputPeak, float outputPeak) noexcept;

    static const char* parameterDocument();

    /** A knob's place on the panel and its film strip. */
    struct Place
    {
        float x, y, w, h;
        const char* image;
    };

    /** What sets one preamp apart from the others (besides its non-linear block). */
    struct Flavour
    {
        const char* id;
        const char* name;
        const char* productName;
        const char* menuHeader;
        const char* background;
        Place gain, trim;
        float vuX, vuY;
        bool trimFirst;                       // the panel declares "trim" before "gain"
        std::initializer_list<float> network; // groups of type, frequency, Q, gain, enabled
    };

    static juce::String layoutDocument (const Flavour& flavour);

    static constexpr double trimRampSeconds = 0.02;
    static constexpr int maximumOversamplingIndex = 3;

    /** The fixed filter network's designs (host rate). */
    ModellingDSP::ZentrivoDSP::IIRCascade& getNetwork() noexcept { return network; }

    /** The fixed network alone on a block, as process runs it (for tests). */
    void processNetwork (Context context) noexcept { runningNetwork.process (context); }

    /** A filter's design as one direct-form section. The state-variable path is the bilinear
        transform of m0 + m1 BP + m2 LP prewarped by g, which is one biquad as well. */
    static ModellingDSP::ZentrivoDSP::FilterDesign::Biquad sectionOf (
        const ModellingDSP::ZentrivoDSP::FilterDesign::FilterCoefficients& design) noexcept;

    /** The most sections a network has. */
    static constexpr int maximumNetworkSections = 4;

protected:
    explicit PreampProcessor (const Flavour& flavour);

    /** "gain" (0 ... 32) to the non-linear block; any thread. */
    virtual void sendGain (float value) noexcept = 0;

private:
    void applyPendingChanges() noexcept override;
    void processModule (Context context) noexcept override;
    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void moduleParameterChanged (const juce::String& id, float value) override;

    const char* productName;
    juce::dsp::Gain<float> trimGain;
    ModellingDSP::ZentrivoDSP::IIRCascade network;

    // The network's designs, run as one pipelined cascade of direct-form sections over both
    // channels (unused sections pass the signal on). Designed in prepare; fixed afterwards.
    ModellingDSP::ZentrivoDSP::StereoBiquadCascade<maximumNetworkSections> runningNetwork;
    ModellingDSP::ZentrivoDSP::LEDMeter inputMeter, outputMeter;

    std::atomic<float> trimDb { 0.0f };
    std::atomic<bool> trimPending { false };
};

//==============================================================================
/** The preamps built on the tube model between pre- and de-emphasis. */
class TubePreampProcessor : public PreampProcessor
{
public:
    /** The tube model's own settings, sent once from the constructor. */
    struct Setting
    {
        const char* id;
        float value;
    };

    ModellingDSP::ZentrivoDSP::AnalogPreamp& getPreamp() noexcept { return preamp; }

protected:
    TubePreampProcessor (const Flavour& flavour, std::initializer_list<Setting> settings);

private:
    void sendGain (float value) noexcept override;

    ModellingDSP::ZentrivoDSP::AnalogPreamp preamp;

    ParameterListening listening { *this };
};

/** The preamps built on the transformer saturator. */
class TransformerPreampProcessor : public PreampProcessor
{
public:
    using Setting = TubePreampProcessor::Setting;

    ModellingDSP::ZentrivoDSP::StereoTransformer& getTransformers() noexcept { return transformers; }

protected:
    /** "gain" v drives the transformers with 10^(gainFactor v / 20). */
    TransformerPreampProcessor (const Flavour& flavour, std::initializer_list<Setting> settings, float gainFactor);

private:
    void sendGain (float value) noexcept override;

    ModellingDSP::ZentrivoDSP::StereoTransformer transformers;
    const float gainFactor;

    ParameterListening listening { *this };
};

//==============================================================================
class TolvaneProcessor : public TubePreampProcessor
{
public:
    TolvaneProcessor();
};

class TrennaProcessor : public TubePreampProcessor
{
public:
    TrennaProcessor();
};

class CorvelProcessor : public TransformerPreampProcessor
{
public:
    CorvelProcessor();
};

class NorrickProcessor : public TransformerPreampProcessor
{
public:
    NorrickProcessor();
};

} // namespace ViduZuvodari2
