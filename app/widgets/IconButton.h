#pragma once

#include <QToolButton>

// An icon-only control (room controls, app-bar actions): its text is both its
// tooltip and its accessible name, with no visible caption. Tab reaches it,
// Space and Enter press it. An optional badge number is drawn on its corner.
class IconButton : public QToolButton
{
    Q_OBJECT
public:
    IconButton(const QString &objectName, const QString &iconName, const QString &text,
               QWidget *parent = nullptr);

    void setIconName(const QString &iconName);
    QString iconName() const { return m_iconName; }
    // text: the accessible name; shortcutText (may be empty) is added to the tooltip.
    void setText(const QString &text, const QString &shortcutText = {});
    // Changes icon, tooltip and accessible name together.
    void setIconAndLabel(const QString &iconName, const QString &label)
    {
        setIconName(iconName);
        setText(label);
    }
    // 0 hides the badge.
    void setBadge(int count);
    int badge() const { return m_badge; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_iconName;
    int m_badge = 0;
};
