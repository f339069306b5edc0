// Reading an Intel HEX file with 1 MiB of data (65,536 records of 16 bytes): Kelvora's parser against srec_cat
// converting the same file to binary, both as whole processes in the same run, and the parser in process.
#include "firmware/parsehex.h"
#include "timingreporter.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// main has srec_cat generate one random file, and all three benchmarks read it through this shared
// path, so it must exist before they run. The two process benchmarks go through runProcess, which
// times a child from launch to exit; the third calls the parser directly and shows its cost
// without process start-up. Only the two process times enter the final ratio.
QString hexFile;
QString srecCat;

bool runProcess(benchmark::State& state, const QString& program, const QStringList& arguments) {
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    const bool finished = process.waitForFinished(60000);
    // The caller must be registered with UseManualTime for this value to count. It is taken before
    // the exit status is examined, so reading the error output of a failed child is not timed. On
    // false the caller has to leave its loop.
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        state.SkipWithError(
            qPrintable(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError())));
        return false;
    }
    return true;
}

void BM_ParseHexProcess(benchmark::State& state) {
    for (auto _ : state) {
        if (!runProcess(state, QStringLiteral(KELVORA_PARSEHEX_PROBE), {hexFile}))
            break;
    }
}
BENCHMARK(BM_ParseHexProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_SrecCatProcess(benchmark::State& state) {
    for (auto _ : state) {
        // The converted bytes go to /dev/null, which keeps disk writes out of the time compared
        // with the parser.
        if (!runProcess(state, srecCat,
                        {hexFile, QStringLiteral("-intel"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                         QStringLiteral("-binary")}))
            break;
    }
}
BENCHMARK(BM_SrecCatProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_ParseHexInProcess(benchmark::State& state) {
    for (auto _ : state) {
        // A new parser for each iteration keeps records from an earlier pass out of the result;
        // its construction is part of the measured time.
        ParseHex parser;
        if (parser.parseFile(hexFile) != 0) {
            state.SkipWithError("the file was refused");
            break;
        }
        // Using the blocks here keeps the compiler from discarding the work that produces them.
        benchmark::DoNotOptimize(parser.contiguousBlocks());
    }
}
BENCHMARK(BM_ParseHexInProcess)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    srecCat = QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
    if (srecCat.isEmpty()) {
        std::fprintf(stderr, "srec_cat not found (tools/install-deps.sh installs srecord)\n");
        return 1;
    }
    QTemporaryDir folder;
    hexFile = folder.filePath(QStringLiteral("image.hex"));
    QProcess generate;
    generate.start(srecCat, {QStringLiteral("-generate"), QStringLiteral("0"), QStringLiteral("0x100000"),
                             QStringLiteral("-random"), QStringLiteral("-o"), hexFile, QStringLiteral("-intel"),
                             QStringLiteral("-obs=16")});
    if (!generate.waitForFinished(60000) || generate.exitCode() != 0) {
        std::fprintf(stderr, "srec_cat could not write the test file\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.time("BM_ParseHexProcess");
    const double theirs = reporter.time("BM_SrecCatProcess");
    // The other tool's time is the numerator, so a value above 1 means the parser is faster: 60 ms
    // against 40 ms prints 1.50. Nothing is printed unless both times are positive.
    if (ours > 0 && theirs > 0)
        std::printf("srec_cat / ParseHex, whole processes on the same 1 MiB file: %.2f (target: above 1)\n",
                    theirs / ours);
    benchmark::Shutdown();
    return 0;
}
