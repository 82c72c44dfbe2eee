#pragma once

#include <QWidget>

// One line of text that fades out at its end where it is too long, instead
// of being cut or elided with dots.
class FadingLabel : public QWidget
{
    Q_OBJECT
public:
    explicit FadingLabel(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};
