#pragma once

#include <QFrame>

class QVBoxLayout;

// The rounded card that holds a page's form, with the usual padding.
class Card : public QFrame
{
    Q_OBJECT
public:
    explicit Card(QWidget *parent = nullptr, int fixedWidth = 420);
    QVBoxLayout *content() const { return m_content; }

private:
    QVBoxLayout *m_content;
};
