#pragma once

#include <QComboBox>

// A drop-down that a screen reader announces by its accessible name, with
// the current choice as its value. Qt's own combo box on Linux gives its
// current text as the name too, so "Weekly" is heard instead of what is
// being chosen.
class NamedComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit NamedComboBox(QWidget *parent = nullptr);
};
