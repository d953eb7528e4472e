#pragma once

// Lets the application handle pending window messages during long work on the
// user-interface thread, so the window repaints. Without an application
// object (tests, benchmarks) it does nothing.
void ProcessMessages();
