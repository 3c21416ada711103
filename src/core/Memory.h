#pragma once

namespace trelva::core {

// Gives the pages of freed heap memory back to the system. The C library keeps what large
// short-lived structures (a catalogue snapshot and its build) leave free, in every thread's
// arena, so the resident size would stay at its highest. Does nothing where the C library has
// no such call.
void releaseFreedMemory();

}  // namespace trelva::core
