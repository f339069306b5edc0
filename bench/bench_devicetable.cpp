// The device list at facility scale: 10,000 and 65,536 made-up devices in the window, which is shown, so run it on a
// display, e.g. xvfb-run -a -s '-screen 0 1920x1080x24' build/bench/bench_devicetable
// Targets: the list filled within 0.5 s (10,000) and 3 s (65,536) of the scan's end, the event loop never held for
// more than 100 ms meanwhile; at most 400 MB at 65,536 devices; a search keystroke and a sort within 150 ms. Each
// figure stands beside a reference measured in the same run: the fill beside the same fill with the window hidden,
// a keystroke beside matching its text against the devices alone, a sort beside sorting that column's values alone,
// the peak memory beside the window holding the same list before the fill.
#include "machineload.h"
#include "testsupport/sampledevices.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QHostAddress>
#include <QLineEdit>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr double kTargetFillMs10k = 500;
constexpr double kTargetFillMs65k = 3000;
constexpr double kTargetBlockMs = 100;
constexpr double kTargetPeakMb = 400;
constexpr double kTargetStepMs = 150;
constexpr int kAllDevices = 65536;
const char* const kPeakMemoryOption = "--peak-memory";

double msOf(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

// Lets the window do what the last step left for it: the rows' new places, then the paint.
void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

struct Fill {
    double ms = 0;
    double longestBlockMs = 0;
};

// The list shown as a scan's end shows it, timed until the last row is there, with a timer beating every
// millisecond meanwhile: the longest pause between two beats is the longest the window did not answer.
Fill fill(MainWindow& window, const QList<Device_t>& list) {
    window.showDevices({});
    settle();
    Fill result;
    QEventLoop loop;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QElapsedTimer clock;
    qint64 lastBeat = 0;
    QObject::connect(&beat, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        result.longestBlockMs = std::max(result.longestBlockMs, double(now - lastBeat) / 1e6);
        lastBeat = now;
        if (!window.deviceTableFilling()) {
            result.ms = double(now) / 1e6;
            loop.quit();
        }
    });
    clock.start();
    beat.start();
    window.showDevices(list);
    loop.exec();
    settle();
    return result;
}

double matchingMs(const QList<Device_t>& list, const QString& text) {
    QElapsedTimer clock;
    clock.start();
    qsizetype found = 0;
    for (const Device_t& device : list)
        found += MainWindow::matchesSearch(device, text) ? 1 : 0;
    const double ms = msOf(clock);
    return found >= 0 ? ms : 0;
}

struct Keystrokes {
    double worstMs = 0;
    double worstReferenceMs = 0;
    QString worstText;
};

// Types each text's last character into the search field (or, for an empty text, clears the field) and takes the
// slowest keystroke, beside matching the same text against the devices without the window.
Keystrokes typeSearches(MainWindow& window, const QList<Device_t>& list, const QStringList& texts) {
    auto* field = window.findChild<QLineEdit*>(QStringLiteral("lineEditSearch"));
    Keystrokes result;
    for (const QString& text : texts) {
        QElapsedTimer clock;
        clock.start();
        if (!text.isEmpty() && field->text() + text.back() == text) {
            QTest::keyClick(field, text.back().toLatin1());
        } else if (field->text().chopped(1) == text) {
            QTest::keyClick(field, Qt::Key_Backspace);
        } else if (text.isEmpty()) {
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Delete);
        } else {
            field->setText(text);
        }
        settle();
        const double ms = msOf(clock);
        if (field->text() != text)
            std::printf("  (the field reads \"%s\", not \"%s\")\n", qPrintable(field->text()), qPrintable(text));
        if (ms > result.worstMs) {
            result.worstMs = ms;
            result.worstText = text;
            result.worstReferenceMs = matchingMs(list, text);
        }
    }
    return result;
}

double sortByClick(QTableWidget* table, int column) {
    QHeaderView* header = table->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    settle();
    return msOf(clock);
}

// The least a sort of these rows by that column costs: their values alone, stably sorted as the table compares them.
double valuesSortMs(const QList<Device_t>& list, int column) {
    QElapsedTimer clock;
    if (column == 4) {
        std::vector<quint32> values;
        values.reserve(list.size());
        clock.start();
        for (const Device_t& device : list)
            values.push_back(QHostAddress(device.ip).toIPv4Address());
        std::stable_sort(values.begin(), values.end());
        return msOf(clock);
    }
    QStringList values;
    values.reserve(list.size());
    clock.start();
    for (const Device_t& device : list)
        values.append(column == 2 ? device.group : device.firmwareVersion);
    std::stable_sort(values.begin(), values.end());
    return msOf(clock);
}

void printFigure(const char* what, double value, double reference, const char* referenceName, double target) {
    std::printf("%s: %.1f ms (target %.0f ms); %s %.1f ms: %.2f x; %s\n", what, value, target, referenceName, reference,
                reference > 0 ? value / reference : 0.0, qPrintable(machineLoad()));
}

