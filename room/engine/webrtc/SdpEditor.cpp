/*
 * Reads and rewrites session descriptions as lists of text lines. Each function splits its input
 * into a session part and one block per media section, finds sections by their mid, and either
 * collects facts from them or edits lines in place and joins everything again. Lines it has no
 * interest in pass through in their order. The functions share no state and can be called
 * independently.
 */
#include "room/engine/webrtc/SdpEditor.h"

#include <QStringList>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The session part, then one block per media section.
struct SdpSections
{
    QStringList session;
    QList<QStringList> media;

    // A media block is created only by its "m=" line, so first() on a block is valid and is that
    // line. Bare newlines are accepted as well as CRLF, and empty lines vanish.
    static SdpSections parse(const QString &sdp)
    {
        SdpSections sections;
        QString text = sdp;
        text.replace(u"\r\n"_s, u"\n"_s);
        const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            if (line.startsWith(u"m="))
                sections.media.append(QStringList{line});
            else if (sections.media.isEmpty())
                sections.session.append(line);
            else
                sections.media.last().append(line);
        }
        return sections;
    }

    QString text() const
    {
        QStringList lines = session;
        for (const QStringList &section : media)
            lines += section;
        return lines.join(u"\r\n"_s) + u"\r\n"_s;
    }
};

// Gives the value of the first "a=name:value" line, or an empty string. The colon must follow the
// name directly, so that "msid" does not match "a=msid-semantic:"; the size is tested before that
// character is read.
QString attribute(const QStringList &section, QStringView name)
{
    for (const QString &line : section) {
        if (line.startsWith(u"a=") && QStringView(line).mid(2).startsWith(name) &&
            line.size() > 2 + name.size() && line[2 + name.size()] == u':')
            return line.mid(3 + name.size());
    }
    return {};
}

// The whole line has to match, so this suits attributes without a value.
bool hasFlag(const QStringList &section, const QString &flag)
{
    return section.contains(u"a="_s + flag);
}

QString midOf(const QStringList &section)
{
    return attribute(section, u"mid").trimmed();
}

bool isDirection(const QString &line)
{
    return line == u"a=sendrecv" || line == u"a=sendonly" || line == u"a=recvonly" ||
           line == u"a=inactive";
}

} // namespace

namespace SdpEditor {

QList<QString> mids(const QString &sdp)
{
    QList<QString> result;
    for (const QStringList &section : SdpSections::parse(sdp).media)
        result.append(midOf(section));
    return result;
}

// A section's own msid line comes first; its ssrc lines are the fallback. Sections that name no
// stream, or only "-", get no entry, so a missing key means no stream id.
QHash<QString, QString> streamIdsByMid(const QString &sdp)
{
    QHash<QString, QString> result;
    for (const QStringList &section : SdpSections::parse(sdp).media) {
        const QString mid = midOf(section);
        QString stream = attribute(section, u"msid").section(u' ', 0, 0).trimmed();
        if (stream.isEmpty() || stream == u"-") {
            stream.clear();
            for (const QString &line : section) {
                if (!line.startsWith(u"a=ssrc:"))
                    continue;
                const qsizetype at = line.indexOf(u" msid:");
                if (at >= 0) {
                    // For "a=ssrc:7 msid:s1 t1" the match is at 8, the text from 14 on is "s1 t1",
                    // and the stream is "s1".
                    stream = line.mid(at + 6).section(u' ', 0, 0).trimmed();
                    break;
                }
            }
        }
        if (!stream.isEmpty() && stream != u"-")
            result.insert(mid, stream);
    }
    return result;
}

QHash<quint32, QString> midsBySsrc(const QString &sdp)
{
    QHash<quint32, QString> result;
    for (const QStringList &section : SdpSections::parse(sdp).media) {
        const QString mid = midOf(section);
        for (const QString &line : section) {
            // One ssrc usually has several lines (cname, msid); they repeat the same key and mid,
            // so inserting again changes nothing.
            if (line.startsWith(u"a=ssrc:"))
                result.insert(line.mid(7).section(u' ', 0, 0).toUInt(), mid);
        }
    }
    return result;
}

QSet<QString> rejectedMids(const QString &sdp)
{
    QSet<QString> result;
    for (const QStringList &section : SdpSections::parse(sdp).media) {
        const QStringList mLine = section.first().split(u' ');
        // Port 0 alone is no rejection: an offer also uses it for a section that is only to run
        // inside the bundle, and marks that with bundle-only.
        if (mLine.size() > 1 && mLine[1] == u"0" && !hasFlag(section, u"bundle-only"_s))
            result.insert(midOf(section));
    }
    return result;
}

// Marks the given sections as rejected but leaves them in place, because an answer must match the
// offer's media sections by position.
QString rejectMids(const QString &sdp, const QSet<QString> &mids)
{
    if (mids.isEmpty())
        return sdp;
    SdpSections sections = SdpSections::parse(sdp);
    for (QString &line : sections.session) {
        if (!line.startsWith(u"a=group:BUNDLE"))
            continue;
        QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
        // The first part is the "a=group:BUNDLE" tag itself. Rejecting 1 in "a=group:BUNDLE 0 1 2"
        // leaves "a=group:BUNDLE 0 2".
        QStringList kept{parts.first()};
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (!mids.contains(parts[i]))
                kept.append(parts[i]);
        }
        line = kept.join(u' ');
    }
    for (QStringList &section : sections.media) {
        if (!mids.contains(midOf(section)))
            continue;
        QStringList mLine = section.first().split(u' ');
        if (mLine.size() > 1)
            mLine[1] = u"0"_s;
        section.first() = mLine.join(u' ');
        bool directionSet = false;
        for (QString &line : section) {
            if (isDirection(line)) {
                line = u"a=inactive"_s;
                directionSet = true;
            }
        }
        // Without a direction line a section counts as sendrecv, so inactive has to be written
        // out.
        if (!directionSet)
            section.append(u"a=inactive"_s);
        // Left in, this flag would turn port 0 back into a bundled section, and rejectedMids would
        // not report it.
        section.removeAll(u"a=bundle-only"_s);
    }
    // A BUNDLE group whose every member was rejected says nothing.
    sections.session.removeIf([](const QString &line) { return line == u"a=group:BUNDLE"; });
    return sections.text();
}

