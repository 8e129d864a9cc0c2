#include "system/text_layout.h"

#include <algorithm>
#include <cstdint>

namespace {

// A line without any break opportunity stops growing here even when the
// measure says it still fits (a font that measures nothing, say).
constexpr size_t MOST_LINE_BYTES = 1024;

bool Continuation(std::string_view text, size_t at, unsigned char low = 0x80, unsigned char high = 0xBF)
{
    if (at >= text.size())
        return false;
    auto byte = static_cast<unsigned char>(text[at]);
    return byte >= low && byte <= high;
}

// The length of the valid UTF-8 sequence that starts at text[at], with its
// code point; 0 when none starts there.
size_t ValidSequence(std::string_view text, size_t at, uint32_t* codePoint)
{
    auto lead = static_cast<unsigned char>(text[at]);
    auto bits = [&](size_t length, uint32_t leadMask) {
        uint32_t value = lead & leadMask;
        for (size_t i = 1; i < length; ++i)
            value = value << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        *codePoint = value;
        return length;
    };
    if (lead < 0x80)
        return bits(1, 0x7F);
    if (lead >= 0xC2 && lead <= 0xDF)
        return Continuation(text, at + 1) ? bits(2, 0x1F) : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // The second byte's range keeps out overlong forms (E0) and surrogates (ED).
        unsigned char low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return Continuation(text, at + 1, low, high) && Continuation(text, at + 2) ? bits(3, 0x0F) : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // ...overlong forms (F0) and code points past U+10FFFF (F4).
        unsigned char low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return Continuation(text, at + 1, low, high) && Continuation(text, at + 2) && Continuation(text, at + 3)
                   ? bits(4, 0x07)
                   : 0;
    }
    return 0;
}

bool Control(uint32_t codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

// Clean text holds valid sequences only: the lead byte tells the length.
size_t CharacterLength(std::string_view text, size_t at)
{
    auto lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(length, text.size() - at);
}

// Cuts the line's last characters until it and "…" fit together.
std::string WithEllipsis(std::string line, int maxWidth, const TextMeasure& measure)
{
    while (!line.empty() && measure(line + std::string(TEXT_ELLIPSIS)) > maxWidth) {
        size_t last = line.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(line[last]) & 0xC0) == 0x80)
            --last;
        line.resize(last);
    }
    return line + std::string(TEXT_ELLIPSIS);
}

// The end of the line that starts at `start` of the paragraph, and where the
// next one starts.
struct Break {
    size_t end;
    size_t next;
};

Break NextBreak(std::string_view paragraph, size_t start, int maxWidth, const TextMeasure& measure)
{
    size_t lastSpace = std::string_view::npos;
    for (size_t at = start; at < paragraph.size();) {
        size_t next = at + CharacterLength(paragraph, at);
        bool tooWide = measure(paragraph.substr(start, next - start)) > maxWidth ||
                       next - start > MOST_LINE_BYTES;
        if (tooWide && at > start) {
            if (paragraph[at] == ' ')
                return {at, at + 1};
            if (lastSpace != std::string_view::npos)
                return {lastSpace, lastSpace + 1};
            return {at, at};
        }
        if (paragraph[at] == ' ' && at > start)
            lastSpace = at;
        at = next;
    }
    return {paragraph.size(), paragraph.size()};
}

}  // namespace

std::string CleanText(std::string_view text, size_t mostCharacters, bool oneLine)
{
    std::string clean;
    size_t count = 0;
    size_t cutAt = 0;  // the length that keeps mostCharacters - 1 characters
    for (size_t at = 0; at < text.size() && mostCharacters > 0;) {
        uint32_t codePoint = 0;
        size_t length = ValidSequence(text, at, &codePoint);
        std::string_view piece = text.substr(at, length);
        if (length == 0) {
            piece = TEXT_REPLACEMENT;
            length = 1;
        } else if (codePoint == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
            at += 1;  // the "\n" that follows stands for both
            continue;
        } else if (codePoint == '\n' || codePoint == '\r') {
            piece = oneLine ? " " : "\n";
        } else if (codePoint == '\t') {
            piece = " ";
        } else if (Control(codePoint)) {
            piece = TEXT_REPLACEMENT;
        }
        if (count == mostCharacters) {
            clean.resize(cutAt);
            return clean + std::string(TEXT_ELLIPSIS);
        }
        clean += piece;
        at += length;
        if (++count == mostCharacters - 1)
            cutAt = clean.size();
    }
    return clean;
}

std::vector<std::string> WrapText(std::string_view text, int maxWidth, size_t mostLines,
                                  const TextMeasure& measure)
{
    std::vector<std::string> lines;
    if (mostLines == 0)
        return lines;
    for (size_t start = 0; start <= text.size();) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::string_view paragraph = text.substr(start, end - start);
        size_t at = 0;
        do {
            if (lines.size() == mostLines) {
                lines.back() = WithEllipsis(lines.back(), maxWidth, measure);
                return lines;
            }
            Break line = NextBreak(paragraph, at, maxWidth, measure);
            bool atSpace = line.next != line.end;
            // Spaces at a break belong to neither line.
            while (atSpace && line.end > at && paragraph[line.end - 1] == ' ')
                --line.end;
            lines.emplace_back(paragraph.substr(at, line.end - at));
            at = line.next;
            while (atSpace && at < paragraph.size() && paragraph[at] == ' ')
                ++at;
        } while (at < paragraph.size());
        start = end + 1;
    }
    return lines;
}
