#pragma once

#include <QLabel>
#include <QQueue>
#include <QString>

class QTimer;

// The bar at the bottom of a window that shows short notices for 3 seconds,
// one after the other; a text that is already shown or waiting is not
// queued twice.
class NoticeBar : public QLabel
{
    Q_OBJECT
public:
    // The window's bar, created on first use.
    static NoticeBar *of(QWidget *window);

    void enqueue(const QString &text);
    static constexpr int showMilliseconds = 3000;
    // A widget with this property true keeps notices above itself.
    static constexpr const char *keepClearProperty = "keepClearOfNotices";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit NoticeBar(QWidget *window);
    void showNext();
    void place();

    QQueue<QString> m_waiting;
    QTimer *m_timer;
};
