#pragma once

namespace trelva::core {

// Has the C library give every block of 256 KiB or more its own mapping, for the whole process.
// Such a block goes back to the system as soon as it is freed, and one that grows (a catalogue
// snapshot's text while the main thread appends to it) grows in place instead of being copied
// into a new block. Left alone, the C library raises that limit each time a large block is
// freed, and later large blocks come from the heap, where growing one copies it. Call first
// thing in main(). Does nothing where the C library has no such setting.
void keepLargeBlocksMapped();

// Gives the pages of freed heap memory back to the system. The C library keeps what large
// short-lived structures (a catalogue snapshot and its build) leave free, in every thread's
// arena, so the resident size would stay at its highest. Does nothing where the C library has
// no such call.
void releaseFreedMemory();

}  // namespace trelva::core
