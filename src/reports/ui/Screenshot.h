#pragma once

#include "capture/TrapModuleOptions.h"

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>

namespace hj::reports::ui {

// What the screenshot of an exception shows.
struct ScreenshotRequest {
    // The window that was active when the exception happened: framed twice in red.
    QPointer<QWidget> activeWindow;
    // Only that window (the options' foreground-only setting), else all of the program's.
    bool foregroundOnly = false;
    // Where the mouse pointer was, in screen coordinates; none: where it is now.
    std::optional<QPoint> cursor;

    // The request the options of the exception ask for.
    static ScreenshotRequest fromOptions(const capture::TrapModuleOptions& options, QWidget* active,
                                         std::optional<QPoint> cursor = std::nullopt);
};

// A picture of this program's own visible windows, each drawn from its own contents at
// its place on the screen, over a plain background; with the frame around the active
// window and the mouse pointer drawn in. Nothing of other programs' windows (a bank's web
// page, a chat) can be in it: the screen itself is never read. The exception dialogs and
// the send window are left out. A picture without windows is 1 x 1. GUI thread only.
QImage captureOwnWindows(const ScreenshotRequest& request);

// The screenshot of the exception being handled (one per process): taken before the
// dialogs, saved when the user asked for it, freed at the end of the handling.
void TakeScreenshot(const ScreenshotRequest& request);
bool hasScreenshot();
QImage currentScreenshot();
// Reduces the picture to 256 colours and writes it as an 8-bit PNG. Nothing is written
// for an empty file name, or when no screenshot was taken (both true). False with a
// message when the file cannot be written.
bool SaveScreenshot(const std::string& fileName, std::string* error = nullptr);
void FreeScreenshot();

// The same encoding for any picture.
bool savePictureAsIndexedPng(const QImage& picture, const std::string& fileName,
                             std::string* error = nullptr);

} // namespace hj::reports::ui
