#pragma once

#include <string>
#include <string_view>

namespace hj::capture {

// Procedure names as the debug information gives them, split into the parts a report
// shows.

// Parts of a procedure text; views into the text that was split.
struct ProcedureNameParts {
    std::string_view unit;      // only dotted names ("Unit.Class.Proc") carry one
    std::string_view className; // the scope: class and namespaces ("hj::capture::MapScanner")
    std::string_view procedure; // the rest, with parameters and qualifiers ("load(int) const")
};

// Splits a procedure text. A demangled C++ name splits at its last "::" outside template
// arguments, parameter lists, lambda and clone markers and operator names, after a
// return type is dropped ("void hj::f<int>(int)" gives class "hj", procedure "f<int>(int)";
// "A::operator<(A const&) const" class "A"; "f()::{lambda(int)#1}::operator()(int) const"
// class "f()::{lambda(int)#1}"). A dotted name "A.B.C" gives unit A, class B, procedure C,
// "A.B" unit A and procedure B. Anything else is all procedure.
// Allocation-free and signal-safe; every view lies inside `text`.
ProcedureNameParts splitProcedureName(std::string_view text);

// A symbol name of a map file made clean: a decorated name "@Unit@Class@Proc$qqrv" loses
// the leading "@" and the parameter code from the "$" on, its "@" separators become "."
// and ".." becomes ".@"; a leading unit name equal to `unit` is removed with its ".".
// Other names come back unchanged. Allocates (done when the tables are loaded).
std::string cleanMapSymbolName(std::string_view name, std::string_view unit);

// An exported name made ready for splitting: a decorated "@Unit@Class@Proc$qqrv" is cut
// before the "$", loses a trailing and the leading "@", turns "@@" into "@_" and the
// remaining "@" into "."; a C++ mangled name ("_Z...") is demangled; "?" names (another
// compiler's decoration) and plain names are left alone. Allocates.
std::string readableExportName(std::string_view name);

// The demangled text of a C++ symbol name, or the name itself when it is not one.
// Allocates (load time only).
std::string demangledName(std::string_view name);

} // namespace hj::capture
