/*
 * Sets up a padded vertical layout in a frame; a fixedWidth of 0 leaves the width free.
 */
#include "app/widgets/Card.h"

#include <QVBoxLayout>

Card::Card(QWidget *parent, int fixedWidth) : QFrame(parent), m_content(new QVBoxLayout(this))
{
    setProperty("card", true);
    if (fixedWidth > 0)
        setFixedWidth(fixedWidth);
    m_content->setContentsMargins(20, 20, 20, 20);
    m_content->setSpacing(14);
}
