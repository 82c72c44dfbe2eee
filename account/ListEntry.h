#pragma once

#include <QFrame>

class QHBoxLayout;
class QLabel;

// One row of a card's list: an optional leading icon, a title, a subtitle
// and optional trailing controls. Clicking the row (or Enter/Space while it
// has the focus) emits activated().
class ListEntry : public QFrame
{
    Q_OBJECT
public:
    explicit ListEntry(QWidget *parent = nullptr);

    void setLeadingIcon(const QIcon &icon);
    void setTitle(const QString &title);
    void setSubtitle(const QString &subtitle);
    void addTrailing(QWidget *widget);

    QString title() const;
    QString subtitle() const;

Q_SIGNALS:
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *m_leading;
    QLabel *m_title;
    QLabel *m_subtitle;
    QHBoxLayout *m_layout;
};
