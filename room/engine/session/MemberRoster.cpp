/*
 * Sorts a server member list into role groups and answers questions about members from the result.
 * build() is static and touches no roster, so a list that makes it throw leaves the current
 * picture as it was; the caller passes a good one to replace(). The cached names and the ids of
 * members who left live outside the picture and outlast each replacement.
 */
#include "room/engine/session/MemberRoster.h"

#include "app/base/AppError.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// A flag counts only when it is exactly the boolean true (or false).
bool isExactly(const Json &entry, const char *key, bool value)
{
    // A string "true", the number 1, null or a missing key matches neither true nor false. An
    // entry that is no host or co-host and has such an IsAudience therefore ends up in no group.
    auto it = entry.find(key);
    return it != entry.end() && it->is_boolean() && it->get<bool>() == value;
}

QString idOf(const Json &entry)
{
    return jsonString(entry, "MemberID");
}
} // namespace

MemberRoster::Picture MemberRoster::build(const Json &memberList)
{
    if (!memberList.is_object())
        throw AppError(u"member list is not an object"_s);
    auto list = memberList.find("MemberList");
    if (list == memberList.end() || !list->is_array())
        throw AppError(u"member list without MemberList"_s);

    Picture picture;
    int taken = 0;
    std::size_t dropped = 0;
    for (const Json &listed : *list) {
        if (!listed.is_object() || !listed.contains("MemberID") || !listed["MemberID"].is_string())
            throw AppError(u"member list entry without MemberID"_s);
        if (taken == maxMembers && !isExactly(listed, "IsHost", true)) {
            ++dropped;
            continue;
        }
        ++taken;
        // The groups keep their own copy of the entry, which carries the "ing" mark.
        Json entry = listed;
        const QString id = idOf(entry);
        const bool isHost = isExactly(entry, "IsHost", true);
        const bool isCoHost = isExactly(entry, "IsCoHost", true);
        // Host wins when both flags are set. For a repeated id the last role stays in the map,
        // although the groups may hold an entry for each occurrence.
        picture.roles.insert(id, isHost ? u"host"_s : isCoHost ? u"co-host"_s : QString());
        entry["ing"] = false;
        if (isHost)
            picture.host = std::move(entry); // a later host replaces an earlier one
        else if (isCoHost)
            picture.coHosts.append(std::move(entry));
        else if (isExactly(entry, "IsAudience", false))
            picture.speakers.append(std::move(entry));
        else if (isExactly(entry, "IsAudience", true))
            picture.audience.append(std::move(entry));
        // Anything else is in no group but keeps its role "".
    }
    if (dropped > 0)
        qWarning("member list: %zu entries beyond %d dropped", dropped, maxMembers);
    return picture;
}

std::optional<QString> MemberRoster::memberIdOf(const Json &memberList, const char *key)
{
    // On a value that is not an object find() gives end(), so a malformed list yields nullopt
    // here, where build() would throw.
    auto it = memberList.find(key);
    if (it == memberList.end() || !it->is_object())
        return std::nullopt;
    auto id = it->find("MemberID");
    if (id == it->end() || !id->is_string())
        return std::nullopt;
    return QString::fromStdString(id->get<std::string>());
}

void MemberRoster::replace(Picture picture)
{
    m_picture = std::move(picture);
}

std::optional<QString> MemberRoster::roleOf(const QString &memberId) const
{
    auto it = m_picture.roles.constFind(memberId);
    // Absent and empty differ: nullopt means the current list did not name this id, "" means it
    // did, but neither as host nor as co-host.
    if (it == m_picture.roles.cend())
        return std::nullopt;
    return *it;
}

bool MemberRoster::mayBeHeard(const QString &memberId) const
{
    // Searches the groups and not the role map, because the role "" is shared by speakers,
    // audience and ungrouped entries, and only the speakers among these may be heard.
    auto holds = [&](const QList<Json> &list) {
        return std::any_of(list.begin(), list.end(), [&](const Json &member) {
            return jsonString(member, "MemberID") == memberId;
        });
    };
    if (m_picture.host && jsonString(*m_picture.host, "MemberID") == memberId)
        return true;
    return holds(m_picture.coHosts) || holds(m_picture.speakers);
}

// The pointer leads into m_picture and does not outlive a replace() or a change to the lists, so
// use it at once and do not store it.
const Json *MemberRoster::find(const QString &memberId) const
{
    if (m_picture.host && idOf(*m_picture.host) == memberId)
        return &*m_picture.host;
    for (const QList<Json> *group :
         {&m_picture.coHosts, &m_picture.speakers, &m_picture.audience}) {
        for (const Json &entry : *group) {
            if (idOf(entry) == memberId)
                return &entry;
        }
    }
    return nullptr;
}

QString MemberRoster::memberLabel(const QString &memberId)
{
    // The cache is asked before the list: a label stays the same when a later list changes the
    // name, and remains after the member has gone.
    auto cached = m_names.constFind(memberId);
    if (cached != m_names.cend())
        return *cached;
    const Json *member = find(memberId);
    // The placeholder is not cached, so the real name appears once a later list holds the member.
    if (!member)
        return u"..."_s;
    const QString name = jsonString(*member, "Name");
    m_names.insert(memberId, name);
    return name;
}

bool MemberRoster::memberVideoDisabled(const QString &memberId) const
{
    const Json *member = find(memberId);
    return member && jsonBool(*member, "VideoDisabled");
}

// Changes the first matching entry in the order find() uses, and does nothing for an unknown id.
// The mark lasts until the next replace(), since build() starts each entry with false.
void MemberRoster::setMemberBusy(const QString &memberId, bool busy)
{
    // Non-const access, so that lists shared with a copy detach first.
    if (m_picture.host && idOf(*m_picture.host) == memberId) {
        (*m_picture.host)["ing"] = busy;
        return;
    }
    for (QList<Json> *group : {&m_picture.coHosts, &m_picture.speakers, &m_picture.audience}) {
        for (Json &entry : *group) {
            if (idOf(entry) == memberId) {
                entry["ing"] = busy;
                return;
            }
        }
    }
}
