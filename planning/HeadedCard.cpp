/*
 * Stacks a heading row and a column of body items in the layout that Card hands out as content();
 * the constructor adds the row first, so what addText and addWidget append later lands below it in
 * call order.
 */
#include "planning/HeadedCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

HeadedCard::HeadedCard(const QString &heading, QWidget *parent)
    : Card(parent, 0), m_heading(new QLabel(heading, this)), m_headingRow(new QHBoxLayout)
{
    m_heading->setObjectName(QStringLiteral("cardHeading"));
    m_heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    m_heading->setWordWrap(true);
    m_headingRow->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives the heading the spare width, which pushes widgets from addHeadingWidget to
    // the right edge.
    m_headingRow->addWidget(m_heading, 1);
    content()->setContentsMargins(16, 14, 16, 14);
    content()->setSpacing(8);
    content()->addLayout(m_headingRow);
}

void HeadedCard::addHeadingWidget(QWidget *widget)
{
    m_headingRow->addWidget(widget);
}

QLabel *HeadedCard::addText(const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(objectName);
    // Without this QLabel guesses the format, and text that looks like HTML would be shown as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A card with nothing in it (no recorder chosen) is read by its heading.
    if (text.isEmpty())
        label->setAccessibleName(m_heading->text());
    content()->addWidget(label);
    return label;
}

void HeadedCard::addWidget(QWidget *widget)
{
    content()->addWidget(widget);
}
