/*
 * Runs file-save dialogs asynchronously while a singleton list keeps each FileChooser alive until
 * its answer has been handled. saveDialog stores the chooser and launches it, and on completion
 * schedules its removal on the message loop before calling back. release erases a chooser by
 * address, and openSaveDialogs counts the choosers still held.
 */
#include "gui/Dialogs.h"

#include <memory>
#include <vector>

namespace ZentrivoGUI::Dialogs
{
namespace
{
    /** The dialogs waiting for an answer (message thread only); those still open when the
        framework shuts down go with it. */
    struct Pending : private juce::DeletedAtShutdown
    {
        // Clearing the instance pointer lets getInstanceWithoutCreating return null afterwards, so
        // a late release does nothing.
        ~Pending() override { clearSingletonInstance(); }
        std::vector<std::unique_ptr<juce::FileChooser>> choosers;
        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (Pending)
    };

    std::vector<std::unique_ptr<juce::FileChooser>>& pending()
    {
        return Pending::getInstance()->choosers;
    }

    void release (juce::FileChooser* chooser)
    {
        auto* instance = Pending::getInstanceWithoutCreating();
        if (instance == nullptr)
            return;
        auto& all = instance->choosers;
        for (auto it = all.begin(); it != all.end(); ++it)
            if (it->get() == chooser)
            {
                all.erase (it);
                return;
            }
    }
} // namespace

JUCE_IMPLEMENT_SINGLETON (Pending)

void saveDialog (const juce::String& title, const juce::File& folder, const juce::String& wildcard,
                 std::function<void (juce::File)> callback)
{
    auto chooser = std::make_unique<juce::FileChooser> (title, folder, wildcard);
    auto* raw = chooser.get();
    pending().push_back (std::move (chooser));
    raw->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                          | juce::FileBrowserComponent::warnAboutOverwriting,
                      [callback = std::move (callback)] (const juce::FileChooser& fc)
                      {
                          const auto chosen = fc.getResult();
                          auto* finished = &fc;
                          // The dialog goes once it has returned from this call.
                          juce::MessageManager::callAsync ([finished]
                                                           { release (const_cast<juce::FileChooser*> (finished)); });
                          // A cancelled dialog yields an empty File and produces no callback.
                          if (chosen != juce::File() && callback)
                              callback (chosen);
                      });
}

int openSaveDialogs()
{
    auto* instance = Pending::getInstanceWithoutCreating();
    // Zero when no dialog was ever opened, since the list is not created just to count it.
    return instance == nullptr ? 0 : (int) instance->choosers.size();
}
} // namespace ZentrivoGUI::Dialogs
