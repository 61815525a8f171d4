#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace ZentrivoGUI
{

/** One automation assignment: a parameter follows host automation parameter `slot` (1..18, 0 = removed). */
struct AutomationParameter
{
    juce::String parameterId;
    int slot = 0;
};

/**
    Builds an owner's parameters from its Parameters XML document and keeps its
    automation assignments.

    The assignment list belongs to the message thread. performAutomation() may run on
    any thread, the audio thread included, so it never touches that list: each
    parameter carries an atomic copy of its slot, written whenever the list changes,
    and the parameter itself is set through the framework's parameter object (no
    value-tree write, no allocation).
*/
class ParameterManager
{
public:
    static constexpr int numAutomationSlots = 18;

    ParameterManager (juce::AudioProcessor& owner, const juce::String& stateType, const juce::String& document);

    /** Parses a Parameters document into a layout; fills ids, labels and defaults on the way. */
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const juce::String& document);

    void setAutomationParameter (const AutomationParameter& p);
    int getAutomation (const juce::String& id) const;
    int getAutomationParameter (const juce::String& id) const;
    juce::Array<AutomationParameter> getAutomations() const { return automations; }

    /** Moves every parameter assigned to `slot` to `value` (0..1) mapped through its own range. */
    void performAutomation (int slot, float value) noexcept;

    /** Registers (or removes) one listener for every parameter id of this manager. */
    void addListenerToAll (juce::AudioProcessorValueTreeState::Listener* listener);
    void removeListenerFromAll (juce::AudioProcessorValueTreeState::Listener* listener);

    /**
        A copy of a stored state tree that is safe to put in force: every parameter has
        exactly one PARAM entry (a missing entry, or one without a value, takes the
        parameter's default; a repeated one is dropped), and a value that is not a finite
        number takes the default as well. Finite values are kept as stored (the parameter
        clamps them to its range) unless they lie beyond what a float holds, which are
        clamped here. Entries of ids this manager does not know are kept as they are.
    */
    juce::ValueTree sanitiseStoredState (const juce::ValueTree& stored) const;

    /** Replaces the state with a stored tree, sanitised as above. Message thread. */
    void replaceStoredState (const juce::ValueTree& stored);

    /** True while replaceStoredState puts a stored state in force: the parameter changes it
        announces are restored values, not a person's moves (any thread). */
    bool isRestoring() const noexcept { return restoring.load (std::memory_order_acquire) > 0; }

    juce::String saveAutomationToString() const;
    void loadAutomationFromString (const juce::String& text);

    /** The "automationN" id and "Automation N" name of slot n. */
    static juce::String automationId (int n) { return "Automation" + juce::String (n); }
    static juce::String automationName (int n) { return "Automation " + juce::String (n); }

    /** Skew that puts `centre` in the middle of [min, max] (single precision, as the layout uses). */
    static float skewForCentre (float min, float max, float centre) noexcept;

    juce::StringArray ids;
    juce::StringArray labels;
    juce::Array<double> defaults;

private:
    struct Follower
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<int> slot { 0 };
    };

    void publishSlot (const juce::String& id, int slot);

    juce::Array<AutomationParameter> automations;
    std::unique_ptr<Follower[]> followers;
    int numFollowers = 0;
    std::atomic<int> restoring { 0 };

public:
    // Declared last: the layout is built (and the lists above filled) while it is constructed.
    juce::AudioProcessorValueTreeState state;
};

} // namespace ZentrivoGUI
