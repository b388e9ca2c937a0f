#pragma once

// capturedemo report xml LOG OUT.xml
// capturedemo report zip LOG OUT.zip [--password P]
// `args` are the words after "report". Returns the exit code.
int runReportCommand(int argc, char** args);
