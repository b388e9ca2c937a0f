// The cheque page with the program's own print-position window and preview: a cheque
// printed from the preview goes through the page's after-print steps; a preview closed
// without printing leaves everything as it was.
#include "ProgramFixture.h"
#include "app/PositionWindowPrintHost.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/pages/ChequePage.h"
#include "platform/ui/MessageBox.h"
#include "support/FakePrintBackend.h"
#include "support/MessageAnswers.h"
#include "support/ScratchDir.h"
#include "support/ShownPreview.h"
#include "templates/ui/PreviewWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

struct Program : hj::test::ProgramFixture {
    Program() {
        model.printSettings().directPrint = false;
        window.show();
    }
    QString log() const { return chequeLog(); }
};

// Answers the preview the print button opens.
void onPreview(const std::function<void(hj::templates::ui::PreviewWindow*)>& act, bool* seen) {
    QTimer::singleShot(0, [=] {
        auto* preview = qobject_cast<hj::templates::ui::PreviewWindow*>(QApplication::activeModalWidget());
        *seen = preview != nullptr;
        if (preview) {
            act(preview);
        }
    });
}

} // namespace

TEST(PreviewPrint, PrintingFromThePreviewRunsTheChequesAfterPrintSteps) {
    Program p;
    std::vector<hj::platform::ui::MessageRequest> messages;
    hj::platform::ui::setMessageHook([&](const hj::platform::ui::MessageRequest& r) {
        messages.push_back(r);
        return QMessageBox::Ok;
    });
    auto* c = p.window.cheque();
    c->SEChkNo->setValue(11);
    c->EdtChkXxJe->setText(QStringLiteral("88.00"));

    // Closed without printing: nothing logged, the number stays.
    bool seen = false;
    onPreview([](hj::templates::ui::PreviewWindow* w) { w->reject(); }, &seen);
    c->BtnChkPrnClick();
    EXPECT_TRUE(seen);
    EXPECT_EQ(p.printers.beginCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(p.log()));
    EXPECT_EQ(c->SEChkNo->value(), 11);

    onPreview([](hj::templates::ui::PreviewWindow* w) { w->PrintFromPreview(); }, &seen);
    c->BtnChkPrnClick();
    EXPECT_TRUE(seen);
    ASSERT_EQ(p.printers.committedJobs().size(), 1u);
    EXPECT_EQ(p.printers.committedJobs()[0].request.jobName, QStringLiteral("支票类模版11"));
    EXPECT_TRUE(QFileInfo::exists(p.log()));
    EXPECT_EQ(c->SEChkNo->value(), 12);
    EXPECT_TRUE(messages.empty());
    hj::platform::ui::setMessageHook({});
}

TEST(PreviewPrint, TheSettingsWindowsPreviewPrintsThroughThePagesFlow) {
    Program p;
    hj::app::wirePrintPositionWindow(p.window, *p.positions, *p.host);
    std::vector<hj::platform::ui::MessageRequest> messages;
    hj::platform::ui::setMessageHook([&](const hj::platform::ui::MessageRequest& r) {
        messages.push_back(r);
        return QMessageBox::Ok;
    });
    p.positions->show();

    // An endorsement prints the values of its sub-page, as its own 背书打印 does: no log,
    // no number.
    p.positions->CmbModelTypeChange(int(hj::templates::ModelKind::TransferEndorsement));
    p.window.cheque()->CmbZzBsBbsr->setEditText(QStringLiteral("示例贸易有限公司"));
    p.positions->BtnPreviewClick();
    auto* preview = hj::test::shownPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->printButton()->isEnabled());
    preview->PrintFromPreview();
    const auto jobs = p.printers.committedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].request.jobName, p.positions->templateName());
    const auto& drawn = jobs[0].items;
    EXPECT_TRUE(std::any_of(drawn.cbegin(), drawn.cend(), [](const auto& item) {
        return item.source == QStringLiteral("被背书人") && item.text == QStringLiteral("示例贸易有限公司");
    }));
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(QFileInfo::exists(p.log()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // it deletes itself

    // The cheque prints through its page: the page's checks come first.
    p.positions->CmbModelTypeChange(int(hj::templates::ModelKind::Cheque));
    p.window.cheque()->EdtChkXxJe->setText(QStringLiteral("12a"));
    messages.clear();
    p.positions->BtnPreviewClick();
    preview = hj::test::shownPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->printButton()->isEnabled());
    preview->PrintFromPreview();
    EXPECT_EQ(p.printers.beginCount(), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("金额无效！"));
    p.window.cheque()->EdtChkXxJe->setText(QStringLiteral("12.00"));
    preview->PrintFromPreview();
    EXPECT_EQ(p.printers.committedJobs().size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(p.log()));
    hj::platform::ui::setMessageHook({});
}

// An amount too large for the template's cells: the preview shows the cheque and says,
// over it, what printing it will say; printing then refuses it with that very text. An
// amount that fits shows no such word.
TEST(PreviewPrint, ThePreviewSaysWhatThePrintWillSayOfAnAmountTooLargeForTheCells) {
    Program p;
    hj::test::Messages messages{QMessageBox::Ok};
    auto* c = p.window.cheque();
    c->SEChkNo->setValue(11);
    const auto noticeOf = [](hj::templates::ui::PreviewWindow* w) {
        w->pageBox()->grab(); // drawn as the screen draws it
        auto* label = w->findChild<QLabel*>(QStringLiteral("LblPreviewNotice"));
        return label && label->isVisible() ? label->text() : QString();
    };

    // What the preview says over the page; then its 打印 clicked.
    QString notice;
    bool seen = false;
    const auto readAndPrint = [&](hj::templates::ui::PreviewWindow* w) {
        notice = noticeOf(w);
        QTest::mouseClick(w->printButton(), Qt::LeftButton);
    };

    c->EdtChkXxJe->setText(QStringLiteral("1,000,000,000,000.00"));
    onPreview(readAndPrint, &seen);
    QTest::mouseClick(c->BtnChkPrn, Qt::LeftButton);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(notice.contains(QStringLiteral("999,999,999.99"))) << notice.toStdString();
    EXPECT_EQ(messages.texts(), QStringList{notice});
    EXPECT_EQ(p.printers.committedJobs().size(), 0u);
    EXPECT_EQ(c->SEChkNo->value(), 11);

    messages.seen.clear();
    c->EdtChkXxJe->setText(QStringLiteral("999,999,999.99"));
    onPreview(readAndPrint, &seen);
    QTest::mouseClick(c->BtnChkPrn, Qt::LeftButton);
    ASSERT_TRUE(seen);
    EXPECT_EQ(notice, QString());
    EXPECT_TRUE(messages.seen.empty());
    EXPECT_EQ(p.printers.committedJobs().size(), 1u);
}
