// libFuzzer target: API replies as the client decodes them. Whatever the
// server sends, parsing either refuses it with AppError or gives a tree
// that every reader can walk, copy and print without harm.
#include "app/base/AppError.h"
#include "app/base/Json.h"

#include <cstddef>
#include <cstdint>

namespace {

// Reads every member of every object the way screens do, by key.
void readAll(const Json &value)
{
    if (value.is_object()) {
        for (const auto &[key, member] : value.items()) {
            jsonString(value, key.c_str());
            jsonBool(value, key.c_str());
            try {
                jsonInt(value, key.c_str());
            } catch (const AppError &) {
                // A fraction in a field read as an integer: refused, not UB.
            }
            readAll(member);
        }
    } else if (value.is_array()) {
        for (const Json &element : value)
            readAll(element);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    Json reply;
    try {
        reply = parseServerJson(text);
    } catch (const AppError &) {
        return 0;
    }
    readAll(reply);
    const Json copy = reply; // screens keep copies of records
    if (copy != reply || Json::parse(copy.dump()) != reply)
        __builtin_trap();
    return 0;
}
