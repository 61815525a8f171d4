#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>

/** Icons prepared off the message thread for the gear browser. This product prepares none:
    its one job only raises the ready flag. */
class IconCache
{
public:
    IconCache();
    ~IconCache();

    bool isReady() const noexcept { return ready.load(); }

private:
    std::atomic<bool> ready { false };
    juce::StringArray names;
    juce::Array<juce::Image> images;
    juce::ThreadPool pool { 1 }; // last: stopped before the members its job touches

    JUCE_DECLARE_NON_COPYABLE (IconCache)
};
