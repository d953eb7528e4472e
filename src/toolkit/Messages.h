#pragma once

#include <functional>

// Lets the application handle pending window messages during long work on the
// user-interface thread, so the window repaints. Without an application
// object (tests, benchmarks) it does nothing.
void ProcessMessages();

// Runs work that may block for long (waiting on another process) on a thread
// of its own, while this thread goes on handling everything but the user's
// input (paints, timers, the close box), so the window keeps drawing itself
// and takes no click that could start other work meanwhile; the input waits
// until the work is done. Returns then, or throws what the work threw.
// Without an application object the work runs here.
void RunAside(const std::function<void()>& work);
