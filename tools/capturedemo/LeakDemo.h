/*
 * Declares the leak demo and the three heap faults it plants.
 */
#pragma once

namespace hj::capturedemo {

void leakPrintRecords();
void overrunPrintRecord();
void freePrintRecordTwice();
int runLeakDemo(int argc, char** argv);

} // namespace hj::capturedemo
