// Saying what failed: each sentence on stderr, and those of a start that fails repeated in the
// message box once GLFW is gone.
#pragma once

// Writes one sentence on stderr and, until startSucceeded, keeps it for the box of a failed start.
#ifdef __GNUC__
__attribute__((format(printf, 1, 2)))
#endif
void say(const char* format, ...);

// GLFW's error callback: each error in one sentence.
void reportGlfwError(int code, const char* description);

// The start has failed: what it said on stderr goes into the message box too.
void reportFailedStart();

// The start has succeeded: what it said is dropped, and later sentences go to stderr alone.
void startSucceeded();
