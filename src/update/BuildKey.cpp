#include "update/DownloadCheck.h"

// Only this file sees the key, so that building with another key compiles one file.
#ifndef HJ_UPDATE_PUBLIC_KEY
#define HJ_UPDATE_PUBLIC_KEY ""
#endif

namespace hj::update {

std::string_view buildPublicKeyHex() {
    return HJ_UPDATE_PUBLIC_KEY;
}

} // namespace hj::update
