#include "firmware/bootloaderpackets.h"
#include "firmware/dsphexcheck.h"
#include "firmware/parsehex.h"

#include <QFile>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

// The whole input as a HEX file, read from memory and from a file, and its first line as one record; what the DSP
// check passes, the parser takes, and its pages all lie in the bootloader's range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView content(reinterpret_cast<const char*>(data), qsizetype(size));
    ParseHex parser;
    const int result = parser.parseContent(content);
    if (result != 0 && result != 1)
        std::abort();
    const FirmwareBlocks blocks = parser.contiguousBlocks();
    if (blocks.addresses.size() != blocks.data.size() || (result == 1 && parser.count() != 0))
        std::abort();
    qsizetype stored = 0;
    for (const QByteArray& block : blocks.data) {
        if (block.isEmpty())
            std::abort();
        stored += block.size();
    }
    if (stored > qsizetype(size) / 2)
        std::abort();
    if (!firmware::dspHexDefect(content)) {
        if (result != 0 || parser.count() == 0)
            std::abort();
        for (qsizetype i = 0; i < blocks.addresses.size(); ++i) {
            if (bootloader::planBlock(blocks.addresses.at(i), blocks.data.at(i)).leavesRange)
                std::abort();
        }
    }

    static const QString path = QStringLiteral("/tmp/fuzz_parsehex.%1.hex").arg(getpid());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(content.data(), content.size());
        file.close();
        ParseHex fromFile;
        if (fromFile.parseFile(path) != result || fromFile.count() != parser.count())
            std::abort();
    }

    const qsizetype lineEnd = content.indexOf('\n');
    const QByteArrayView line = lineEnd < 0 ? content : content.first(lineEnd);
    ParseHex single;
    const int lineResult = single.parseLine(line.data(), unsigned(line.size()));
    if (lineResult < 0 || lineResult > 2 || single.count() > 1)
        std::abort();
    return 0;
}
