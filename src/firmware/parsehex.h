#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>

// Memory blocks of a firmware image: start word address and bytes of each block, in file order.
struct FirmwareBlocks {
    QList<quint32> addresses;
    QList<QByteArray> data;
};

// Reads a DSP firmware file in Intel HEX form. Addresses count 16-bit words: a record of n bytes covers n / 2
// addresses. Only data (00), end of file (01) and extended linear address (04) records are taken.
class ParseHex : public QObject {
    Q_OBJECT

public:
    enum LineResult { LineAccepted = 0, LineRejected = 1, LineChecksumWrong = 2 };

    // A line may hold at most this many characters before its line feed.
    static constexpr int kMaxLineLength = 127;
    // Far above any DSP image; a larger file is refused before it is read.
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

    using QObject::QObject;

    // 0 when the whole file was read, 1 when it cannot be read or any line is refused (a wrong checksum too).
    int parseFile(const QString& path);
    // As parseFile, on the file's content.
    int parseContent(QByteArrayView content);
    // One record without its line end (a trailing CR or blanks are ignored): a LineResult.
    int parseLine(const char* line, unsigned length);
    // The data records stored so far, in file order: full word address and payload.
    quint32 recordAddress(int index) const { return recordAddresses.at(index); }
    const QByteArray& recordBytes(int index) const { return recordData.at(index); }
    // The stored records merged into runs of consecutive word addresses. A record that starts within the run adds
    // only its bytes beyond it: the bytes they share are written once, with the earlier record's data.
    FirmwareBlocks contiguousBlocks() const;

    int count() const { return recordCount; }
    // After parseContent refused the content: its line, from 1, and the result the line got.
    int rejectedLine() const { return rejectedAt; }
    int rejectedResult() const { return rejection; }

private:
    void clear();

    QList<QByteArray> recordData;
    QList<quint32> recordAddresses;
    int recordCount = 0;
    quint32 upperAddress = 0;
    int rejectedAt = 0;
    int rejection = LineAccepted;
};
