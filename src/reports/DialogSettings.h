#pragma once

#include "files/IniProfile.h"

#include <optional>
#include <string>
#include <vector>

namespace hj::reports {

// The detail pages of the exception dialog, in tab order.
enum class DetailPage { General, CallStack, Modules, Processes, Assembler, Cpu };

// The exception dialogs' own settings file "FaultTrap.ini": the expanded dialog's place,
// size and show state and the list column widths under [Coordinates], and the last valid
// e-mail address typed in the short dialog under [User]. The file is read when the
// object is made; changes are written by save() in one atomic write.
// Thread safety: one object per thread. Not for fault handlers.
class DialogSettings {
public:
    // `path` empty: the file in the capture layer's settings folder.
    explicit DialogSettings(std::string path = {});
    static std::string defaultPath();

    // Show states as stored: normal and maximised.
    static constexpr int kShowNormal = 1;
    static constexpr int kShowMaximized = 3;

    struct Geometry {
        int width = 745;
        int height = 468;
        std::optional<int> left; // none: centred in the work area
        std::optional<int> top;
        int showState = kShowNormal;
    };
    Geometry geometry() const;
    void setGeometry(const Geometry& geometry);

    // Column widths of a list page ("Col0"-"Col5", "ColMod0"-"ColMod6", "ColPro0"-"ColPro7");
    // the defaults where a key is missing or not a positive number. Empty for pages
    // without a list.
    std::vector<int> columnWidths(DetailPage page) const;
    void setColumnWidths(DetailPage page, const std::vector<int>& widths);
    static std::vector<int> defaultColumnWidths(DetailPage page);

    std::string email() const;
    void setEmail(const std::string& email);

    const std::string& path() const { return m_ini.path(); }
    // Writes the changes; false with a message when the file cannot be written.
    bool save(std::string* error = nullptr);

private:
    files::IniProfile m_ini;
};

} // namespace hj::reports
