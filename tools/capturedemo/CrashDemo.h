#pragma once

// capturedemo crash MODE --log DIR: installs the capture layer with a log in DIR and then
// fails the way MODE says (null, overflow, abort, divzero, uncaught, thread, pthread,
// caught). Ends the way that failure ends a program: by the signal, or 0 for caught.
int runCrashDemo(int argc, char** argv);
