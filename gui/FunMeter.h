#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The two-row level meter of the header and of every slot strip. It keeps only the values of
    the last setGain; its owners poll the published meter values on their timers. */
class FunMeter : public juce::Component
{
public:
    explicit FunMeter (juce::String caption);

    /** Peaks and ballistic levels as linear gains. NaN counts as silence and +inf as full
        scale, so nothing on screen is ever NaN. */
    void setGain (float peak1, float env1, float peak2, float env2);
    void paint (juce::Graphics& g) override;

    /** 20 log10(x), floored at -100; -100 for silence. */
    static float gainToDecibels (float gain) noexcept;
    /** ((dB + 100) / 106)^2.5 clamped to 0..1: -100 dB is 0, 0 dB the threshold, +6 dB 1. */
    static float map (float decibels) noexcept;

    bool inputOutputMode = false;
    float bar1 = 0.0f, bar2 = 0.0f;
    float marker1 = 0.0f, marker2 = 0.0f;
    float threshold = 0.86444091796875f;
    juce::String firstText;
    juce::String secondText { "0db" };

    /** How many times setGain asked for a repaint: only when the drawn frame or a text changed. */
    int getRepaintRequests() const noexcept { return repaintRequests; }

    static constexpr juce::uint32 trackColour = 0xff7c7d7d, levelColour = 0xffe2e3e3, overColour = 0xff864e4e,
                                  tickColour = 0xff191b1b, bandColour = 0xff222222;

private:
    /** Everything paint() draws that the levels decide, in pixels. */
    struct Frame
    {
        int width = -1, height = -1;
        int bar[2] {}, marker[2] {}, over[2] {};
        bool markerOver[2] {};
        juce::String first, second;
        bool operator== (const Frame&) const;
    };
    struct Geometry
    {
        int half, row, thickness, length, barX;
        int rowY[2];
    };
    Geometry geometry() const noexcept;
    Frame frame() const;

    Frame shown;
    int repaintRequests = 0;
};
