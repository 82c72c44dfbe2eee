#pragma once

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QTest>
#include <QToolButton>

// What widget tests do around the screen under test: pick the language, find
// named children, and find, read and close the dialogs it opens. The object
// names are those NoticeReporter gives its error dialog.
namespace TestKit {

// Screens take their texts from the default locale when they are built.
inline void useLanguage(bool chinese)
{
    QLocale::setDefault(chinese ? QLocale(QLocale::Chinese, QLocale::China)
                                : QLocale(QLocale::English, QLocale::UnitedStates));
}

template <typename T> T *child(QWidget *parent, const char *name)
{
    return parent ? parent->findChild<T *>(QLatin1String(name)) : nullptr;
}

// The visible top-level dialog of that object name, or null.
inline QDialog *openDialog(const QString &objectName)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (dialog && dialog->objectName() == objectName && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The text of the error dialog on view; "" when there is none.
inline QString errorMessage()
{
    QDialog *dialog = openDialog(QStringLiteral("errorDialog"));
    return dialog ? dialog->findChild<QLabel *>(QStringLiteral("errorMessage"))->text() : QString();
}

// Closes the error dialog on view as the user does, with its close button.
inline void closeErrorDialog()
{
    if (QDialog *dialog = openDialog(QStringLiteral("errorDialog")))
        QTest::mouseClick(dialog->findChild<QToolButton *>(QStringLiteral("closeButton")),
                          Qt::LeftButton);
}

// Rejects every visible dialog, so that none outlives the test that opened it.
inline void closeAllDialogs()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
            dialog->reject();
    }
    QTest::qWait(0);
}

} // namespace TestKit
