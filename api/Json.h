#pragma once

#include <nlohmann/json.hpp>

#include <QMetaType>
#include <QString>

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

inline qint64 jsonInt(const Json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return 0;
    return it->get<qint64>();
}

inline bool jsonBool(const Json &object, const char *key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

inline std::string toStd(const QString &text) { return text.toStdString(); }

inline QString jsonText(const Json &value) { return QString::fromStdString(value.dump()); }
