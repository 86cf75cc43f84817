/*
 * Converts QVariant trees to bytes and back. The writer switches on the variant's type, appends a
 * type byte and payload to its buffer, and recurses into containers; the reader mirrors this,
 * moving one position through a view of the message. Payload reads pass a bounds check before they
 * touch the bytes, and container counts are compared with the bytes left before elements are read.
 * Failures on both sides are thrown as CodecError. Several values may follow one another in a
 * buffer, so a caller that expects the end must ask for it with expectEnd.
 */
#include "base/channels/standard_codec.h"

#include <QStringDecoder>

#include <cmath>
#include <cstring>
#include <limits>

namespace kavru {

namespace {

// Lowest byte first: 0x012c with width 2 gives 2c 01. Bits above `width` bytes are dropped, so
// callers check the range beforehand.
void appendLittleEndian(QByteArray& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.append(char((value >> (8 * i)) & 0xff));
    }
}

uint64_t readLittleEndian(QByteArrayView bytes, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        // The cast to uint8_t comes before widening because char may be signed: 0xff would
        // otherwise extend to all ones and spoil the higher bytes. 2c 01 gives 44 + 256 = 300.
        value |= uint64_t(uint8_t(bytes[i])) << (8 * i);
    }
    return value;
}

}  // namespace

void CodecWriter::writeValue(const QVariant& value) {
    writeValue(value, 0);
}

// Picks the shortest form. 253 is the single byte fd; 254 is fe fe 00, since 254 and 255 serve as
// markers; 65536 is ff 00 00 01 00.
void CodecWriter::writeSize(uint64_t size) {
    if (size < 254) {
        writeByte(uint8_t(size));
    } else if (size <= 0xffff) {
        writeByte(254);
        appendLittleEndian(out_, size, 2);
    } else if (size <= 0xffffffffu) {
        writeByte(255);
        appendLittleEndian(out_, size, 4);
    } else {
        throw CodecError("a value is too large for the channel codec");
    }
}

// The value decides the width, not the C++ type it came from: a qint64 holding 5 goes out as int32
// and is read back as int. 2147483647 still takes 4 bytes, 2147483648 takes 8.
void CodecWriter::writeInt(int64_t value) {
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
        writeByte(codec_type::Int32);
        appendLittleEndian(out_, uint64_t(uint32_t(int32_t(value))), 4);
    } else {
        writeByte(codec_type::Int64);
        appendLittleEndian(out_, uint64_t(value), 8);
    }
}

void CodecWriter::writeString(const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    writeByte(codec_type::String);
    // The size counts UTF-8 bytes, not characters: "é" has size 2.
    writeSize(uint64_t(utf8.size()));
    out_.append(utf8);
}

void CodecWriter::writeValue(const QVariant& value, int depth) {
    // The outermost value has depth 0 and container elements one more than their container, so
    // depth 64 is still accepted and 65 is refused. This also bounds the recursion. A throw leaves
    // the bytes written so far in the buffer.
    if (depth > kMaxDepth) {
        throw CodecError("a value is nested too deeply for the channel codec");
    }
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        writeByte(codec_type::Null);
        return;
    case QMetaType::Bool:
        writeByte(value.toBool() ? codec_type::True : codec_type::False);
        return;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        writeInt(value.toLongLong());
        return;
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong unsignedValue = value.toULongLong();
        // Without this check the cast below would turn 9223372036854775808 into the lowest
        // negative int64.
        if (unsignedValue > qulonglong(std::numeric_limits<int64_t>::max())) {
            throw CodecError("an unsigned integer above the int64 range cannot be sent on a channel");
        }
        writeInt(int64_t(unsignedValue));
        return;
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = value.toDouble();
        uint64_t bits = 0;
        // Copies the bit pattern instead of converting the number, so NaN payloads and the sign of
        // zero survive. A float has already been widened to double.
        std::memcpy(&bits, &d, sizeof bits);
        writeByte(codec_type::Double);
        appendLittleEndian(out_, bits, 8);
        return;
    }
    case QMetaType::QString:
        writeString(value.toString());
        return;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        writeByte(codec_type::Bytes);
        writeSize(uint64_t(bytes.size()));
        out_.append(bytes);
        return;
    }
    // The wire does not record that the elements were all strings, so this comes back from the
    // reader as a QVariantList.
    case QMetaType::QStringList: {
        const QStringList list = value.toStringList();
        writeByte(codec_type::List);
        writeSize(uint64_t(list.size()));
        for (const QString& s : list) {
            writeString(s);
        }
        return;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        writeByte(codec_type::List);
        writeSize(uint64_t(list.size()));
        for (const QVariant& element : list) {
            writeValue(element, depth + 1);
        }
        return;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // A hash is written through a map so that its entries come in key order.
        const QVariantMap map = value.typeId() == QMetaType::QVariantMap ? value.toMap() : [&] {
            QVariantMap sorted;
            const QVariantHash hash = value.toHash();
            for (auto it = hash.begin(); it != hash.end(); ++it) {
                sorted.insert(it.key(), it.value());
            }
            return sorted;
        }();
        writeByte(codec_type::Map);
        writeSize(uint64_t(map.size()));
        for (auto it = map.begin(); it != map.end(); ++it) {
            // Keys are full string values with their own type byte, which lets the reader fetch
            // them through readValue.
            writeString(it.key());
            writeValue(it.value(), depth + 1);
        }
        return;
    }
    default:
        throw CodecError(std::string("a value of type ") + (value.typeName() ? value.typeName() : "?") +
                         " cannot be sent on a channel");
    }
}

