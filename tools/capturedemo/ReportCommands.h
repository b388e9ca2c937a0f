#pragma once

// capturedemo report xml LOG OUT.xml
// capturedemo report zip LOG OUT.zip [--password P]
// capturedemo report send LOG --smtp HOST:PORT --to ADDRESS [--from ADDRESS] [--subject TEXT]
// `args` are the words after "report". Returns the exit code.
int runReportCommand(int argc, char** args);
