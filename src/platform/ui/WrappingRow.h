#pragma once

#include <QLayout>
#include <QList>

namespace hj::platform::ui {

// A row of controls that goes on in a second line (and more) when the window is too
// narrow for it, instead of making the window wider than the screen. Items keep their
// size hint and their order; each line is as high as its highest item, which the
// others are centred against. Hidden widgets take no room, and a gap (addSpacing)
// never starts a line.
class WrappingRow : public QLayout {
public:
    explicit WrappingRow(QWidget* parent = nullptr);
    ~WrappingRow() override;

    void addSpacing(int size);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in `rect` (placing them when `place` is set); the height used.
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> m_items;
};

} // namespace hj::platform::ui
