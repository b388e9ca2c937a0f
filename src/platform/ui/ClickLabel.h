#pragma once

#include <QLabel>

namespace hj::platform::ui {

// A label that reports clicks: the bill pages' party and stub labels.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();
    void rightClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace hj::platform::ui
