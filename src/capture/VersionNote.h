#pragma once

#include <cstddef>
#include <cstdint>

// The version note: an ELF note (owner "Hengjian") that our executables and libraries
// carry, so that version texts can be read from a file or a loaded module the way a
// version resource is read elsewhere. Type 1 holds the version "a.b.c.d", type 2 the
// description, both UTF-8 with a terminating zero.
//
//   HJ_VERSION_NOTE(versionNote, "1.0.0.0", "衡笺通用票据打印软件");
//
// placed at namespace scope in one source file of the binary (an object that is always
// linked in: the linker drops unreferenced objects of static libraries).

namespace hj::capture {

inline constexpr char kVersionNoteOwner[] = "Hengjian";
inline constexpr std::uint32_t kVersionNoteType = 1;
inline constexpr std::uint32_t kDescriptionNoteType = 2;

template <std::size_t VersionSize, std::size_t DescriptionSize> struct VersionNoteData {
    std::uint32_t versionNameSize;
    std::uint32_t versionDescSize;
    std::uint32_t versionType;
    char versionOwner[12];
    char version[(VersionSize + 3) & ~std::size_t(3)];
    std::uint32_t descriptionNameSize;
    std::uint32_t descriptionDescSize;
    std::uint32_t descriptionType;
    char descriptionOwner[12];
    char description[(DescriptionSize + 3) & ~std::size_t(3)];
};

} // namespace hj::capture

// clang's AddressSanitizer would pad the note with a red zone and align it to 32 bytes;
// note readers (binutils among them) refuse a note section aligned so.
#if defined(__clang__)
#define HJ_VERSION_NOTE_UNPADDED __attribute__((no_sanitize("address")))
#else
#define HJ_VERSION_NOTE_UNPADDED
#endif

#define HJ_VERSION_NOTE(name, versionText, descriptionText)                                                  \
    __attribute__((section(".note.hengjian"), used, aligned(4)))                                             \
    HJ_VERSION_NOTE_UNPADDED const ::hj::capture::VersionNoteData<sizeof(versionText),                       \
                                                                  sizeof(descriptionText)>                   \
        name = {sizeof(::hj::capture::kVersionNoteOwner),                                                    \
                sizeof(versionText),                                                                         \
                ::hj::capture::kVersionNoteType,                                                             \
                "Hengjian",                                                                                  \
                versionText,                                                                                 \
                sizeof(::hj::capture::kVersionNoteOwner),                                                    \
                sizeof(descriptionText),                                                                     \
                ::hj::capture::kDescriptionNoteType,                                                         \
                "Hengjian",                                                                                  \
                descriptionText}
