#pragma once

// HJ_ASAN is defined in a build with AddressSanitizer. GCC says so with
// __SANITIZE_ADDRESS__; clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define HJ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HJ_ASAN 1
#endif
#endif
