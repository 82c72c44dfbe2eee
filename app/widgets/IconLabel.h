#pragma once

#include <QIcon>
#include <QLabel>

// A label showing an icon at a fixed size. A label holds a pixmap, not an
// icon, so it draws the icon again whenever the palette changes: a themed
// icon then follows a live theme switch like the buttons do.
class IconLabel : public QLabel
{
    Q_OBJECT
public:
    explicit IconLabel(int size, QWidget *parent = nullptr);

    void setIcon(const QIcon &icon);
    QIcon icon() const { return m_icon; }
    // Drawn mirrored left to right (an arrow in a right-to-left layout).
    void setMirrored(bool mirrored);

protected:
    void changeEvent(QEvent *event) override;

private:
    void redraw();

    int m_size;
    QIcon m_icon;
    bool m_mirrored = false;
};
