/*
 * Declares the hang demo and the routine that blocks its GUI thread.
 */
#pragma once

namespace hj::capturedemo {

void blockGuiThread(int milliseconds);
int runHangDemo(int argc, char** argv);

} // namespace hj::capturedemo
