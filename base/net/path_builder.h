#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace kavru {

// An id that cannot be one path segment.
class InvalidIdError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// An empty id: it would silently address the collection instead of a member.
class EmptyIdError : public InvalidIdError {
public:
    EmptyIdError() : InvalidIdError("empty id in a request path") {}
};

// Builds a request path and query. Every segment is percent-encoded as ONE
// segment ("/", "?", "%", "#" and spaces are encoded), so no id can change
// the shape of the address.
//   PathBuilder("/v1").seg("users").id(userId).seg("devices").build()
class PathBuilder {
public:
    // `base` is taken as it is ("/v1", "https://host/v1"); a trailing "/" is dropped.
    explicit PathBuilder(QString base = {});

    // A fixed segment.
    PathBuilder& seg(const QString& segment);
    // An id from the service or the user. Throws EmptyIdError for "" and
    // InvalidIdError for "." and "..", which address a different resource.
    PathBuilder& id(const QString& value);
    PathBuilder& id(int64_t value);
    // Adds "name=value", both encoded.
    PathBuilder& query(const QString& name, const QString& value);

    QString build() const;

private:
    QString path_;
    QString query_;
};

}  // namespace kavru
