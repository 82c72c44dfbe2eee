#pragma once

#include <QAbstractButton>

class QHBoxLayout;
class QLabel;

// The header of one stepper step: its number, a bold title, a subtitle and
// optionally a control beside the title. Clicking it, or Enter or Space on
// it, opens the step.
class StepHeader : public QAbstractButton
{
    Q_OBJECT
public:
    StepHeader(int number, const QString &title, const QString &subtitle,
               QWidget *parent = nullptr);

    void addTitleWidget(QWidget *widget);
    void setCurrent(bool current);
    QString titleText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The subtitle wraps: the header is as tall as its width needs.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QLabel *m_number;
    QLabel *m_title;
    QLabel *m_subtitle;
    QHBoxLayout *m_titleRow;
    bool m_current = false;
};
