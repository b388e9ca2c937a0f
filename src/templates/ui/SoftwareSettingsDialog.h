#pragma once

#include "templates/SoftwareSettings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

namespace hj::templates::ui {

// 软件设置: edits the five program-wide print settings of Brevanta.ini [Main]. Saving
// writes the file and then the settings the program runs with; cancelling changes
// neither.
class SoftwareSettingsDialog : public QDialog {
    Q_OBJECT
public:
    SoftwareSettingsDialog(const QString& iniPath, SoftwareSettings& settings, QWidget* parent = nullptr);

    // What the controls show.
    SoftwareSettings values() const;
    void setValues(const SoftwareSettings& values);

    // Writes the five keys and, only when the file was written, takes the values over
    // and closes with Accepted. A failed write shows why and keeps the dialog open.
    void BtnSoftSetClick();

    // Writes the five keys into [Main] of the file; false with a message when the file
    // could not be written.
    static bool saveToFile(const QString& iniPath, const SoftwareSettings& values, QString* error);

    // Creates the dialog, shows it modally and returns its result.
    static int ShowSoftSet(const QString& iniPath, SoftwareSettings& settings, QWidget* parent = nullptr);

    QComboBox* CmbJedxType = nullptr;
    QCheckBox* ChbDateDxType = nullptr;
    QSpinBox* SeMinFontSize = nullptr;
    QComboBox* CmbEnDateStyle = nullptr;
    QCheckBox* ChbIsDirectPrint = nullptr;
    QPushButton* BtnSoftSet = nullptr;
    QPushButton* BtnCancel = nullptr;

private:
    QString m_iniPath;
    SoftwareSettings& m_settings;
};

} // namespace hj::templates::ui
