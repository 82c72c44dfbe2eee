/*
 * Gives the text once to a rendered view that fills the body edge to edge and takes first focus,
 * so key presses reach it straight away.
 */
#include "planning/MarkdownViewPage.h"

#include "planning/BriefMarkdownView.h"

#include <QVBoxLayout>

MarkdownViewPage::MarkdownViewPage(const QString &title, const QString &text, QWidget *parent)
    : Page(parent), m_view(new BriefMarkdownView(this))
{
    setObjectName(QStringLiteral("markdownViewPage"));
    setTitle(title);
    m_view->setAccessibleName(title);
    m_view->setMarkdown(text);
    bodyLayout()->setContentsMargins(0, 0, 0, 0);
    bodyLayout()->addWidget(m_view, 1);
    setFirstFocus(m_view);
}
