#pragma once

#include <mutex>
#include <string>

namespace hj::dynload {

// A system library that is opened the first time a feature needs it instead of by the
// loader at start: the network, signature and spreadsheet libraries (and the dozens of
// libraries they pull in) cost the program's start nothing until they are used.
//
// Contract: open() loads the library and resolves every symbol that bind() asks for,
// once; later calls return the first outcome. When the library or one of its symbols is
// missing, open() returns false and errorText() says, in the program's words, which
// library (and which Debian package) is missing. The library stays loaded until the end.
// Thread safety: open() may be called from any thread; the bound pointers are set before
// it returns true and never change afterwards. Not for fault handlers (dlopen allocates).
class SystemLibrary {
public:
    // soname as the loader knows it ("libcurl.so.4"); package: the Debian package that
    // holds it, named in the message when it is missing.
    SystemLibrary(std::string soname, std::string package);
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;

    // binder(*this) is called once, after the library opened, to bind() its symbols.
    template <class Binder> bool open(Binder&& binder) {
        std::call_once(m_once, [&] {
            if (openLibrary()) {
                binder(*this);
                m_ok = m_missingSymbol.empty();
                if (!m_ok) {
                    m_error = missingText(m_missingSymbol);
                }
            }
        });
        return m_ok;
    }

    // Points target at the library's symbol of that name; a missing symbol makes open() fail.
    template <class F> void bind(F*& target, const char* name) {
        target = reinterpret_cast<F*>(symbol(name));
    }

    const std::string& soname() const { return m_soname; }
    // Why open() failed; empty after success.
    const std::string& errorText() const { return m_error; }

private:
    bool openLibrary();
    void* symbol(const char* name);
    std::string missingText(const std::string& detail) const;

    std::string m_soname;
    std::string m_package;
    std::once_flag m_once;
    void* m_handle = nullptr;
    bool m_ok = false;
    std::string m_missingSymbol;
    std::string m_error;
};

} // namespace hj::dynload
