#pragma once

// A check, for test programs, that nothing writes memory freed while the
// process ends: a library's objects that outlive their owner corrupt the
// heap only now and then, far too rarely for a test to see it from the
// outside. Linking this library replaces the global operator new and
// delete; until armExitHeapWatch() they only call malloc and free.
//
// Once armed, each delete fills the first bytes of its block with a pattern
// and holds the block back (the most recent ones); every later new or
// delete checks the held blocks, and a block written after its delete ends
// the process at once with kExitHeapWatchStatus and a line on stderr. It
// sees writes only (a stale reference count's release is one). In builds
// with a sanitizer, which brings its own operator new, it does nothing.

// Call it just before exit(), when the program's own threads have ended.
void armExitHeapWatch();

inline constexpr int kExitHeapWatchStatus = 99;
