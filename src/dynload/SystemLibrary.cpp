/*
 * Opens the named library with dlopen and finds its symbols for the header's open(), which calls
 * openLibrary(), lets the binder's bind() calls reach symbol(), and then builds the error from the
 * first missing symbol. Every failure becomes a message that names the library and its package.
 */
#include "dynload/SystemLibrary.h"

#include <dlfcn.h>
#include <utility>

namespace hj::dynload {

SystemLibrary::SystemLibrary(std::string soname, std::string package)
    : m_soname(std::move(soname)), m_package(std::move(package)) {}

bool SystemLibrary::openLibrary() {
    // Local: the library's symbols never stand in for anyone else's.
    m_handle = ::dlopen(m_soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* why = ::dlerror();
        m_error = missingText(why != nullptr ? why : "");
        return false;
    }
    return true;
}

void* SystemLibrary::symbol(const char* name) {
    ::dlerror();
    void* address = m_handle != nullptr ? ::dlsym(m_handle, name) : nullptr;
    // Only the first missing name is kept, so the message names the earliest bind() that failed,
    // and later misses do not overwrite it.
    if (address == nullptr && m_missingSymbol.empty()) {
        m_missingSymbol = m_soname + " 里没有 " + name;
    }
    return address;
}

std::string SystemLibrary::missingText(const std::string& detail) const {
    std::string text = "找不到系统库 " + m_soname + "，请安装软件包 " + m_package;
    if (!detail.empty()) {
        text += "（" + detail + "）";
    }
    return text;
}

} // namespace hj::dynload
