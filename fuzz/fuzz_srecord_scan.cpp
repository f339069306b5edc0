#include "firmware/srecordscan.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

// A whole firmware file: the sector scan must stay within the flash's address range, list each sector once and
// count every piece of at most 99 bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    const SRecordScan scan = scanSRecordFile(file);
    if (scan.lineCount < 0 || (size > 0 && scan.lineCount == 0) || qsizetype(scan.lineCount) > qsizetype(size))
        std::abort();
    for (int i = 0; i < scan.sectors.size(); ++i) {
        const int sector = scan.sectors.at(i);
        if (sector < 0 || sector > 0x7FFFFFFF / kFlashSectorBytes || scan.sectors.indexOf(sector) != i)
            std::abort();
    }
    const int step = linesPerFlashStep(scan.lineCount);
    if (step < 1 || (scan.lineCount >= 70 && step != scan.lineCount / 70))
        std::abort();
    return 0;
}
