#pragma once

// A bare virtual display (Xvfb) has no window manager, so the atoms the framework takes "only
// if they exist" are missing there, and the framework hands a missing one to the server; the
// default X error handler then ends the process. A BareDisplay makes those atoms and reports
// X errors instead of exiting, for as long as it lives (a virtual display forgets its atoms
// when its last client leaves, so its connection stays open). For tests and benchmarks.
namespace calderwyn::test
{
class BareDisplay
{
public:
    BareDisplay();
    ~BareDisplay();
    BareDisplay (const BareDisplay&) = delete;
    BareDisplay& operator= (const BareDisplay&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }
    /** X errors reported since the process started. */
    static int errors() noexcept;

private:
    void* display = nullptr;
};
} // namespace calderwyn::test
