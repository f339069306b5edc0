// The journal's cost per entry (target: at most 1 ms) against what any durable log pays: one write of the same line
// and fsync, on the same file system (the home folder's, where the journal lives), in the same run.
#include "core/journal.h"
#include "timingreporter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Both benchmarks write the same sample entry into one temporary folder, one through the journal
// and one through bare system calls. They receive only the benchmark state, so main passes the
// folder through this variable and must set it before running them. The reporter then hands back
// both times by name, and main prints their ratio.
QString benchFolder;

journal::Entry sampleEntry() {
    journal::Entry entry;
    entry.action = journal::Action::FirmwareUpdate;
    entry.mac = QStringLiteral("02:4B:56:C1:11:21");
    entry.model = QStringLiteral("MERIDIAN-1100");
    entry.serialNumber = QStringLiteral("21Y05W221");
    entry.before.firmware = QStringLiteral("1.4.2");
    entry.after.firmware = QStringLiteral("1.5.0");
    entry.file = {QStringLiteral("ps-1.5.0.updt"), 1048576,
                  QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08")};
    return entry;
}

void BM_JournalAppend(benchmark::State& state) {
    journal::Options options;
    options.folder = QDir(benchFolder).filePath(QStringLiteral("journal"));
    // Opened once outside the timed loop, so the result is the cost of an append and not of
    // setting up the journal.
    journal::Journal journal(QStringLiteral("bench_journal"), options);
    const journal::Entry entry = sampleEntry();
    for (auto _ : state) {
        if (!journal.append(entry)) {
            state.SkipWithError("the journal could not be written");
            break;
        }
    }
}
BENCHMARK(BM_JournalAppend)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_PlainWriteFsync(benchmark::State& state) {
    journal::Entry entry = sampleEntry();
    entry.time = QDateTime::currentDateTimeUtc();
    entry.user = entry.host = entry.program = entry.version = QStringLiteral("bench");
    // The line is formatted once before the loop, so the baseline pays only for writing and
    // syncing, while the journal's time covers all that append does.
    const QByteArray line = journal::entryLine(entry) + '\n';
    const QByteArray path = QFile::encodeName(QDir(benchFolder).filePath(QStringLiteral("plain.jsonl")));
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        state.SkipWithError("the file could not be opened");
        return;
    }
    for (auto _ : state) {
        // A short write counts as a failure, and the sync follows each line, so no iteration gains
        // from batching several lines into one flush.
        if (::write(fd, line.constData(), size_t(line.size())) != line.size() || ::fsync(fd) != 0) {
            state.SkipWithError("the file could not be written");
            break;
        }
    }
    ::close(fd);
}
BENCHMARK(BM_PlainWriteFsync)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QStringLiteral("?");
}

} // namespace

int main(int argc, char** argv) {
    // The cost of fsync depends on the file system, so the system's temporary folder, often held
    // in memory, could give a misleading figure. The object removes the folder when main returns
    // and so has to outlive the benchmarks.
    QTemporaryDir folder(QDir::homePath() + QStringLiteral("/.kelvora-bench-journal-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder in the home folder\n");
        return 1;
    }
    benchFolder = folder.path();
    benchmark::Initialize(&argc, argv);
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.time("BM_JournalAppend");
    const double plain = reporter.time("BM_PlainWriteFsync");
    // The times are in microseconds, the unit both benchmarks are registered with. For example,
    // 900 against 600 prints 0.900 ms and a ratio of 1.50.
    if (ours > 0 && plain > 0)
        std::printf("journal entry: %.3f ms (target: at most 1 ms); journal / plain write+fsync of the same line: "
                    "%.2f; load average %s\n",
                    ours / 1000.0, ours / plain, qPrintable(loadAverage()));
    benchmark::Shutdown();
    return 0;
}
