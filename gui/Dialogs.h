#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ZentrivoGUI::Dialogs
{
/**
    Opens the framework's save dialog titled `title` in `folder`, listing `wildcard`, and warning
    before an existing file is overwritten. `callback` runs once, on the message thread, with
    the full path the user confirmed; it does not run when the dialog is cancelled. The dialog
    keeps itself alive until it answers, whoever asked for it may be gone by then: callbacks
    check that what they touch still exists.
*/
void saveDialog (const juce::String& title, const juce::File& folder, const juce::String& wildcard,
                 std::function<void (juce::File)> callback);

/** Dialogs opened by saveDialog that have not answered yet. */
int openSaveDialogs();
} // namespace ZentrivoGUI::Dialogs
