#pragma once

#include "account/PersonalCodeEntry.h"

#include <QWidget>

class ListEntry;
class QVBoxLayout;

// The Instant tab: the user's own personal meeting (with Copy) and the saved
// personal codes of other people (with Delete). Reports taps to the home page.
class InstantTab : public QWidget
{
    Q_OBJECT
public:
    explicit InstantTab(bool chinese, QWidget *parent = nullptr);

    // While busy only a progress indicator shows, no entries; without an own
    // code (no user loaded yet) no own entry.
    void showEntries(bool busy, const QString &ownName, const QString &ownCode,
                     const QList<PersonalCodeEntry> &saved);
    ListEntry *ownEntry() const { return m_own; }
    QList<ListEntry *> savedEntries() const { return m_saved; }

Q_SIGNALS:
    void ownActivated();
    void copyOwnClicked();
    void savedActivated(int index);
    void deleteClicked(int index);

private:
    void addSavedEntries(QWidget *card, const QList<PersonalCodeEntry> &saved);

    bool m_chinese;
    QVBoxLayout *m_cardLayout;
    ListEntry *m_own = nullptr;
    QList<ListEntry *> m_saved;
};
