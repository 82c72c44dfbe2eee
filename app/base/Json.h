#pragma once

#include <QMetaType>
#include <QString>
#include <nlohmann/json.hpp>

// Server data stays in decoded JSON form, read by key, with the members in
// the order the server sent them.
using Json = nlohmann::ordered_json;
Q_DECLARE_METATYPE(Json)

inline QString jsonString(const Json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// An integer field: 0 when absent or not a number. A number that is not a
// whole number or does not fit in 64 bits throws AppError (parseServerJson
// already refuses replies with numbers beyond the range).
qint64 jsonInt(const Json &object, const char *key);

inline bool jsonBool(const Json &object, const char *key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

inline std::string toStd(const QString &text)
{
    return text.toStdString();
}

inline QString jsonText(const Json &value)
{
    return QString::fromStdString(value.dump());
}

// How deep a server's JSON may nest. Our records are three levels deep at
// most; copying, printing and comparing a tree recurse once per level, so a
// reply of thousands of nested arrays would overflow the stack.
constexpr int maxServerJsonDepth = 64;

// Parses JSON text from a server (API replies, signalling messages and
// their payloads): an object or an array, nested at most
// maxServerJsonDepth levels, with no number beyond the 64-bit integer range
// (an integer field read from it then either fits or is a fraction, which
// jsonInt refuses). Anything else throws AppError with a "FormatException:"
// text.
Json parseServerJson(const QString &text);

// The bound on a reply that is a list: the entries of its top-level array
// beyond maxEntries are dropped while the text is parsed, so they never
// take memory; dropped counts them.
struct ServerListBound
{
    std::size_t maxEntries = 0;
    std::size_t dropped = 0;
};

// parseServerJson with the entries of a top-level array bounded.
Json parseServerJson(const QString &text, ServerListBound &bound);
