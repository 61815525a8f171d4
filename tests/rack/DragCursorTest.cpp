// The open-hand cursor over draggable panels: one for every slot of the process (a cursor is a
// window-system object, and each module change used to make another), the plain arrow over an
// empty slot.
#include "support/ProcessorFixture.h"

using namespace calderwyn::test;

namespace
{
class DragCursor : public ProcessorFixture
{
protected:
    void showModule (int index, const juce::String& id)
    {
        slot (index).setGear (id, nullptr, false);
        // The cursor is set by a message posted to the message thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
};
} // namespace

TEST_F (DragCursor, SlotsShareOneHandAndAnEmptySlotShowsTheArrow)
{
    prepare();
    showModule (0, "G-EQ");
    showModule (1, "HPLP");
    const auto hand = slot (0).getMouseCursor();
    EXPECT_NE (hand, juce::MouseCursor (juce::MouseCursor::NormalCursor));
    EXPECT_EQ (slot (1).getMouseCursor(), hand);

    showModule (1, "None");
    EXPECT_EQ (slot (1).getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // A module change later takes the same cursor again.
    showModule (1, "Gate");
    showModule (0, "Chorus");
    EXPECT_EQ (slot (1).getMouseCursor(), hand);
    EXPECT_EQ (slot (0).getMouseCursor(), hand);
}
