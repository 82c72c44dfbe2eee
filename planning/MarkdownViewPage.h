#pragma once

#include "app/widgets/Page.h"

class BriefMarkdownView;

// A read-only screen with a title and a rendered markdown text (the brief
// during a meeting). No result; back closes it.
class MarkdownViewPage : public Page
{
    Q_OBJECT
public:
    MarkdownViewPage(const QString &title, const QString &text, QWidget *parent = nullptr);

    BriefMarkdownView *view() const { return m_view; }

private:
    BriefMarkdownView *m_view;
};
