#pragma once

#include <functional>

// The application's mouse cursor shape. Code below the user interface sets it
// around long work; the window layer hooks in to show it.

constexpr int crDefault = 0;
constexpr int crHourGlass = -11;
constexpr int crSQLWait = -17;

int ScreenCursor();
void SetScreenCursor(int cursor);

// Called with every new shape; an empty hook only remembers the value.
void SetScreenCursorHook(std::function<void(int)> hook);
