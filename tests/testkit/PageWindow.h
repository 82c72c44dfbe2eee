#pragma once

#include "app/widgets/Page.h"
#include "app/widgets/PageStack.h"

#include <QVBoxLayout>
#include <QWidget>

namespace TestKit {

// A top-level window holding a page stack, as the root window does, with the
// given root page or a blank one. Header-only: only tests that link
// parlavo_widgets include it.
class PageWindow : public QWidget
{
public:
    explicit PageWindow(Page *root = nullptr)
        : m_stack(new PageStack(this)), m_root(root ? root : new Page(m_stack))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_stack);
        m_stack->setRoot(m_root);
        resize(720, 640);
    }

    PageStack *stack() const { return m_stack; }
    Page *root() const { return m_root; }
    Page *top() const { return m_stack->topPage(); }
    template <typename T> T *topAs() const { return qobject_cast<T *>(top()); }

private:
    PageStack *m_stack;
    Page *m_root;
};

} // namespace TestKit
