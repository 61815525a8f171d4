#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

/** Keeps the message thread out while the plug-in takes its components apart.

    Hosts destroy a plug-in on whatever thread they like; the slots are components whose
    timers and posted calls run on the message thread, and a component's safe pointer is not
    safe across threads: a call that found its slot alive could go on using it while another
    thread deleted it. Held from the end of the processor's destructor until the rack is gone,
    this lock lets no message be handled meanwhile; what was posted runs afterwards and finds
    its slot gone.

    On the message thread itself (or without a message manager) there is nothing to hold. A
    message thread that handles nothing for `timeoutMs` (a program that never runs its loop) is
    given up on, and the destruction goes on without it, as it would without this hold. */
class MessageThreadHold
{
public:
    MessageThreadHold() = default;
    MessageThreadHold (const MessageThreadHold&) = delete;
    MessageThreadHold& operator= (const MessageThreadHold&) = delete;

    ~MessageThreadHold()
    {
        if (held)
            lock.exit();
    }

    void acquire (int timeoutMs = 2000)
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (held || mm == nullptr || mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager())
            return;

        std::mutex m;
        std::condition_variable finished;
        bool done = false;
        std::thread watchdog (
            [&]
            {
                std::unique_lock<std::mutex> hold (m);
                if (! finished.wait_for (hold, std::chrono::milliseconds (timeoutMs), [&] { return done; }))
                    lock.abort();
            });

        held = lock.tryEnter();

        {
            const std::lock_guard<std::mutex> hold (m);
            done = true;
        }
        finished.notify_one();
        watchdog.join();
    }

    bool isHeld() const noexcept { return held; }

private:
    juce::MessageManager::Lock lock;
    bool held = false;
};
