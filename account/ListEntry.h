#pragma once

#include <QFrame>

class ElidedLabel;
class IconLabel;
class QHBoxLayout;

// One row of a card's list: an optional leading icon, a title, a subtitle
// and optional trailing controls. Clicking the row (or Enter/Space while it
// has the focus) emits activated(). A title too long for the row ends in an
// ellipsis (a subtitle after two lines), so the trailing controls stay in
// sight; the whole texts stay in the tooltip and the accessible name.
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
    void updateAccessibleName();

    IconLabel *m_leading;
    ElidedLabel *m_title;
    ElidedLabel *m_subtitle;
    QHBoxLayout *m_layout;
};
