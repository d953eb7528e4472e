/*
 * Holds the current cursor shape and hands a newly set one to the hook, storing it first so that
 * the hook can read it back.
 */
#include "toolkit/Screen.h"

namespace {

struct CursorState {
    int cursor = crDefault;
    std::function<void(int)> hook;
};

CursorState& State()
{
    static CursorState state;
    return state;
}

} // namespace

int ScreenCursor()
{
    return State().cursor;
}

void SetScreenCursor(int cursor)
{
    State().cursor = cursor;
    if (State().hook)
        State().hook(cursor);
}

void SetScreenCursorHook(std::function<void(int)> hook)
{
    State().hook = std::move(hook);
}
