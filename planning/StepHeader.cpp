#include "planning/StepHeader.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

namespace {

QLabel *passiveLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

StepHeader::StepHeader(int number, const QString &title, const QString &subtitle, QWidget *parent)
    : QAbstractButton(parent), m_number(passiveLabel(QString::number(number), this)),
      m_title(passiveLabel(title, this)), m_subtitle(passiveLabel(subtitle, this)),
      m_titleRow(new QHBoxLayout)
{
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    m_number->setObjectName(QStringLiteral("stepNumber"));
    m_number->setAlignment(Qt::AlignCenter);
    m_number->setFixedSize(26, 26);
    m_title->setObjectName(QStringLiteral("stepTitle"));
    m_title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    m_title->setWordWrap(true);
    m_subtitle->setObjectName(QStringLiteral("stepSubtitle"));
    m_subtitle->setProperty("muted", true);
    m_subtitle->setWordWrap(true);

    m_titleRow->setContentsMargins(0, 0, 0, 0);
    m_titleRow->addWidget(m_title, 1);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addLayout(m_titleRow);
    texts->addWidget(m_subtitle);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(12);
    layout->addWidget(m_number, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);
    setCurrent(false);
}

void StepHeader::addTitleWidget(QWidget *widget)
{
    m_titleRow->addWidget(widget);
}

void StepHeader::setCurrent(bool current)
{
    m_current = current;
    const QColor circle =
        current ? palette().color(QPalette::Highlight) : palette().color(QPalette::PlaceholderText);
    const QColor digit =
        current ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Base);
    m_number->setStyleSheet(
        QStringLiteral("border-radius: 13px; font-weight: bold; background: %1; color: %2;")
            .arg(circle.name(), digit.name()));
    update();
}

QString StepHeader::titleText() const
{
    return m_title->text();
}

QSize StepHeader::sizeHint() const
{
    return layout()->sizeHint();
}

QSize StepHeader::minimumSizeHint() const
{
    return layout()->minimumSize();
}

int StepHeader::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

void StepHeader::paintEvent(QPaintEvent *)
{
    if (!hasFocus() && !underMouse())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Focus is a ring, not a darker fill: the grey subtitle keeps its
    // contrast on the card. Hover is a faint shade.
    const QColor accent = palette().color(QPalette::Highlight);
    QColor shade = accent;
    shade.setAlpha(18);
    painter.setPen(hasFocus() ? QPen(accent, 2) : QPen(Qt::NoPen));
    painter.setBrush(underMouse() ? QBrush(shade) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

void StepHeader::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// The number's colours come from the palette: follow a theme change.
void StepHeader::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        setCurrent(m_current);
}
