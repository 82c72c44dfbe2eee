#pragma once

#include <QScrollArea>

class QVBoxLayout;

// A tab's scrolling column: a frameless scroll area that fills its parent
// and holds one column of widgets with the screens' 12 px margins and
// spacing. Add the widgets to column(), parented to content().
class ScrollColumn : public QScrollArea
{
    Q_OBJECT
public:
    explicit ScrollColumn(QWidget *tab);
    QWidget *content() const { return m_content; }
    QVBoxLayout *column() const { return m_column; }

private:
    QWidget *m_content;
    QVBoxLayout *m_column;
};
