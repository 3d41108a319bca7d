/*
 * Encodes a LogEntry as one comma-separated line and decodes it back, and LogLines keeps a file's
 * entries as raw bytes plus (offset, length) spans. encodeLogLine escapes each field through
 * appendField. decodeLogLine trims the line end, splits the line with pieces and unescapes each
 * field with decodeField. LogLines stores spans only for lines that pass isLogLine or that append
 * has just encoded, so at() can decode any stored entry on demand.
 */
#include "log_line.h"

#include <array>
#include <cstring>

namespace mervix {

namespace {

// An empty field is written as a lone "%". Writing nothing would leave an empty piece, pieces
// would drop it, and the line would no longer have four fields: a missing time gives "Device
// 1,%,Info,x".
void appendField(QByteArray& out, const QString& field) {
    if (field.isEmpty()) {
        out += '%';
        return;
    }
    const QByteArray utf8 = field.toUtf8();
    for (char c : utf8) {
        switch (c) {
            case '%':
                out += "%25";
                break;
            case ',':
                out += "%2C";
                break;
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            default:
                out += c;
        }
    }
}

// A lower-case second digit is accepted, so "%2c" gives ','. Any other pair returns 0, and
// decodeField then copies the '%' literally.
char escapedChar(char hi, char lo) {
    if (lo >= 'a' && lo <= 'z') lo = static_cast<char>(lo - 'a' + 'A');
    if (hi == '2' && lo == '5') return '%';
    if (hi == '2' && lo == 'C') return ',';
    if (hi == '0' && lo == 'D') return '\r';
    if (hi == '0' && lo == 'A') return '\n';
    return 0;
}

QString decodeField(QByteArrayView piece) {
    // A lone "%" stands for the empty field. A piece without any '%' skips the byte loop.
    if (piece == QByteArrayView("%")) return {};
    if (!piece.contains('%')) return QString::fromUtf8(piece);
    QByteArray out;
    out.reserve(piece.size());
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        // Both digits must lie inside the piece. A '%' in the last two bytes is kept as it is, as
        // are escapes this format never writes.
        if (c == '%' && i + 2 < piece.size()) {
            if (char e = escapedChar(piece[i + 1], piece[i + 2])) {
                out += e;
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return QString::fromUtf8(out);
}

// Strips every trailing CR and LF, so CRLF, LF and stray CRs all end a line the same way.
QByteArrayView trimLineEnd(QByteArrayView line) {
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r')) line.chop(1);
    return line;
}

// Up to five non-empty pieces of the line; a fifth means "too many". A
// large log is scanned whole at start, so commas are found with memchr.
int pieces(QByteArrayView line, std::array<QByteArrayView, 5>& out) {
    int n = 0;
    const char* p = line.data();
    const char* const end = p + line.size();
    // The loop runs once more at p == end so that the piece after the last comma is taken. The
    // check stop > p drops empty pieces, so ",," splits like a single comma.
    while (p <= end) {
        const void* hit =
            p < end ? std::memchr(p, ',', static_cast<std::size_t>(end - p)) : nullptr;
        const char* stop = hit ? static_cast<const char*>(hit) : end;
        if (stop > p) {
            // A sixth non-empty piece returns 6 at once, without scanning the rest. Callers only
            // test for exactly 4.
            if (n == 5) return 6;
            out[n++] = QByteArrayView(p, stop - p);
        }
        p = stop + 1;
    }
    return n;
}

}  // namespace

QByteArray encodeLogLine(const LogEntry& entry) {
    QByteArray out;
    out.reserve(entry.device.size() + entry.time.size() + entry.type.size() + entry.info.size() +
                8);
    appendField(out, entry.device);
    out += ',';
    appendField(out, entry.time);
    out += ',';
    appendField(out, entry.type);
    out += ',';
    appendField(out, entry.info);
    return out;
}

bool isLogLine(QByteArrayView line) {
    std::array<QByteArrayView, 5> p;
    return pieces(trimLineEnd(line), p) == 4;
}

std::optional<LogEntry> decodeLogLine(QByteArrayView line) {
    std::array<QByteArrayView, 5> p;
    if (pieces(trimLineEnd(line), p) != 4) return std::nullopt;
    return LogEntry{decodeField(p[0]), decodeField(p[1]), decodeField(p[2]), decodeField(p[3])};
}

LogLines LogLines::fromFile(QByteArray bytes) {
    LogLines lines;
    lines.bytes_ = std::move(bytes);
    // The spans index bytes_, which is moved into the object. Lines are split at LF and trimmed,
    // so a span never includes CR, and a last line without LF is still kept.
    const QByteArrayView all(lines.bytes_);
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0) end = all.size();
        const QByteArrayView line = trimLineEnd(all.sliced(start, end - start));
        if (isLogLine(line)) lines.spans_.emplace_back(start, line.size());
        start = end + 1;
    }
    return lines;
}

void LogLines::append(const LogEntry& entry) {
    const QByteArray line = encodeLogLine(entry);
    // The offset is taken before the append. Appended lines have no line end between them in
    // bytes_, so only the spans separate them.
    spans_.emplace_back(bytes_.size(), line.size());
    bytes_ += line;
}

void LogLines::clear() {
    bytes_.clear();
    // squeeze and shrink_to_fit give back the memory of a large log, not just its contents.
    bytes_.squeeze();
    spans_.clear();
    spans_.shrink_to_fit();
}

QByteArrayView LogLines::line(std::size_t i) const {
    // spans_.at throws std::out_of_range for an index at or past size().
    const auto [offset, length] = spans_.at(i);
    return QByteArrayView(bytes_).sliced(offset, length);
}

LogEntry LogLines::at(std::size_t i) const {
    // Every kept line decodes: it passed isLogLine.
    return decodeLogLine(line(i)).value_or(LogEntry{});
}

}  // namespace mervix
