#pragma once

#include <QLabel>

// Plain text on at most a few lines, broken anywhere if it must be, with an
// ellipsis at the end of the last line when it does not fit.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(int maxLines, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    int m_maxLines;
    QString m_fullText;
};
