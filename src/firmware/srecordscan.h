#pragma once

#include <QByteArray>
#include <QList>

class QIODevice;

// The 64 KiB flash sectors a Motorola S-record file touches, read the way the beamline procedure reads it.
struct SRecordScan {
    QList<int> sectors; // distinct, in order of first appearance
    int lineCount = 0;  // lines of at most 99 bytes, as counted for the progress steps
};

inline constexpr int kFlashSectorBytes = 65536;

// The sector of one line, -1 when the line is no S1, S2 or S3 record. The address is read as hexadecimal into
// a signed 32-bit number, 0 when it does not read or does not fit; sectors are full integers, so an address
// from 8 MiB up keeps its own sector (9 MiB is sector 144).
int srecordSector(const QByteArray& line);

// The sector of the last data byte of an S1, S2 or S3 record (a record may run into the next sector); -1 for
// other lines.
int srecordEndSector(const QByteArray& line);

// Reads the whole device: lines of at most 99 bytes (a longer line counts as several, its first piece alone
// examined), each up to its first zero byte. A record adds the sectors of its first and last data bytes.
SRecordScan scanSRecordFile(QIODevice& file);

// Lines sent per progress step during the write phase: a seventieth of the file, at least one line.
int linesPerFlashStep(int lineCount);
