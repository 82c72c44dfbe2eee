#include "app/base/Json.h"

#include "app/base/AppError.h"

#include <QStringBuilder>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Thrown from inside the parser's callback, which has no other way out.
struct LimitExceeded
{
    const char *what;
};

// 2^63: the first magnitude no qint64 holds.
constexpr double int64Limit = 9223372036854775808.0;

bool fitsInt64(double value)
{
    return std::isfinite(value) && std::trunc(value) == value && value >= -int64Limit &&
           value < int64Limit;
}

bool keepValue(int depth, Json::parse_event_t event, Json &parsed)
{
    switch (event) {
    case Json::parse_event_t::object_start:
    case Json::parse_event_t::array_start:
        if (depth >= maxServerJsonDepth)
            throw LimitExceeded{"nested deeper than 64 levels"};
        break;
    case Json::parse_event_t::value:
        if (parsed.is_number_unsigned() &&
            parsed.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            throw LimitExceeded{"a number does not fit in 64 bits"};
        // A fraction may be a field's real value; a magnitude beyond any
        // 64-bit integer ("1e19") cannot be read as one safely.
        if (parsed.is_number_float() && !(std::abs(parsed.get<double>()) < int64Limit))
            throw LimitExceeded{"a number does not fit in 64 bits"};
        break;
    default:
        break;
    }
    return true;
}

// Keeps the first maxEntries entries of the top-level array. The parser
// reports each value with the depth of its container: an entry of the
// top-level array is at depth 1.
class BoundedList
{
public:
    explicit BoundedList(ServerListBound &bound) : m_bound(bound) {}

    bool operator()(int depth, Json::parse_event_t event, Json &parsed)
    {
        using Event = Json::parse_event_t;
        if (!keepValue(depth, event, parsed))
            return false;
        // One entry starts: an object, an array or a plain value. Refused
        // at its start, an object or array is skipped without being built.
        if (depth == 1 && (event == Event::object_start || event == Event::array_start ||
                           event == Event::value)) {
            if (m_seen++ >= m_bound.maxEntries) {
                ++m_bound.dropped;
                return false;
            }
        }
        return true;
    }

private:
    ServerListBound &m_bound;
    std::size_t m_seen = 0;
};

template <typename Callback> Json parseWith(const QString &text, Callback callback)
{
    Json value;
    try {
        value = Json::parse(text.toStdString(), callback);
    } catch (const Json::exception &error) {
        throw AppError(u"FormatException: the reply is not valid JSON: " %
                       QString::fromUtf8(error.what()));
    } catch (const LimitExceeded &limit) {
        throw AppError(u"FormatException: the reply is not valid JSON: " %
                       QString::fromUtf8(limit.what));
    }
    if (!value.is_object() && !value.is_array())
        throw AppError(QStringLiteral("FormatException: the reply is not a JSON object or array"));
    return value;
}

} // namespace

Json parseServerJson(const QString &text)
{
    return parseWith(text, keepValue);
}

Json parseServerJson(const QString &text, ServerListBound &bound)
{
    return parseWith(text, BoundedList(bound));
}

qint64 jsonInt(const Json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return 0;
    if (it->is_number_unsigned()) {
        const std::uint64_t value = it->get<std::uint64_t>();
        if (value <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(value);
    } else if (it->is_number_integer()) {
        return it->get<qint64>();
    } else if (fitsInt64(it->get<double>())) {
        return qint64(it->get<double>());
    }
    throw AppError(u"FormatException: " % QString::fromUtf8(key) % u" is not a 64-bit integer");
}