// Adds a stream and track id to the sections listed by mid. A section that already has a msid line
// keeps it.
QString addMediaMsid(const QString &sdp, const QHash<QString, QPair<QString, QString>> &msidByMid)
{
    if (msidByMid.isEmpty())
        return sdp;
    SdpSections sections = SdpSections::parse(sdp);
    for (QStringList &section : sections.media) {
        const QString mid = midOf(section);
        if (!msidByMid.contains(mid) || !attribute(section, u"msid").isEmpty())
            continue;
        const auto [stream, track] = msidByMid.value(mid);
        // Right after the mid line, or at the end of the section if none is found.
        qsizetype at = section.size();
        for (qsizetype i = 0; i < section.size(); ++i) {
            if (section[i].startsWith(u"a=mid:")) {
                at = i + 1;
                break;
            }
        }
        section.insert(at, u"a=msid:"_s + stream + u' ' + track);
    }
    return sections.text();
}

} // namespace SdpEditor

namespace {

// The codec name is compared in upper case, so callers pass it that way: "a=rtpmap:96 vp8/90000"
// gives "VP8".
bool carries(const QStringList &section, const QString &codec)
{
    return std::any_of(section.begin(), section.end(), [&](const QString &line) {
        return line.startsWith(u"a=rtpmap:"_s) &&
               line.section(u' ', 1).section(u'/', 0, 0).toUpper() == codec;
    });
}

} // namespace

// Adds H264 payloads, each a pair of payload type and profile-level-id, to video sections that
// have VP8 but no H264 yet. They go to the end of the format list, which is in order of
// preference, so the codecs already there stay preferred.
QString SdpEditor::offerH264(const QString &sdp, const QList<QPair<int, QString>> &forms)
{
    SdpSections sections = SdpSections::parse(sdp);
    for (QStringList &section : sections.media) {
        if (!section.first().startsWith(u"m=video "_s) || !carries(section, u"VP8"_s) ||
            carries(section, u"H264"_s))
            continue;
        QStringList mline = section.first().split(u' ');
        for (const auto &[payload, profile] : forms) {
            const QString pt = QString::number(payload);
            // The first three fields are media, port and protocol; payload types start at index 3.
            // A number already taken is skipped, since it would then stand for two formats.
            if (mline.mid(3).contains(pt))
                continue;
            mline.append(pt);
            section.append(u"a=rtpmap:"_s + pt + u" H264/90000"_s);
            section.append(u"a=rtcp-fb:"_s + pt + u" nack pli"_s);
            section.append(u"a=fmtp:"_s + pt +
                           u" level-asymmetry-allowed=1;packetization-mode=1;profile-level-id="_s +
                           profile);
        }
        section.first() = mline.join(u' ');
    }
    return sections.text();
}

// Extends the answer's receive-only video sections with codecs from the offer that the answer left
// out. The payload numbers and parameters are the offerer's own, because that is what it will send
// with. The names in codecs are matched in upper case.
QString SdpEditor::acceptOfferedCodecs(const QString &answer, const QString &offer,
                                       const QStringList &codecs)
{
    QHash<QString, QStringList> offered;
    for (const QStringList &section : SdpSections::parse(offer).media)
        offered.insert(midOf(section), section);
    SdpSections sections = SdpSections::parse(answer);
    for (QStringList &section : sections.media) {
        if (!section.first().startsWith(u"m=video "_s) || !hasFlag(section, u"recvonly"_s))
            continue;
        // Empty when the offer has no section with this mid; the loop then adds nothing.
        const QStringList theirs = offered.value(midOf(section));
        QStringList mline = section.first().split(u' ');
        for (const QString &line : theirs) {
            if (!line.startsWith(u"a=rtpmap:"_s))
                continue;
            const QString pt = line.mid(9).section(u' ', 0, 0);
            const QString codec = line.section(u' ', 1).section(u'/', 0, 0).toUpper();
            // A payload type the answer already lists was accepted before and must not appear
            // twice.
            if (mline.mid(3).contains(pt) || !codecs.contains(codec))
                continue;
            // The closing space keeps payload 9 from matching the lines of 96.
            const QString fmtp = u"a=fmtp:"_s + pt + u' ';
            const bool modeOne =
                std::any_of(theirs.begin(), theirs.end(), [&](const QString &attribute) {
                    return attribute.startsWith(fmtp) &&
                           attribute.contains(u"packetization-mode=1"_s);
                });
            // H264 is taken only where the offer states packetization mode 1; without an fmtp line
            // saying so, the payload is passed over.
            if (codec == u"H264" && !modeOne)
                continue;
            mline.append(pt);
            // The format's rtpmap, fmtp and rtcp-fb lines are copied unchanged. Feedback lines for
            // the wildcard "*" do not match and stay behind.
            for (const QString &attribute : theirs) {
                if (attribute.startsWith(u"a=rtpmap:"_s + pt + u' ') ||
                    attribute.startsWith(fmtp) || attribute.startsWith(u"a=rtcp-fb:"_s + pt + u' '))
                    section.append(attribute);
            }
        }
        section.first() = mline.join(u' ');
    }
    return sections.text();
}