std::unique_ptr<MainWindow> makeWindow(bool shown) {
    MainWindowTimings timings;
    timings.logoPageMs = 0;
    auto window = std::make_unique<MainWindow>(nullptr, timings);
    window->setMainPage(0);
    if (shown) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            std::printf("the window was not shown\n");
    }
    settle();
    return window;
}

void measureSize(MainWindow& window, int count) {
    const QList<Device_t> list = manySampleDevices(count);
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("tableWidgetDeviceFirstTable"));
    std::printf("\n%d devices\n", count);

    window.hide();
    const Fill hidden = fill(window, list);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::printf("the window was not shown\n");
    const Fill shown = fill(window, list);
    const double target = count > 10000 ? kTargetFillMs65k : kTargetFillMs10k;
    printFigure("  scan end to filled list, window shown", shown.ms, hidden.ms, "the same with the window hidden",
                target);
    if (count <= 10000) {
        window.devicePictures().setCaching(false);
        const Fill decoding = fill(window, list);
        window.devicePictures().setCaching(true);
        std::printf("  the same fill decoding every row's picture: %.1f ms, %.2f x the fill with the picture cache\n",
                    decoding.ms, shown.ms > 0 ? decoding.ms / shown.ms : 0.0);
    }
    std::printf("  longest the window did not answer during the fill: %.1f ms (target %.0f ms); window hidden %.1f "
                "ms\n",
                shown.longestBlockMs, kTargetBlockMs, hidden.longestBlockMs);

    const Keystrokes typed = typeSearches(
        window, list, {"1", "10", "10.", "10.1", "10.1.", "10.1.1", "10.1.1x", "10.1.1", "", "ampryx", ""});
    printFigure(qPrintable(QStringLiteral("  slowest search keystroke (\"%1\")").arg(typed.worstText)), typed.worstMs,
                typed.worstReferenceMs, "matching its text alone", kTargetStepMs);

    const double ipUp = sortByClick(table, 4);
    const double ipDown = sortByClick(table, 4);
    const double group = sortByClick(table, 2);
    const double firmware = sortByClick(table, 5);
    printFigure("  sort by address, ascending", ipUp, valuesSortMs(list, 4), "the addresses alone", kTargetStepMs);
    printFigure("  sort by address, descending", ipDown, valuesSortMs(list, 4), "the addresses alone", kTargetStepMs);
    printFigure("  sort by group", group, valuesSortMs(list, 2), "the groups alone", kTargetStepMs);
    printFigure("  sort by firmware", firmware, valuesSortMs(list, 5), "the versions alone", kTargetStepMs);
    // Most rows hidden: the sort carries each hidden row to its new place.
    typeSearches(window, list, {"ampryx"});
    printFigure("  sort by address with 6 of 7 rows searched away", sortByClick(table, 4), valuesSortMs(list, 4),
                "the addresses alone", kTargetStepMs);
    typeSearches(window, list, {""});
}

double peakMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// In a process of its own, so that nothing measured before counts: the window shown with the list, then the list
// filled, sorted and searched.
int peakMemoryRun(int count) {
    auto window = makeWindow(true);
    const QList<Device_t> list = manySampleDevices(count);
    settle();
    const double before = peakMb();
    fill(*window, list);
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("tableWidgetDeviceFirstTable"));
    sortByClick(table, 4);
    typeSearches(*window, list, {"1", "10", ""});
    std::printf("%.1f %.1f\n", before, peakMb());
    return 0;
}

void measurePeakMemory(int count) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kPeakMemoryOption), QString::number(count)});
    if (!child.waitForFinished(300000)) {
        std::printf("peak memory: the measuring process did not finish\n");
        return;
    }
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    const double before = figures.value(0).toDouble();
    const double peak = figures.value(1).toDouble();
    std::printf("\npeak memory with %d devices listed, sorted and searched: %.1f MB (target %.0f MB); the window "
                "holding the same list before the fill: %.1f MB: %.2f x, %.2f KB a row; %s\n",
                count, peak, kTargetPeakMb, before, before > 0 ? peak / before : 0.0, (peak - before) * 1024.0 / count,
                qPrintable(machineLoad()));
}

} // namespace

int main(int argc, char** argv) {
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (noDisplay && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.path() + QStringLiteral("/state")));
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("MIRAvox"));
    QApplication::setApplicationName(QStringLiteral("Kelvora"));
    if (argc == 3 && qstrcmp(argv[1], kPeakMemoryOption) == 0)
        return peakMemoryRun(QByteArray(argv[2]).toInt());

    std::printf("device list on the %s platform, %s\n", qPrintable(QGuiApplication::platformName()),
                qPrintable(machineLoad()));
    if (noDisplay)
        std::printf("no display: the window is drawn off the screen; run under xvfb-run to show it\n");
    auto window = makeWindow(true);
    for (const int count : {10000, kAllDevices})
        measureSize(*window, count);
    window.reset();
    measurePeakMemory(kAllDevices);
    return 0;
}
