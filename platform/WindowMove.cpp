#include "WindowMove.h"

#include <QWindow>

namespace platform {

namespace {
// GUI thread only, like the windows it moves.
WindowMove::Hook g_hook;
} // namespace

bool WindowMove::startSystemMove(QWindow *window)
{
    if (g_hook)
        return g_hook(window);
    return window && window->startSystemMove();
}

void WindowMove::setHook(Hook hook)
{
    g_hook = std::move(hook);
}

} // namespace platform
