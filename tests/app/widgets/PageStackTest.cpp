// The page stack as the screens use it: pages finishing in any order, and
// pages that go away without finishing.
#include "app/widgets/PageStack.h"

#include "app/widgets/Page.h"
#include "testkit/PageWindow.h"
#include "testkit/PendingCall.h"
#include "testkit/TestEnvironment.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

class PageStackTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::useFreshSettings(); }

    void init()
    {
        m_window = std::make_unique<TestKit::PageWindow>();
        m_stack = m_window->stack();
        m_root = m_window->root();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    // The newest open page stays on view whichever page finishes first: a
    // page below a live room closing must not hide the room.
    void theNewestOpenPageIsOnViewWhateverFinishesFirst_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("top first") << u"BA"_qs;
        QTest::newRow("lower first") << u"AB"_qs;
    }

    void theNewestOpenPageIsOnViewWhateverFinishesFirst()
    {
        QFETCH(QString, order);
        QPointer<Page> a = new Page;
        PendingCall<QVariant> pushA(m_stack->push(a));
        QPointer<Page> b = new Page;
        PendingCall<QVariant> pushB(m_stack->push(b));
        QCOMPARE(m_stack->topPage(), b.data());

        const bool lowerFirst = order == u"AB"_qs;
        Page *first = lowerFirst ? a.data() : b.data();
        Page *second = lowerFirst ? b.data() : a.data();
        first->finish(1);
        QTRY_VERIFY(lowerFirst ? pushA.finished() : pushB.finished());
        QCOMPARE(m_stack->topPage(), second);
        QVERIFY(second->isVisible());

        second->finish(2);
        QTRY_VERIFY(pushA.finished() && pushB.finished());
        QCOMPARE(m_stack->topPage(), m_root);
        QCOMPARE(pushA.value().toInt(), lowerFirst ? 1 : 2);
        QTRY_VERIFY(!a && !b);
    }

    // A page deleted without finishing ends its opener's wait with nothing,
    // and the page below it comes back on view.
    void aPageDeletedUnfinishedEndsItsWaiter()
    {
        QPointer<Page> lower = new Page;
        PendingCall<QVariant> pushLower(m_stack->push(lower));
        Page *top = new Page;
        PendingCall<QVariant> pushTop(m_stack->push(top));
        delete top;
        QTRY_VERIFY(pushTop.finished());
        QVERIFY(pushTop.succeeded());
        QVERIFY(!pushTop.value().isValid());
        QCOMPARE(m_stack->topPage(), lower.data());
        QVERIFY(!pushLower.finished());
        lower->finish();
        QTRY_VERIFY(pushLower.finished());
        QCOMPARE(m_stack->topPage(), m_root);
    }

    // On a page, a focused button acts on Enter as on Space, and Escape
    // leaves the page like its back control.
    void enterAndSpaceActOnButtonsEscapeLeaves()
    {
        auto *page = new Page;
        auto *icon = new QToolButton(page);
        auto *chip = new QPushButton(u"Refresh"_qs, page);
        page->bodyLayout()->addWidget(icon);
        page->bodyLayout()->addWidget(chip);
        PendingCall<QVariant> pushed(m_stack->push(page));
        for (QAbstractButton *button :
             {static_cast<QAbstractButton *>(icon), static_cast<QAbstractButton *>(chip)}) {
            button->setFocusPolicy(Qt::StrongFocus);
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            button->setFocus();
            QTRY_VERIFY(button->hasFocus());
            QTest::keyClick(button, Qt::Key_Return);
            QTest::keyClick(button, Qt::Key_Enter);
            QTest::keyClick(button, Qt::Key_Space);
            QTRY_COMPARE(clicked.count(), 3);
        }
        QVERIFY(!pushed.finished());
        QTest::keyClick(chip, Qt::Key_Escape);
        QTRY_VERIFY(pushed.finished());
        QVERIFY(!pushed.value().isValid());
    }

private:
    std::unique_ptr<TestKit::PageWindow> m_window;
    PageStack *m_stack = nullptr;
    Page *m_root = nullptr;
};

QTEST_MAIN(PageStackTest)
#include "PageStackTest.moc"
