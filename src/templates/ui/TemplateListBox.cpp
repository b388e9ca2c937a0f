#include "templates/ui/TemplateListBox.h"

#include <QDropEvent>

namespace hj::templates::ui {

TemplateListBox::TemplateListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // The drop is answered as a copy so the view never removes the dragged row itself.
    setDefaultDropAction(Qt::CopyAction);
}

void TemplateListBox::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() == this) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TemplateListBox::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != this) {
        event->ignore();
        return;
    }
    // The base class draws the mark over the entry under the mouse.
    QListWidget::dragMoveEvent(event);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TemplateListBox::dropEvent(QDropEvent* event) {
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QListWidgetItem* target = itemAt(event->position().toPoint());
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setState(NoState);
    viewport()->update();
    emit dropped(currentRow(), target ? row(target) : -1);
}

} // namespace hj::templates::ui
