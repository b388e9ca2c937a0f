// Build step run after linking: writes the map file of an executable or shared object
// from its DWARF information and symbols, with its build id, so that the capture layer
// names procedures, files and lines of a release build without reading DWARF at run time.
//
//   hj_mapgen <binary> <map file>

#include "capture/DwarfTables.h"
#include "capture/ELMapScanner.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>

using namespace hj::capture;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: hj_mapgen <binary> <map file>\n";
        return 2;
    }
    const std::string binary = argv[1];
    const std::string mapPath = argv[2];
    SymbolTables tables;
    ElfCodeFacts facts;
    std::string error;
    // A build without debug information still gets its procedures from the symbols.
    if (!readDwarfTables(binary, tables, facts, error) &&
        !readElfSymbolTables(binary, tables, facts, error)) {
        std::cerr << "hj_mapgen: " << error << "\n";
        return 1;
    }
    // The link time: the binary is this step's input, written by the linker just before.
    struct stat st {};
    const std::int64_t linked = ::stat(binary.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtime) : 0;
    const std::string text = writeMapText(tables, facts.buildId, facts.codeStart, facts.codeSize, linked);
    // Whole or not at all: a half-written map would name the wrong places.
    const std::string temp = mapPath + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) {
            std::cerr << "hj_mapgen: cannot write " << temp << "\n";
            std::remove(temp.c_str());
            return 1;
        }
    }
    if (std::rename(temp.c_str(), mapPath.c_str()) != 0) {
        std::cerr << "hj_mapgen: cannot write " << mapPath << "\n";
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}
