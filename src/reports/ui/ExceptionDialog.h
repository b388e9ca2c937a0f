#pragma once

#include "reports/DialogModel.h"
#include "reports/ui/TrapDialog.h"

#include <QString>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QWidget;

namespace hj::reports::ui {

class DetailListView;

// Opens an address of the support link; tests replace it. Returns the previous opener.
using UrlOpener = std::function<bool(const QString& url)>;
UrlOpener setUrlOpener(UrlOpener opener);
// Opens the address through the installed opener (the desktop's browser by default);
// false for addresses other than http, https and mailto.
bool openSupportAddress(const QString& url);

// The detailed exception dialog: the error picture and the message (collapsed) or the
// introduction and the detail pages (expanded), the send, screenshot and copy boxes, the
// support link, and the OK, terminate-or-restart, details and help buttons. What it
// offers follows the model; what the user chose goes back to it as the dialog ends.
class ExceptionDialog : public TrapDialog {
    Q_OBJECT
public:
    // `openedFromLink`: shown through the short dialog's link, so it opens expanded.
    ExceptionDialog(ExceptionDialogModel& model, bool openedFromLink = false, QWidget* parent = nullptr);
    ~ExceptionDialog() override;

    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    int currentPage() const;
    void setCurrentPage(int index);
    // The current page's list, nullptr on a text page.
    DetailListView* currentList() const;
    // The current page's widget (tests look at its text).
    QWidget* currentPageWidget() const { return m_page; }

    QCheckBox* sendBox() const { return m_sendBox; }
    QCheckBox* screenshotBox() const { return m_screenshotBox; }
    QCheckBox* copyBox() const { return m_copyBox; }
    QLabel* supportLink() const { return m_supportLink; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* terminateButton() const { return m_terminateButton; }
    QPushButton* detailsButton() const { return m_detailsButton; }
    QPushButton* helpButton() const { return m_helpButton; }
    QTabWidget* tabs() const { return m_tabs; }

protected:
    void finish(int result) override;
    void reject() override;

private:
    void showPage(int index);
    void closePage();
    void layOutCollapsed();
    void layOutExpanded();
    void saveGeometryIfExpanded();
    void helpClicked();
    void supportClicked();

    ExceptionDialogModel& m_model;
    std::unique_ptr<DialogSettings> m_settings;
    std::vector<DetailPage> m_pages;
    bool m_expanded = false;

    QLabel* m_message = nullptr;
    QTabWidget* m_tabs = nullptr;
    QWidget* m_page = nullptr;
    DetailPage m_pageKind = DetailPage::General;
    DetailListView* m_list = nullptr;
    QCheckBox* m_sendBox = nullptr;
    QCheckBox* m_screenshotBox = nullptr;
    QCheckBox* m_copyBox = nullptr;
    QLabel* m_supportLink = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_terminateButton = nullptr;
    QPushButton* m_detailsButton = nullptr;
    QPushButton* m_helpButton = nullptr;
};

} // namespace hj::reports::ui
