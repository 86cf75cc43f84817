/*
 * Collects a request address in two strings, path and query, which build joins. Query calls may
 * therefore be mixed with seg and id calls, while segments keep the order of their calls.
 */
#include "base/net/path_builder.h"

#include <QUrl>

namespace kavru {
namespace {

QString encode(const QString& value) {
    // Encodes everything but the unreserved characters (A-Z a-z 0-9 - . _ ~).
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

}  // namespace

PathBuilder::PathBuilder(QString base) : path_(std::move(base)) {
    // Each segment brings its own slash, so "/v1//" is cut to "/v1" and a bare "/" to nothing.
    while (path_.endsWith(QLatin1Char('/'))) {
        path_.chop(1);
    }
}

PathBuilder& PathBuilder::seg(const QString& segment) {
    if (segment.isEmpty()) {
        throw InvalidIdError("empty segment in a request path");
    }
    path_ += QLatin1Char('/') + encode(segment);
    return *this;
}

PathBuilder& PathBuilder::id(const QString& value) {
    if (value.isEmpty()) {
        throw EmptyIdError();
    }
    // Percent-encoding leaves dots unchanged, so these two values must be refused explicitly.
    if (value == QLatin1String(".") || value == QLatin1String("..")) {
        throw InvalidIdError("dot segment as an id in a request path");
    }
    path_ += QLatin1Char('/') + encode(value);
    return *this;
}

PathBuilder& PathBuilder::id(int64_t value) {
    path_ += QLatin1Char('/') + QString::number(value);
    return *this;
}

PathBuilder& PathBuilder::query(const QString& name, const QString& value) {
    query_ +=
        (query_.isEmpty() ? QLatin1Char('?') : QLatin1Char('&')) + encode(name) + QLatin1Char('=') + encode(value);
    return *this;
}

QString PathBuilder::build() const {
    return path_ + query_;
}

}  // namespace kavru
