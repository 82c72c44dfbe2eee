#pragma once

#include <QWidget>

class IconButton;
class QLabel;

// A meeting time as the planning forms show it: the time's text and, beside
// it, the "Edit" button that opens its picker.
class TimeRow : public QWidget
{
    Q_OBJECT
public:
    // Takes the label into the row; the names are the label's and the button's object names.
    TimeRow(QLabel *label, const char *labelName, const char *buttonName, bool chinese,
            QWidget *parent = nullptr);

    IconButton *editButton() const { return m_edit; }

private:
    IconButton *m_edit;
};
