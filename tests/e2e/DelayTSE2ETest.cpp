// Delay (TS) through the real plug-in binary with the host's tempo arriving as a time:Position
// on the control input (calderwyn-render --tempo / --tempo-at): echoes at the note values of
// that tempo, a tempo change that clears the echoes in flight and moves the taps, and the
// tempo bound the module computes with.
#ifdef CALDERWYN_RENDER_EXECUTABLE

#include "tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace calderwyn::test;

namespace
{
const std::string uri = "urn:zentrivo:calderwyn";
constexpr int rate = 48000;
// Long enough for the rack to swap the module in and for the taps to finish their 0.2 s
// glide from the tempo the module was prepared at to the host's.
constexpr int preroll = rate / 2;

Audio impulses (std::size_t frames, std::initializer_list<std::size_t> at)
{
    Audio a { 2, rate, std::vector<float> (frames * 2, 0.0f) };
    for (const auto n : at)
        a.samples[2 * n] = a.samples[2 * n + 1] = 1.0f;
    return a;
}

/** Frame of the largest magnitude of the left channel in [from, to). */
std::size_t peakFrame (const Audio& a, std::size_t from, std::size_t to)
{
    std::size_t best = from;
    for (std::size_t n = from; n < std::min (to, a.frames()); ++n)
        if (std::abs (a.at (n, 0)) > std::abs (a.at (best, 0)))
            best = n;
    return best;
}

float peakLevel (const Audio& a, std::size_t from, std::size_t to)
{
    float peak = 0.0f;
    for (std::size_t n = from; n < std::min (to, a.frames()); ++n)
        for (int ch = 0; ch < a.channels; ++ch)
            peak = std::max (peak, std::abs (a.at (n, ch)));
    return peak;
}
} // namespace

TEST (DelayTSThroughBinary, EchoesAtTheNoteValuesOfTheHostTempo)
{
    TempFolder folder;
    struct Case
    {
        double bpm;
        int note;
        double beats;
    };
    // Quarter at 120 BPM: 24000 frames; then a few notes at 90 BPM; the bound: 11 BPM is
    // taken as 20 BPM, and 999 BPM is followed.
    for (const auto c : { Case { 120, 6, 1.0 }, Case { 120, 9, 0.5 }, Case { 90, 3, 2.0 }, Case { 90, 11, 1.0 / 3.0 },
                          Case { 90, 7, 1.5 }, Case { 11, 6, 1.0 }, Case { 999, 6, 1.0 } })
    {
        const double bpm = std::max (20.0, c.bpm);
        const double exact = 60.0 / bpm * c.beats * rate;
        const auto echo = (std::size_t) exact;
        const std::size_t at = 1000;
        const auto input = impulses (at + echo + 4000, { at });

        const auto out = renderRack (folder, uri, "DelayTS:delay=" + std::to_string (c.note) + ":feedback=0:mix=100",
                                     input, preroll, { "--tempo", std::to_string (c.bpm) });
        ASSERT_EQ (out.audio.frames(), input.frames());
        EXPECT_NEAR ((double) peakFrame (out.audio, at + 1, out.audio.frames()), (double) (at + echo), 1.0)
            << c.bpm << " BPM, note " << c.note;
        // A fractional delay shares the echo between the two frames around it.
        const double fraction = exact - (double) echo;
        EXPECT_NEAR (out.audio.at (at + echo, 0), 1.0 - fraction, 0.01) << c.bpm << " BPM, note " << c.note;
        EXPECT_NEAR (out.audio.at (at + echo + 1, 0), fraction, 0.01) << c.bpm << " BPM, note " << c.note;
    }
}

TEST (DelayTSThroughBinary, ATempoChangeMovesTheTapsAndClearsTheEchoes)
{
    TempFolder folder;
    // A quarter at 120 BPM (24000 frames) is on its way when the tempo drops to 90 at 12000.
    const auto input = impulses (100000, { 1000, 40000 });
    const auto out = renderRack (folder, uri, "DelayTS:delay=6:feedback=50:mix=100", input, preroll,
                                 { "--tempo", "120", "--tempo-at", "12000:90" });
    ASSERT_EQ (out.audio.frames(), input.frames());

    EXPECT_LT (peakLevel (out.audio, 12000, 40000), 1.0e-6f) << "the echo in flight was not cleared";
    EXPECT_EQ (peakFrame (out.audio, 40001, 100000), (std::size_t) (40000 + 32000));
}

#endif
