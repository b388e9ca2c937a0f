/*
 * Keeps the exception dialog's window geometry, list column widths and e-mail address in an INI
 * profile. Getters read through m_ini on each call, and setters change only the profile in memory.
 * Nothing reaches disk until save(). Column keys are a per-page prefix followed by the column
 * index.
 */
#include "reports/DialogSettings.h"

#include "capture/SystemInfo.h"
#include "capture/TrapCore.h"

namespace hj::reports {

namespace {
constexpr const char* kFileName = "FaultTrap.ini";
constexpr const char* kCoordinates = "Coordinates";
constexpr const char* kUser = "User";

// Pages without a list get null, which makes columnWidths and setColumnWidths skip their loops.
const char* columnPrefix(DetailPage page) {
    switch (page) {
    case DetailPage::CallStack:
        return "Col";
    case DetailPage::Modules:
        return "ColMod";
    case DetailPage::Processes:
        return "ColPro";
    default:
        return nullptr;
    }
}
} // namespace

DialogSettings::DialogSettings(std::string path) : m_ini(path.empty() ? defaultPath() : std::move(path)) {}

std::string DialogSettings::defaultPath() {
    return capture::settingsFilePath(kFileName);
}

DialogSettings::Geometry DialogSettings::geometry() const {
    Geometry g;
    g.width = static_cast<int>(m_ini.readInteger(kCoordinates, "Width", g.width));
    g.height = static_cast<int>(m_ini.readInteger(kCoordinates, "Height", g.height));
    // Left and Top are taken only as a pair; with either key missing, both stay unset.
    if (m_ini.hasKey(kCoordinates, "Left") && m_ini.hasKey(kCoordinates, "Top")) {
        g.left = static_cast<int>(m_ini.readInteger(kCoordinates, "Left", 0));
        g.top = static_cast<int>(m_ini.readInteger(kCoordinates, "Top", 0));
    }
    g.showState = static_cast<int>(m_ini.readInteger(kCoordinates, "WindowsState", kShowNormal));
    return g;
}

void DialogSettings::setGeometry(const Geometry& g) {
    m_ini.writeInteger(kCoordinates, "Width", g.width);
    m_ini.writeInteger(kCoordinates, "Height", g.height);
    // A position is written only when both coordinates are set; otherwise any stored Left/Top keys
    // keep their values.
    if (g.left && g.top) {
        m_ini.writeInteger(kCoordinates, "Left", *g.left);
        m_ini.writeInteger(kCoordinates, "Top", *g.top);
    }
    m_ini.writeInteger(kCoordinates, "WindowsState", g.showState);
}

std::vector<int> DialogSettings::defaultColumnWidths(DetailPage page) {
    switch (page) {
    case DetailPage::CallStack:
        return {89, 92, 126, 126, 200, 61};
    case DetailPage::Modules:
        return {80, 96, 175, 50, 54, 712, 80};
    case DetailPage::Processes:
        return {48, 134, 232, 56, 57, 47, 52, 330};
    default:
        return {};
    }
}

std::vector<int> DialogSettings::columnWidths(DetailPage page) const {
    std::vector<int> widths = defaultColumnWidths(page);
    const char* prefix = columnPrefix(page);
    for (std::size_t i = 0; prefix && i < widths.size(); ++i) {
        // A missing key reads as 0 and so keeps the default. Example: ColMod1 stored as 0 or as
        // 150000 leaves the Modules page's second width at 96.
        const auto value = m_ini.readInteger(kCoordinates, prefix + std::to_string(i), 0);
        if (value > 0 && value < 100000) {
            widths[i] = static_cast<int>(value);
        }
    }
    return widths;
}

void DialogSettings::setColumnWidths(DetailPage page, const std::vector<int>& widths) {
    const char* prefix = columnPrefix(page);
    for (std::size_t i = 0; prefix && i < widths.size(); ++i) {
        m_ini.writeInteger(kCoordinates, prefix + std::to_string(i), widths[i]);
    }
}

std::string DialogSettings::email() const {
    return m_ini.readString(kUser, "Email");
}

void DialogSettings::setEmail(const std::string& email) {
    m_ini.writeString(kUser, "Email", email);
}

bool DialogSettings::save(std::string* error) {
    // An unchanged profile returns true without making folders or touching the file.
    if (!m_ini.isModified()) {
        return true;
    }
    capture::ForceFolders(capture::GetFileDir(path())); // a missing folder is reported by save()
    // The profile's error text is copied out only when the caller passed a pointer.
    if (!m_ini.save()) {
        if (error) {
            *error = m_ini.errorString();
        }
        return false;
    }
    return true;
}

} // namespace hj::reports
