#pragma once

#include "app/widgets/NoticeReporter.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;
class BusyIndicator;

// A screen: an app bar (back control, title, busy indicator, actions) above
// a body. Pages are pushed on the PageStack and hand a result back when they
// finish; an invalid QVariant means "nothing" (the user left the page).
class Page : public QWidget
{
    Q_OBJECT
public:
    explicit Page(QWidget *parent = nullptr);

    // The language of this screen, fixed when it was created.
    bool chinese() const { return m_chinese; }
    QString text(const QString &english, const QString &chineseText) const
    {
        return m_chinese ? chineseText : english;
    }

    void setTitle(const QString &title);
    QString title() const;
    // The root page has no back control.
    void setBackVisible(bool visible);
    void setAppBarBusy(bool busy);
    void addAppBarAction(QWidget *action);
    // Where the keyboard starts when the page comes on view (the field the
    // user types first). Not a focus proxy: a proxy on the page would make
    // Tab jump from the end of the body to it, past the app bar.
    void setFirstFocus(QWidget *widget) { m_firstFocus = widget; }
    void focusFirst();
    QVBoxLayout *bodyLayout() const { return m_body; }

    NoticeReporter &notices() { return m_notices; }

    // Closes the page with a result (the opener's push() returns it).
    void finish(const QVariant &result = {});
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    void finished(const QVariant &result);
    // Emitted once, after the page's first frame has been drawn.
    void firstFrameShown();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Called once after the first frame: opening loads start here, so their
    // failures are shown over a drawn screen.
    virtual void onFirstFrame() {}
    // Whether back and Escape may leave the page now; a page in the middle
    // of something that must not be cut short says no.
    virtual bool canLeave() const { return true; }

private:
    void putAppBarFirstInTabOrder();

    bool m_chinese;
    bool m_finished = false;
    bool m_firstFrameSeen = false;
    QToolButton *m_back;
    QPointer<QWidget> m_firstFocus;
    QLabel *m_title;
    BusyIndicator *m_busy;
    QHBoxLayout *m_actions;
    QVBoxLayout *m_body;
    NoticeReporter m_notices;
};
