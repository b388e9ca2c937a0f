#pragma once

namespace hj::capturedemo {

void leakPrintRecords();
int runLeakDemo(int argc, char** argv);

} // namespace hj::capturedemo
