// Filling the device table with 1000 devices, pictures decoded once per path against decoded for every row.
#include "testsupport/sampledevices.h"
#include "timingreporter.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

MainWindow* window = nullptr;

QList<Device_t> thousandDevices() {
    const QList<Device_t> lab = sampleDevices();
    QList<Device_t> list;
    for (int i = 0; i < 1000; ++i) {
        Device_t device = lab.at(i % lab.size());
        device.ip = QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256);
        list.append(device);
    }
    return list;
}

void fill(benchmark::State& state, bool caching) {
    const QList<Device_t> list = thousandDevices();
    window->devicePictures().setCaching(caching);
    window->showDevices(list);
    for (auto _ : state)
        window->showDevices(list);
    window->showDevices({});
}

void BM_FillWithPictureCache(benchmark::State& state) {
    fill(state, true);
}
BENCHMARK(BM_FillWithPictureCache)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FillDecodingEveryPicture(benchmark::State& state) {
    fill(state, false);
}
BENCHMARK(BM_FillDecodingEveryPicture)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("MIRAvox"));
    QApplication::setApplicationName(QStringLiteral("Kelvora"));
    auto mainWindow = std::make_unique<MainWindow>();
    window = mainWindow.get();

    benchmark::Initialize(&argc, argv);
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double cached = reporter.time("BM_FillWithPictureCache");
    const double uncached = reporter.time("BM_FillDecodingEveryPicture");
    if (cached > 0 && uncached > 0)
        std::printf("table of 1000 devices: %.1f ms with the picture cache, %.1f ms without: %.1f times faster\n",
                    cached, uncached, uncached / cached);
    benchmark::Shutdown();
    return 0;
}
