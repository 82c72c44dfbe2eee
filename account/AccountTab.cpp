/*
 * Lays out the user's name, e-mail and personal code in a card and turns clicks on its three
 * buttons into signals. It makes no requests and keeps no user record: HomePage pushes data in
 * through setUser, reacts to the signals, and switches the renewal spinner with setRenewBusy. The
 * avatar is the one part drawn by hand, so it is also the one that changeEvent has to redraw.
 */
#include "account/AccountTab.h"

#include "account/ListEntry.h"
#include "account/PersonalCode.h"
#include "app/base/Locale.h"
#include "app/widgets/BusyIndicator.h"
#include "app/widgets/ElidedLabel.h"
#include "app/widgets/Icons.h"
#include "app/widgets/ScrollColumn.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The tip serves as both tooltip and accessible name, so it must be passed already in the user's
// language. The 20-pixel icon size is a default that a caller may override, as the "more" button
// does with 26.
QToolButton *iconButton(const QString &icon, const QString &tip, const QString &name,
                        QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(Icons::get(icon));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tip);
    // An icon alone says nothing to a screen reader: it reads the name.
    button->setAccessibleName(tip);
    return button;
}

// A person icon on a filled circle.
QPixmap avatar(int size)
{
    // Twice the pixels at a device pixel ratio of 2 keeps the drawing sharp on dense screens,
    // while the painter still works in logical units. For size 72 the pixmap is 144 by 144, but
    // the circle is drawn as 72 by 72.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QApplication::palette().color(QPalette::Highlight));
    painter.drawEllipse(QRectF(0, 0, size, size));
    // A quarter is left free on each side: size 72 gives an inset of 18 and an icon of 36 by 36.
    const int inset = size / 4;
    Icons::get(QStringLiteral("person"), QPalette::HighlightedText)
        .paint(&painter, QRect(inset, inset, size - 2 * inset, size - 2 * inset));
    return pixmap;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("muted", true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

} // namespace

AccountTab::AccountTab(bool chinese, QWidget *parent)
    : QWidget(parent), m_name(new QLabel(this)), m_email(new ElidedLabel(2, this)),
      m_code(new ElidedLabel(2, this)), m_renewBusy(new BusyIndicator(20, this))
{
    setObjectName(QStringLiteral("accountTab"));
    auto *scroll = new ScrollColumn(this);
    QWidget *content = scroll->content();
    QVBoxLayout *contentLayout = scroll->column();

    auto *card = new QFrame(content);
    card->setProperty("card", true);
    card->setMaximumWidth(560);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 20, 20, 12);
    cardLayout->setSpacing(12);

    m_avatar = new QLabel(card);
    m_avatar->setObjectName(QStringLiteral("avatar"));
    m_avatar->setPixmap(avatar(72));
    cardLayout->addWidget(m_avatar, 0, Qt::AlignHCenter);

    m_name->setParent(card);
    m_name->setObjectName(QStringLiteral("nameText"));
    // The name is free text from the user; left to detect the format itself, QLabel could render a
    // name containing tags as rich text.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setWordWrap(true);
    m_email->setParent(card);
    m_email->setObjectName(QStringLiteral("emailText"));
    m_code->setParent(card);
    m_code->setObjectName(QStringLiteral("codeText"));
    auto *edit = iconButton(QStringLiteral("edit"),
                            pickText(chinese, QStringLiteral("Edit"), QStringLiteral("编辑")),
                            QStringLiteral("editNameButton"), card);
    m_renew = iconButton(QStringLiteral("sync"),
                         pickText(chinese, QStringLiteral("Update personal meeting code"),
                                  QStringLiteral("更新个人会议码")),
                         QStringLiteral("renewCodeButton"), card);
    m_renewBusy->setParent(card);
    m_renewBusy->setObjectName(QStringLiteral("renewBusy"));
    // Hidden explicitly, as a child widget would otherwise appear together with its parent.
    m_renewBusy->hide();

    auto *rows = new QGridLayout;
    rows->setHorizontalSpacing(16);
    rows->setVerticalSpacing(10);
    rows->setColumnStretch(1, 1);
    rows->addWidget(
        caption(pickText(chinese, QStringLiteral("Name"), QStringLiteral("姓名")), card), 0, 0);
    rows->addWidget(m_name, 0, 1);
    rows->addWidget(edit, 0, 2);
    rows->addWidget(
        caption(pickText(chinese, QStringLiteral("Email"), QStringLiteral("邮箱")), card), 1, 0);
    // The e-mail row has no button, so its text also takes the button column.
    rows->addWidget(m_email, 1, 1, 1, 2);
    rows->addWidget(
        caption(pickText(chinese, QStringLiteral("PMC"), QStringLiteral("个人会议码")), card), 2,
        0);
    rows->addWidget(m_code, 2, 1);
    rows->addWidget(m_renew, 2, 2);
    // Shares the cell of the renew button. setRenewBusy shows one of the two at a time, so the
    // spinner turns where the button was.
    rows->addWidget(m_renewBusy, 2, 2, Qt::AlignCenter);
    cardLayout->addLayout(rows);

    auto *more = iconButton(QStringLiteral("more"),
                            pickText(chinese, QStringLiteral("More"), QStringLiteral("更多")),
                            QStringLiteral("moreButton"), content);
    more->setIconSize(QSize(26, 26));
    contentLayout->addWidget(card, 0, Qt::AlignHCenter);
    contentLayout->addWidget(more, 0, Qt::AlignHCenter);
    contentLayout->addStretch(1);

    connect(edit, &QToolButton::clicked, this, &AccountTab::editNameClicked);
    connect(m_renew, &QToolButton::clicked, this, &AccountTab::renewClicked);
    connect(more, &QToolButton::clicked, this, &AccountTab::moreClicked);
}

// Replaces all three texts from one record, so a caller must pass the full user record and not
// just the changed field. The code is derived by PersonalCode::of.
void AccountTab::setUser(const Json &user)
{
    m_name->setText(jsonString(user, "Name"));
    m_email->setFullText(jsonString(user, "Email"));
    m_code->setFullText(PersonalCode::of(user));
}

// m_avatar starts out null and is set in the constructor body, so the check covers a palette
// change that arrives before then.
void AccountTab::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The avatar is painted in the theme's colours: paint it again in the new ones.
    if (event->type() == QEvent::PaletteChange && m_avatar)
        m_avatar->setPixmap(avatar(72));
}

// HomePage::renewCode calls this with true before its request and with false once it has ended,
// whether or not it succeeded.
void AccountTab::setRenewBusy(bool busy)
{
    m_renew->setVisible(!busy);
    m_renewBusy->setVisible(busy);
}
