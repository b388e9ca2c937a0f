/*
 * A modal settings dialog over a SoftwareSettings object that the caller owns and passes by
 * reference. The constructor builds and groups the controls, wires the two buttons and fills the
 * controls from the settings. values() and setValues() translate between control states and the
 * struct. Saving runs values(), then saveToFile(), then copies into the caller's settings, then
 * accept(), so the caller's settings change only after the file was written. Cancel goes straight
 * to reject(), so neither the file nor the settings change.
 */
#include "templates/ui/SoftwareSettingsDialog.h"

#include "platform/IniFile.h"
#include "platform/ui/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace hj::templates::ui {

using hj::platform::ui::MsgIcon;
using hj::platform::ui::showMessage;

namespace {
// Sets the Qt object name and returns the same pointer, so a widget can be created, named and
// stored in one expression.
template <typename W> W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}
} // namespace

SoftwareSettingsDialog::SoftwareSettingsDialog(const QString& iniPath, SoftwareSettings& settings,
                                               QWidget* parent)
    : QDialog(parent), m_iniPath(iniPath), m_settings(settings) {
    setObjectName(QStringLiteral("FormSoftSet"));
    setWindowTitle(QStringLiteral("软件设置"));
    // Clears only the context-help button flag; the other window flags stay as they were.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    CmbJedxType = named(new QComboBox(this), "CmbJedxType");
    CmbJedxType->addItems({QStringLiteral("格式1：103040.56，壹拾万叁仟零肆拾元伍角陆分"),
                           QStringLiteral("格式2：103040.56，壹拾万零叁仟零肆拾元零伍角陆分")});
    CmbJedxType->setToolTip(QStringLiteral("大写金额的两种书写方式，都是正确的。"));

    ChbDateDxType =
        named(new QCheckBox(QStringLiteral("大写日期3-9月份前加零(零叁、零肆、零伍、零陆、零柒、零捌、零玖)"),
                            this),
              "ChbDateDxType");
    ChbDateDxType->setToolTip(QStringLiteral("不加零是正确的写法；加零是错误的共识"));

    SeMinFontSize = named(new QSpinBox(this), "SeMinFontSize");
    // QSpinBox clamps values outside 2–40, so a stored 1 is shown, and later saved, as 2.
    SeMinFontSize->setRange(2, 40);
    SeMinFontSize->setToolTip(
        QStringLiteral("文字自动缩小时，字体最小缩小到该字号后不再缩小，开始进行自动换行。"));

    CmbEnDateStyle = named(new QComboBox(this), "CmbEnDateStyle");
    CmbEnDateStyle->addItems(
        {QStringLiteral("月日前加0：2010-08-03"), QStringLiteral("月日前不加0：2010-8-3")});
    CmbEnDateStyle->setToolTip(QStringLiteral("个位数的月份和日期，是否添加0"));

    ChbIsDirectPrint =
        named(new QCheckBox(QStringLiteral("不显示预览窗口，直接打印"), this), "ChbIsDirectPrint");

    BtnSoftSet = named(new QPushButton(QStringLiteral("保存(&S)"), this), "BtnSoftSet");
    BtnSoftSet->setToolTip(QStringLiteral("保存设置，关闭窗口。"));
    // Save is the default button, so Enter saves. Cancel is kept from becoming the default when it
    // gets focus.
    BtnSoftSet->setDefault(true);
    BtnCancel = named(new QPushButton(QStringLiteral("取消(&C)"), this), "BtnCancel");
    BtnCancel->setToolTip(QStringLiteral("放弃修改，关闭窗口。"));
    BtnCancel->setAutoDefault(false);

    auto* amounts = new QGroupBox(QStringLiteral("大写金额"), this);
    auto* amountsLayout = new QVBoxLayout(amounts);
    amountsLayout->addWidget(CmbJedxType);

    auto* dates = new QGroupBox(QStringLiteral("日期"), this);
    auto* datesLayout = new QFormLayout(dates);
    datesLayout->addRow(ChbDateDxType);
    datesLayout->addRow(QStringLiteral("小写日期格式："), CmbEnDateStyle);

    auto* printing = new QGroupBox(QStringLiteral("打印"), this);
    auto* printingLayout = new QFormLayout(printing);
    printingLayout->addRow(QStringLiteral("自动缩小时最小字号："), SeMinFontSize);
    printingLayout->addRow(ChbIsDirectPrint);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnSoftSet);
    buttons->addWidget(BtnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(amounts);
    layout->addWidget(dates);
    layout->addWidget(printing);
    layout->addLayout(buttons);

    connect(BtnSoftSet, &QPushButton::clicked, this, &SoftwareSettingsDialog::BtnSoftSetClick);
    // Cancel rejects without reading the controls, so exec() returns Rejected and m_settings stays
    // as it was.
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Runs last, because setValues uses all five control pointers and needs every control to
    // exist.
    setValues(m_settings);
}

SoftwareSettings SoftwareSettingsDialog::values() const {
    SoftwareSettings s;
    // currentIndex() is -1 only when no item is selected; qMax stores style 0 in that case rather
    // than -1.
    s.amountStyle = qMax(0, CmbJedxType->currentIndex());
    s.dateZero = ChbDateDxType->isChecked();
    s.minFontSize = SeMinFontSize->value();
    s.dateStyle = qMax(0, CmbEnDateStyle->currentIndex());
    s.directPrint = ChbIsDirectPrint->isChecked();
    return s;
}

void SoftwareSettingsDialog::setValues(const SoftwareSettings& s) {
    // Any non-zero stored style is style 2.
    CmbJedxType->setCurrentIndex(s.amountStyle != 0 ? 1 : 0);
    ChbDateDxType->setChecked(s.dateZero);
    SeMinFontSize->setValue(s.minFontSize);
    // Only 1 selects the second date style. Any other stored value shows the first style and is
    // saved back as 0; for example, a stored 7 becomes 0.
    CmbEnDateStyle->setCurrentIndex(s.dateStyle == 1 ? 1 : 0);
    ChbIsDirectPrint->setChecked(s.directPrint);
}

bool SoftwareSettingsDialog::saveToFile(const QString& iniPath, const SoftwareSettings& values,
                                        QString* error) {
    hj::platform::IniFile ini(iniPath);
    // store() runs first, and save() runs only if it succeeded. Either failure takes its text from
    // ini.errorString().
    if (!values.store(ini) || !ini.save()) {
        if (error) {
            *error = ini.errorString();
        }
        return false;
    }
    return true;
}

void SoftwareSettingsDialog::BtnSoftSetClick() {
    const SoftwareSettings v = values();
    QString error;
    if (!saveToFile(m_iniPath, v, &error)) {
        showMessage(QStringLiteral("设置没有保存：%1").arg(error), MsgIcon::Stop, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
        return;
    }
    // Copied only after the write succeeded, so the caller's settings never hold values that the
    // file lacks.
    m_settings = v;
    showMessage(QStringLiteral("设置保存完成"), MsgIcon::Information, QMessageBox::Ok, QMessageBox::NoButton,
                this);
    accept();
}

int SoftwareSettingsDialog::ShowSoftSet(const QString& iniPath, SoftwareSettings& settings, QWidget* parent) {
    // The dialog lives on the stack and ends when exec() returns. The caller sees any saved
    // changes through the settings reference.
    SoftwareSettingsDialog dialog(iniPath, settings, parent);
    return dialog.exec();
}

} // namespace hj::templates::ui
