// Shared main of the test programs: a private HOME so data folders never touch the
// real one, and a JUCE message manager on the main thread.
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
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    juce::File (home).deleteRecursively();
    return result;
}
