#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QTimer>

namespace hj::reports::ui {

// What the exception dialogs and the send window share:
// - the auto-close count: a one-second tick counts up and closes the dialog when the
//   count reaches the set time; any key press or mouse click in the dialog starts the
//   count again;
// - the paint watch: a dialog that has been shown but has not reached the screen within
//   a grace time ends at once (the desktop cannot show windows) and says so through
//   closedUnpainted(); a dialog that is not shown yet is never ended by it;
// - the foreground keeper: while the dialog runs, a window of this program that opened
//   after it and does not belong to it does not keep the focus from it;
// - top-most, and centring in the work area of the screen that holds the active window.
class TrapDialog : public QDialog {
    Q_OBJECT
public:
    explicit TrapDialog(QWidget* parent = nullptr);
    ~TrapDialog() override;

    // 0 or less: never closes by itself.
    void setAutoCloseSeconds(int seconds);
    int autoCloseSeconds() const { return m_autoCloseSeconds; }
    int autoCloseCount() const { return m_autoCloseCount; }
    // One tick of the count (the timer's slot; tests call it directly).
    void autoCloseTick();
    // Length of a tick (one second; tests shorten it).
    static void setTickInterval(int milliseconds);

    bool painted() const { return m_painted; }
    bool closedUnpainted() const { return m_closedUnpainted; }
    // How long a shown dialog may take to reach the screen.
    static void setPaintGrace(int milliseconds);

    void setTopMost(bool topMost);
    bool topMost() const;
    // The available area of the screen that holds the active window (else the primary
    // screen).
    static QRect workArea();
    void centreInWorkArea();
    // Where the dialog goes when it is shown (again once the window frame is known).
    enum class Placement { Centred, BottomRight, Kept };
    void setPlacement(Placement placement);
    void place();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    // Called once as the dialog ends, before it hides (dialogs store their state here).
    virtual void finish(int result) { (void)result; }

private:
    void keepInFront();
    void paintCheck();
    void watch(QObject* object);

    QTimer m_tick;
    QTimer m_keeper;
    Placement m_placement = Placement::Centred;
    int m_autoCloseSeconds = 0;
    int m_autoCloseCount = 0;
    bool m_painted = false;
    bool m_closedUnpainted = false;
    bool m_finished = false;
    QList<QPointer<QWidget>> m_windowsBefore;
};

} // namespace hj::reports::ui
