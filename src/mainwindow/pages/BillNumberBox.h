#pragma once

#include "templates/BillNumber.h"

#include <QSpinBox>

namespace hj::mainwindow::pages {

// The bill-number spin edit of a page. Bank bill numbers often start with zeros that
// belong to them: "0012345678" shows, steps and prints as ten digits. Full-width digits
// typed through an input method are taken as ASCII. value() and valueChanged work as on
// any spin box.
class BillNumberBox : public QSpinBox {
    Q_OBJECT
public:
    explicit BillNumberBox(QWidget* parent = nullptr);

    hj::templates::BillNumber number() const;
    // Shows the number with its leading zeros (a value beyond the range shows as 0).
    void setNumber(const hj::templates::BillNumber& number);

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;

private:
    int m_width = 0; // digits kept with leading zeros; 0: the number's own width
};

} // namespace hj::mainwindow::pages
