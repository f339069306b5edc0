// Reads one HEX file as the DSP programming does (parse, then merge into blocks) and prints what it found.
#include "firmware/parsehex.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    ParseHex parser;
    if (parser.parseFile(QString::fromLocal8Bit(argv[1])) != 0)
        return 1;
    const FirmwareBlocks blocks = parser.contiguousBlocks();
    qsizetype bytes = 0;
    for (const QByteArray& block : blocks.data)
        bytes += block.size();
    std::printf("%lld blocks, %lld bytes\n", qlonglong(blocks.data.size()), qlonglong(bytes));
    return 0;
}
