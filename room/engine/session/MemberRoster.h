#pragma once

#include "app/base/Json.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// Who is in the room and in which role, rebuilt from every member list the
// SFU sends. Entries stay the server's decoded maps, read by key.
class MemberRoster
{
public:
    // One member list turned into the groups and the role map.
    struct Picture
    {
        std::optional<Json> host;
        QList<Json> coHosts;
        QList<Json> speakers;
        QList<Json> audience;
        QHash<QString, QString> roles; // MemberID -> "host", "co-host" or ""
    };

    // Throws AppError when `MemberList` is missing or not a list, or an entry
    // has no string `MemberID`. Every entry gets "ing": false.
    static Picture build(const Json &memberList);
    // How many entries of one member list are taken in; later ones are
    // dropped with a warning (a host entry is always taken), so a hostile
    // or broken list of a million members cannot stall the screen.
    static constexpr int maxMembers = 5000;
    // The `MemberID` of an optional member key (`LeftMember`, ...); absent
    // when the key is missing, null or has no string id.
    static std::optional<QString> memberIdOf(const Json &memberList, const char *key);

    // Replaces the whole picture at once; there is no merging.
    void replace(Picture picture);

    const std::optional<Json> &hostMember() const { return m_picture.host; }
    const QList<Json> &coHosts() const { return m_picture.coHosts; }
    const QList<Json> &speakers() const { return m_picture.speakers; }
    const QList<Json> &audience() const { return m_picture.audience; }
    const QHash<QString, QString> &memberRoles() const { return m_picture.roles; }
    const QHash<QString, QString> &memberNames() const { return m_names; }
    const QStringList &leftMemberIds() const { return m_leftMemberIds; }

    // Role of a member ("" for speakers and audience), absent before any list.
    std::optional<QString> roleOf(const QString &memberId) const;
    // Host, co-host or speaker: a member whose media the server forwards.
    bool mayBeHeard(const QString &memberId) const;
    void recordLeft(const QString &memberId) { m_leftMemberIds.append(memberId); }
    bool hasLeft(const QString &memberId) const { return m_leftMemberIds.contains(memberId); }

    // Tile label of a member: cached on first find; "..." when no list holds it.
    QString memberLabel(const QString &memberId);
    // `VideoDisabled` of the member; false when no list holds it.
    bool memberVideoDisabled(const QString &memberId) const;
    // Sets the client-side "ing" mark on the member's entry in the current lists.
    void setMemberBusy(const QString &memberId, bool busy);

private:
    // First entry with this id, searched host, co-hosts, speakers, audience.
    const Json *find(const QString &memberId) const;

    Picture m_picture;
    QHash<QString, QString> m_names;
    QStringList m_leftMemberIds;
};
