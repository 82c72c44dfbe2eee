#pragma once

#include "app/widgets/Card.h"

class QHBoxLayout;
class QLabel;

// A card with a 16-point bold heading, optional buttons at the heading's
// right, and a body of texts or widgets below.
class HeadedCard : public Card
{
    Q_OBJECT
public:
    explicit HeadedCard(const QString &heading, QWidget *parent = nullptr);

    QLabel *heading() const { return m_heading; }
    void addHeadingWidget(QWidget *widget);
    // A word-wrapped plain-text body line; returns it so that it can change.
    QLabel *addText(const QString &text, const QString &objectName = QString());
    void addWidget(QWidget *widget);

private:
    QLabel *m_heading;
    QHBoxLayout *m_headingRow;
};
