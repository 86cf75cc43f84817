#pragma once

// The binary standard message codec of the host channels.
//
// A message is one value. A value is a type byte followed by its payload;
// multi-byte numbers are little-endian and nothing is aligned:
//
//   0x00 null       (no payload)
//   0x01 true       (no payload)
//   0x02 false      (no payload)
//   0x03 int32      4 bytes, two's complement
//   0x04 int64      8 bytes, two's complement
//   0x05 double     8 bytes, IEEE 754 binary64 (NaN and infinities kept bit for bit)
//   0x06 string     size, then that many bytes of UTF-8
//   0x07 bytes      size, then that many bytes
//   0x08 list       size (element count), then the elements
//   0x09 map        size (entry count), then key, value, key, value, ...
//
// A size is one byte 0..253 for 0..253; the byte 254 followed by a uint16;
// or the byte 255 followed by a uint32.
//
// QVariant mapping. Writing: an invalid QVariant or nullptr is null; bool;
// every integer type is int32 when it fits and int64 otherwise (an unsigned
// value above INT64_MAX is refused); double and float are double; QString
// is string; QByteArray is bytes; QVariantList and QStringList are lists;
// QVariantMap and QVariantHash are maps with string keys (a QVariantHash is
// written in key order, so equal maps give equal bytes). Any other type is
// refused with CodecError. Reading gives null as an invalid QVariant, int32
// as int, int64 as qint64, double, QString, QByteArray, QVariantList and
// QVariantMap.
//
// Reading refuses with CodecError, never crashes: an unknown type byte, a
// value or size running past the end, invalid UTF-8, a map key that is not
// a string, a repeated map key, nesting deeper than kMaxDepth, or bytes left
// over after the value.

#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kavru {

class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace codec_type {
inline constexpr uint8_t Null = 0x00;
inline constexpr uint8_t True = 0x01;
inline constexpr uint8_t False = 0x02;
inline constexpr uint8_t Int32 = 0x03;
inline constexpr uint8_t Int64 = 0x04;
inline constexpr uint8_t Double = 0x05;
inline constexpr uint8_t String = 0x06;
inline constexpr uint8_t Bytes = 0x07;
inline constexpr uint8_t List = 0x08;
inline constexpr uint8_t Map = 0x09;
}  // namespace codec_type

// Writes values one after another into a buffer.
class CodecWriter {
public:
    static constexpr int kMaxDepth = 64;

    void writeByte(uint8_t byte) { out_.append(char(byte)); }
    // Throws CodecError for a value the codec cannot carry.
    void writeValue(const QVariant& value);

    const QByteArray& bytes() const { return out_; }
    QByteArray take() { return std::move(out_); }

private:
    void writeValue(const QVariant& value, int depth);
    void writeSize(uint64_t size);
    void writeInt(int64_t value);
    void writeString(const QString& value);

    QByteArray out_;
};

// Reads values one after another from a buffer it does not own.
class CodecReader {
public:
    explicit CodecReader(QByteArrayView bytes) : bytes_(bytes) {}

    bool atEnd() const { return pos_ >= bytes_.size(); }
    qsizetype position() const { return pos_; }
    uint8_t readByte();
    QVariant readValue();
    // Throws CodecError when bytes are left over.
    void expectEnd() const;

private:
    QVariant readValue(int depth);
    uint64_t readSize();
    QByteArrayView take(uint64_t count);
    [[noreturn]] void fail(const std::string& what) const;

    QByteArrayView bytes_;
    qsizetype pos_ = 0;
};

struct StandardCodec {
    // One value as a whole message. Throws CodecError.
    static QByteArray encode(const QVariant& value);
    // A whole message as one value. Throws CodecError.
    static QVariant decode(QByteArrayView bytes);
};

}  // namespace kavru
