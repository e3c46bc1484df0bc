#pragma once

#include <functional>

class QWindow;

namespace platform {

// Hands the move of a frameless window to the window system, as a title bar drag does. Tests
// install a hook that answers in place of the window system.
class WindowMove
{
public:
    using Hook = std::function<bool(QWindow *window)>;

    // Returns whether the window system took over the move; false leaves the caller to move the
    // window itself.
    static bool startSystemMove(QWindow *window);

    // An empty hook restores the real hand-over.
    static void setHook(Hook hook);
};

} // namespace platform
