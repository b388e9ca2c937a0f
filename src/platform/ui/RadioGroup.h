#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;

namespace hj::platform::ui {

// A titled group of radio buttons chosen by index, like the bill pages' type groups.
// clicked() fires only for a user's click; setItemIndex() stays silent.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& title, const QStringList& items, Qt::Orientation orientation,
               QWidget* parent = nullptr);

    int itemIndex() const;
    void setItemIndex(int index);
    int count() const;

signals:
    void clicked(int index);

private:
    QButtonGroup* m_group;
};

} // namespace hj::platform::ui
