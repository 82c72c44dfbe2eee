#pragma once

#include <QWidget>

// A title on at most two lines that fades out at the end of the second line
// when the text does not fit.
class FadingTitle : public QWidget
{
    Q_OBJECT
public:
    explicit FadingTitle(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    // Whether the text is cut (and so fades).
    bool overflows() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Lines
    {
        QStringList lines;
        bool cut = false;
    };
    Lines layoutLines(int width) const;

    QString m_text;
};
