#pragma once

#include <QToolButton>

// A round button in the theme's accent colour that floats over a page's
// bottom right corner. Its tooltip is its accessible name; Enter and Space
// press it.
class FloatingActionButton : public QToolButton
{
    Q_OBJECT
public:
    FloatingActionButton(const QString &objectName, const QString &iconName, const QString &label,
                         QWidget *parent);

    // Moves it to the parent's bottom right corner, above its siblings.
    void place();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    QString m_iconName;
};
