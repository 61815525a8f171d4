// The hold a processor takes at the end of its destructor when a host destroys it on another
// thread: while held, nothing posted to the message thread runs; a message thread that handles
// nothing is given up on after the timeout instead of hanging the host.
#include "core/MessageThreadHold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST (MessageThreadHold, PostedCallsWaitUntilItIsLetGo)
{
    std::atomic<bool> ran { false }, held { false }, ranWhileHeld { false }, done { false };
    std::thread host (
        [&]
        {
            {
                MessageThreadHold hold;
                hold.acquire (5000);
                held = hold.isHeld();
                juce::MessageManager::callAsync ([&] { ran = true; });
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                ranWhileHeld = ran.load();
            }
            done = true;
        });
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    host.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_TRUE (held);
    EXPECT_FALSE (ranWhileHeld);
    EXPECT_TRUE (ran);
}

TEST (MessageThreadHold, GivesUpOnAMessageThreadThatHandlesNothing)
{
    bool held = true;
    auto waited = std::chrono::milliseconds (0);
    std::thread host (
        [&]
        {
            const auto start = std::chrono::steady_clock::now();
            MessageThreadHold hold;
            hold.acquire (200);
            held = hold.isHeld();
            waited = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start);
        });
    host.join(); // the message thread (this one) handles nothing meanwhile
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_FALSE (held);
    EXPECT_GE (waited.count(), 150);
    EXPECT_LT (waited.count(), 3000);
}

TEST (MessageThreadHold, OnTheMessageThreadThereIsNothingToHold)
{
    MessageThreadHold hold;
    hold.acquire (200);
    EXPECT_FALSE (hold.isHeld());
    bool ran = false;
    juce::MessageManager::callAsync ([&] { ran = true; });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (ran);
}

#include "support/ProcessorFixture.h"

/** A host destroying the plug-in on its own thread while the message thread runs the slots'
    posted calls (the cursor each module change posts) and timers: the destruction waits for the
    message thread, and what runs afterwards finds its slot gone. */
TEST (MessageThreadHold, ProcessorDestroyedOnAnotherThreadWhileTheMessageThreadWorks)
{
    calderwyn::test::RegisterTestModules registration;
    for (int round = 0; round < 5; ++round)
    {
        auto processor = std::make_unique<ViduZuvodari2AudioProcessor>();
        processor->prepareToPlay (48000.0, 256);
        const char* modules[] = { "G-EQ", "HPLP", "Gate", "Chorus" };
        for (int slot = 0; slot < 4; ++slot)
            processor->getRack()[slot]->setGear (modules[slot], nullptr, false);

        std::atomic<bool> done { false };
        std::thread host (
            [&]
            {
                processor.reset();
                done = true;
            });
        while (! done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        host.join();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
}
