/*
 * Cleans user-typed text in two passes over its code points and reports a refusal next to the
 * result. The first pass copies the text into a UTF-32 buffer without invisible format and control
 * characters; the second trims that buffer, collapses white space on one-line texts and writes
 * UTF-16 again while counting. A refused result still carries the cleaned text, so callers have to
 * test the flag, not look for an empty text.
 */
#include "core/text/clean_text.h"

#include <string>

namespace kavru {

namespace {

bool isInvisibleFormat(char32_t c) {
    return c == 0x00AD || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF;
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// QChar holds one UTF-16 unit, so larger code points are answered before the narrowing cast could
// turn them into some other character.
bool isWhiteSpace(char32_t c) {
    return c <= 0xFFFF && QChar(static_cast<char16_t>(c)).isSpace();
}

void appendCodePoint(QString& out, char32_t c) {
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(static_cast<char16_t>(c)));
    }
}

// Walks a text by code points; a lone surrogate is its own code point.
template <class Visit>
void forEachCodePoint(const QString& text, Visit visit) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // The bound on i + 1 comes first, so a high surrogate at the very end is visited alone and
        // nothing is read past the text.
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            visit(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            visit(static_cast<char32_t>(c.unicode()));
        }
    }
}

}  // namespace

qsizetype codePointCount(const QString& text) {
    qsizetype count = 0;
    forEachCodePoint(text, [&](char32_t) { ++count; });
    return count;
}

CleanedText cleanTypedText(const QString& text, bool linesAllowed, int limit) {
    CleanedText result;

    // Steps 1-4: drop invisible format characters, refuse control characters.
    std::u32string kept;
    kept.reserve(static_cast<size_t>(text.size()));
    forEachCodePoint(text, [&](char32_t c) {
        if (isInvisibleFormat(c)) return;
        if (isControl(c)) {
            if (c == U'\n' && linesAllowed) {
                kept.push_back(c);
                return;
            }
            // The walk goes on after a refusal. A tab or carriage return lands here even when
            // lines are allowed.
            result.refused = true;
            return;
        }
        kept.push_back(c);
    });

    // Step 5: trim, and collapse runs of white space on one-line texts.
    size_t begin = 0;
    // Trimming follows the dropping, so a space behind a zero width space at the edge goes too.
    size_t end = kept.size();
    while (begin < end && isWhiteSpace(kept[begin])) ++begin;
    while (end > begin && isWhiteSpace(kept[end - 1])) --end;

    QString cleaned;
    cleaned.reserve(static_cast<qsizetype>(end - begin));
    qsizetype codePoints = 0;
    bool inSpaceRun = false;
    for (size_t i = begin; i < end; ++i) {
        const char32_t c = kept[i];
        // "a", two spaces and "b" become "a b", which counts as 3 code points against the limit.
        if (!linesAllowed && isWhiteSpace(c)) {
            if (!inSpaceRun) {
                cleaned.append(QChar(u' '));
                ++codePoints;
            }
            inSpaceRun = true;
            continue;
        }
        inSpaceRun = false;
        appendCodePoint(cleaned, c);
        ++codePoints;
    }

    // Step 6: over the limit refuses; the text is not cut.
    if (codePoints > limit) result.refused = true;
    result.text = std::move(cleaned);
    return result;
}

CleanedText cleanDisplayName(const QString& text) {
    return cleanTypedText(text, false, kDisplayNameLimit);
}

CleanedText cleanBio(const QString& text) {
    return cleanTypedText(text, true, kBioLimit);
}

CleanedText cleanAskReason(const QString& text) {
    return cleanTypedText(text, false, kAskReasonLimit);
}

}  // namespace kavru
