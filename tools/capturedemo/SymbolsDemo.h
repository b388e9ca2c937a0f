#pragma once

// capturedemo stack: the symbolised stack of a function three calls deep.
int runStackDemo();
// capturedemo disasm --32|--64 HEXBYTES: one line per instruction, LENGTH<TAB>TEXT.
int runDisasmDemo(int argc, char** argv);
