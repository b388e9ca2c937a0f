#pragma once

#include <QListWidget>

namespace hj::templates::ui {

// The template list (Lbmodel): its entries are reordered by dragging one onto another.
// The list itself moves nothing; it reports the drop and its owner rebuilds the entries.
class TemplateListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TemplateListBox(QWidget* parent = nullptr);

signals:
    // A drag from this list ended: `from` the dragged (current) entry, `to` the entry
    // under the drop point, -1 when the drop lay on no entry.
    void dropped(int from, int to);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace hj::templates::ui
