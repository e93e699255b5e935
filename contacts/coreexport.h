#pragma once

// The core library (contacts/, language/, exchange/) is one shared library,
// libferncard_core.so, that the program, its sync module and the fernbook
// command load: every piece of its state (the language in force, say) is
// then one in the process. Built with hidden visibility, it offers only
// what is marked FERNCARD_CORE_EXPORT, what the program, the module, the
// command, the tests and the benchmarks use; its own calls stay inside.
// Sources compiled into another binary of their own (the SQLite extension,
// the sanitized fuzz test) define FERNCARD_CORE_STATIC and offer nothing.
// No Qt here: the SQLite extension compiles the collation without it.

#if defined(FERNCARD_CORE_STATIC)
#define FERNCARD_CORE_EXPORT
#else
#define FERNCARD_CORE_EXPORT __attribute__((visibility("default")))
#endif
