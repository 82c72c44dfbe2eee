#pragma once

#include <QWidget>

// The name of who raised a hand, with an amber hand, on a dark rounded
// label laid over the large view. Hidden while the name is "".
class RaisedHandNotice : public QWidget
{
    Q_OBJECT
public:
    explicit RaisedHandNotice(QWidget *parent = nullptr);

    void setName(const QString &name);
    QString name() const { return m_name; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont nameFont() const;

    QString m_name;
};
