// The event log's lines: a line that decodes is an entry that encodes back
// to a line decoding to the same entry; isLogLine agrees with decodeLogLine;
// a whole file's entries all decode.
#include "log_line.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto entry = mervix::decodeLogLine(bytes);
    if (mervix::isLogLine(bytes) != entry.has_value()) std::abort();
    if (entry) {
        const QByteArray again = mervix::encodeLogLine(*entry);
        const auto back = mervix::decodeLogLine(again);
        if (!back || !(*back == *entry)) std::abort();
    }
    const mervix::LogLines lines = mervix::LogLines::fromFile(bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto e = mervix::decodeLogLine(lines.line(i));
        if (!e || !(*e == lines.at(i))) std::abort();
    }
    return 0;
}