// Reports the current position, which is where reading stopped; after a completed read that lies
// behind the offending value.
void CodecReader::fail(const std::string& what) const {
    throw CodecError("malformed channel message at byte " + std::to_string(pos_) + ": " + what);
}

uint8_t CodecReader::readByte() {
    if (pos_ >= bytes_.size()) {
        fail("the message ends early");
    }
    return uint8_t(bytes_[pos_++]);
}

QByteArrayView CodecReader::take(uint64_t count) {
    // Compares with the bytes left instead of adding `count` to the position, so a huge count
    // cannot overflow. `pos_` never passes the end, so the difference is not negative, and a count
    // that passes fits qsizetype.
    if (count > uint64_t(bytes_.size() - pos_)) {
        fail("the message ends early");
    }
    QByteArrayView part = bytes_.sliced(pos_, qsizetype(count));
    pos_ += qsizetype(count);
    return part;
}

// The first byte is the size itself up to 253; 254 announces 2 more bytes and 255 announces 4. So
// fe 2c 01 reads as 300.
uint64_t CodecReader::readSize() {
    const uint8_t first = readByte();
    if (first < 254) {
        return first;
    }
    const int width = first == 254 ? 2 : 4;
    return readLittleEndian(take(uint64_t(width)), width);
}

void CodecReader::expectEnd() const {
    if (!atEnd()) {
        throw CodecError("malformed channel message: " + std::to_string(bytes_.size() - pos_) +
                         " bytes after the value");
    }
}

QVariant CodecReader::readValue() {
    return readValue(0);
}

// Takes one value and leaves the position just behind it, which is what lets container loops and
// callers read the next one directly.
QVariant CodecReader::readValue(int depth) {
    if (depth > CodecWriter::kMaxDepth) {
        fail("values are nested too deeply");
    }
    const uint8_t type = readByte();
    switch (type) {
    case codec_type::Null:
        return QVariant();
    case codec_type::True:
        return QVariant(true);
    case codec_type::False:
        return QVariant(false);
    case codec_type::Int32:
        // Goes through int32_t to restore the sign: ff ff ff ff is 4294967295 unsigned and becomes
        // -1.
        return QVariant(int(int32_t(uint32_t(readLittleEndian(take(4), 4)))));
    case codec_type::Int64:
        return QVariant(qint64(readLittleEndian(take(8), 8)));
    case codec_type::Double: {
        const uint64_t bits = readLittleEndian(take(8), 8);
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return QVariant(d);
    }
    case codec_type::String: {
        const QByteArrayView utf8 = take(readSize());
        // Stateless makes a sequence cut off at the end count as an error; otherwise the decoder
        // would keep it, waiting for more input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(utf8);
        if (decoder.hasError()) {
            fail("a string is not valid UTF-8");
        }
        return QVariant(text);
    }
    case codec_type::Bytes:
        // Copies the bytes, because the view points into a buffer the reader does not own.
        return QVariant(take(readSize()).toByteArray());
    case codec_type::List: {
        const uint64_t count = readSize();
        // Every element takes at least one byte: a count beyond the rest is garbage.
        if (count > uint64_t(bytes_.size() - pos_)) {
            fail("a list is longer than the message");
        }
        QVariantList list;
        // Reserves only after the count check, so a short message claiming 4294967295 elements is
        // refused before memory is requested for them.
        list.reserve(qsizetype(count));
        for (uint64_t i = 0; i < count; ++i) {
            list.append(readValue(depth + 1));
        }
        return QVariant(list);
    }
    case codec_type::Map: {
        const uint64_t count = readSize();
        // An entry needs at least two bytes, one for the key and one for the value: with 5 bytes
        // left, at most 2 entries pass. Halving the rest avoids doubling the count.
        if (count > uint64_t(bytes_.size() - pos_) / 2) {
            fail("a map is longer than the message");
        }
        QVariantMap map;
        for (uint64_t i = 0; i < count; ++i) {
            const QVariant key = readValue(depth + 1);
            if (key.typeId() != QMetaType::QString) {
                fail("a map key is not a string");
            }
            const QString name = key.toString();
            // Checked before the insert, which would silently replace the earlier value.
            if (map.contains(name)) {
                fail("the map key \"" + name.toStdString() + "\" is repeated");
            }
            map.insert(name, readValue(depth + 1));
        }
        return QVariant(map);
    }
    default:
        // Steps back over the type byte so that the error names its position: an unknown type at
        // the very start is reported at byte 0, not 1.
        --pos_;
        fail("unknown value type " + std::to_string(type));
    }
}

QByteArray StandardCodec::encode(const QVariant& value) {
    CodecWriter writer;
    writer.writeValue(value);
    return writer.take();
}

QVariant StandardCodec::decode(QByteArrayView bytes) {
    CodecReader reader(bytes);
    QVariant value = reader.readValue();
    // Without this, bytes after the first value would be ignored and a damaged message could pass
    // as a shorter one.
    reader.expectEnd();
    return value;
}

}  // namespace kavru
