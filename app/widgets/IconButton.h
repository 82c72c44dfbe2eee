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
    // text: the tooltip and the accessible name.
    void setText(const QString &text);
    // The keyboard shortcut in words ("Shortcut: Ctrl+D"), read out with the
    // accessible description; "" for none. The tooltip stays the text alone.
    void setShortcutDescription(const QString &description);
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
    void updateDescription();

    QString m_iconName;
    QString m_shortcutDescription;
    int m_badge = 0;
};
