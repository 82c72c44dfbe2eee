#pragma once

#include <QList>
#include <QString>

// One saved personal meeting code of somebody else, as the Instant tab lists it.
struct PersonalCodeEntry
{
    QString name;
    QString code;

    bool operator==(const PersonalCodeEntry &) const = default;

    // The stored form: a compact JSON array of {"Name", "Code"} objects, newest
    // first. "" reads as an empty list; any other text that is not an array throws.
    static QList<PersonalCodeEntry> decodeList(const QString &text);
    static QString encodeList(const QList<PersonalCodeEntry> &entries);
};
