// Shared main of the test programs: a private HOME so data folders never touch the
// real one, and a JUCE message manager on the main thread (on a display, when there is one).
#include "support/BareDisplay.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    std::string base = std::getenv ("CALDERWYN_TEST_TMP") != nullptr ? std::getenv ("CALDERWYN_TEST_TMP") : "/tmp";
    std::string home = base + "/home-XXXXXX";
    juce::File (base).createDirectory();
    if (mkdtemp (home.data()) != nullptr)
        setenv ("HOME", home.c_str(), 1);

    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        // On a display without a window manager (xvfb-run), the atoms the framework expects
        // one to make exist before the framework looks them up.
        calderwyn::test::BareDisplay display;
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    juce::File (home).deleteRecursively();
    return result;
}
