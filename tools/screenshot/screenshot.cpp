// kelvora_screenshot OUTPUT.png [--dark] [--filter] [--scan] [--page N] [--config] [--minimum] [--screen]
//                   [--interfaces | --netw-table [--refused] | --settings [--refused] | --about] [--firmware]
// Shows the main window with a fixed device list (or, with --scan, what a real scan finds: only inside a private
// network namespace), selects a device and saves the window, or the dialog named, as a picture.
#include "mainwindow.h"
#include "netnscheck.h"
#include "sampledevices.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

void selectFirst(MainWindow& window, const std::function<bool(const Device_t&)>& wanted) {
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("tableWidgetDeviceFirstTable"));
    for (int row = 0; row < table->rowCount(); ++row) {
        if (wanted(window.deviceList().at(table->item(row, 1)->data(Qt::UserRole).toInt()))) {
            table->selectRow(row);
            return;
        }
    }
}

// A typing slip, as the dialog marks it: in the table dialog an edited address beside a mask out of range, in
// the settings a range end that is no address.
void typeRefusedValue(QDialog* dialog) {
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("tableNetwSet"));
    if (table && table->rowCount() > 1) {
        table->item(1, 3)->setText(table->item(1, 3)->text() + QStringLiteral("0"));
        table->item(1, 4)->setText(QStringLiteral("255.255.256.0"));
    }
    if (auto* unicast = dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxEnableUnicast"))) {
        unicast->setChecked(true);
        dialog->findChild<QLineEdit*>(QStringLiteral("lineEditStop"))->setText(QStringLiteral("192.168.0.2540"));
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("MIRAvox"));
    QApplication::setApplicationName(QStringLiteral("Kelvora"));
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: kelvora_screenshot OUTPUT.png [--dark] [--filter] [--scan] [--page N] [--config] "
                             "[--minimum] [--screen] [--interfaces | --netw-table [--refused] | --settings [--refused] "
                             "| --about] [--firmware]\n");
        return 2;
    }
    const QString output = args.at(1);
    const bool realScan = args.contains(QStringLiteral("--scan"));
    QString why;
    if (realScan && !inPrivateNetworkNamespace(&why)) {
        std::fprintf(stderr, "refusing to scan outside a private network namespace: %s\n", qPrintable(why));
        return 2;
    }
    const bool minimum = args.contains(QStringLiteral("--minimum"));

    MainWindowTimings timings;
    timings.logoPageMs = 100;
    MainWindow window(nullptr, timings);
    window.show();
    // The form's size, or the smallest: the window's own fit to the screen keeps room for a frame Xvfb has not.
    window.resize(minimum ? window.minimumSizeHint() : QSize(1280, 720));
    // Through the View menu, as a user picks it.
    if (args.contains(QStringLiteral("--dark")))
        window.findChild<QAction*>(QStringLiteral("actionThemeDark"))->trigger();

    QTimer::singleShot(400, &window, [&window, realScan] {
        if (realScan)
            window.findChild<QPushButton*>(QStringLiteral("scanBtn"))->click();
        else
            window.showDevices(sampleDevices());
        // The device with extra properties of its own shows the most of the information page.
        selectFirst(window, [](const Device_t& device) { return !device.extraInfo.isEmpty(); });
    });
    if (args.contains(QStringLiteral("--filter")))
        QTimer::singleShot(600, &window,
                           [&window] { window.findChild<QAction*>(QStringLiteral("actionApply_Filter"))->trigger(); });
    // Layout check of the other right-hand pages: 0 firmware, 2 configuration.
    const int page = args.indexOf(QStringLiteral("--page"));
    if (page > 0 && page + 1 < args.size()) {
        const int index = args.at(page + 1).toInt();
        QTimer::singleShot(700, &window, [&window, index] {
            window.findChild<QStackedWidget*>(QStringLiteral("stackedWidgetPageRight"))->setCurrentIndex(index);
        });
    }
    // --config: the configuration page as its button shows it, for a power supply with DHCP off.
    if (args.contains(QStringLiteral("--config")))
        QTimer::singleShot(700, &window, [&window] {
            window.findChild<QPushButton*>(QStringLiteral("configBtn"))->click();
            selectFirst(window, [](const Device_t& device) {
                return device.code.startsWith(QLatin1Char('1')) && device.dhcp == QLatin1String("0");
            });
        });
    // A dialog instead of the window.
    const char* action = args.contains(QStringLiteral("--interfaces"))   ? "actionSelect_network_interfaces"
                         : args.contains(QStringLiteral("--netw-table")) ? "actionAdvanced_network_config"
                         : args.contains(QStringLiteral("--settings"))   ? "actionSettings"
                         : args.contains(QStringLiteral("--about"))      ? "actionAbout"
                                                                         : nullptr;
    const bool refused = args.contains(QStringLiteral("--refused"));
    if (action)
        QTimer::singleShot(700, &window, [&window, action, minimum, refused] {
            window.findChild<QAction*>(QString::fromLatin1(action))->trigger();
            if (auto* dialog = window.findChild<QDialog*>()) {
                if (minimum)
                    dialog->resize(dialog->minimumSizeHint().expandedTo(dialog->minimumSize()));
                if (refused)
                    typeRefusedValue(dialog);
            }
        });
    // --firmware (with --scan): a batch of the four TORMA-Bi-1K5 updated from a small file, shot after the
    // success box and the scan that follows it.
    const bool firmware = realScan && args.contains(QStringLiteral("--firmware"));
    QTemporaryDir files;
    if (firmware)
        QTimer::singleShot(700, &window, [&window, &files] {
            window.findChild<QPushButton*>(QStringLiteral("updateBtn"))->click();
            auto* table = window.findChild<QTableWidget*>(QStringLiteral("tableWidgetDeviceFirstTable"));
            for (int row = 0; row < table->rowCount(); ++row) {
                const Device_t& device = window.deviceList().at(table->item(row, 1)->data(Qt::UserRole).toInt());
                if (device.code == QLatin1String("1900"))
                    qobject_cast<QCheckBox*>(table->cellWidget(row, 0))->setChecked(true);
            }
            QFile image(files.filePath(QStringLiteral("torma-bi-3.3.0.updt")));
            image.open(QIODevice::WriteOnly);
            image.write(QByteArray(200000, 'k'));
            image.close();
            window.findChild<QLineEdit*>(QStringLiteral("lineEditFirmware1"))->setText(image.fileName());
            window.findChild<QPushButton*>(QStringLiteral("updateFwBtn"))->click();
        });
    auto* boxWatch = new QTimer(&window);
    QObject::connect(boxWatch, &QTimer::timeout, &window, [boxWatch] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxWatch->stop();
            box->button(QMessageBox::Ok)->click();
        }
    });
    if (firmware)
        boxWatch->start(50);
    const bool wholeScreen = args.contains(QStringLiteral("--screen"));
    QTimer::singleShot(firmware ? 8000 : 1000, &window, [&window, output, action, wholeScreen] {
        QWidget* shown = &window;
        if (action) {
            if (auto* dialog = window.findChild<QDialog*>())
                shown = dialog;
        }
        const QPixmap picture = wholeScreen ? shown->screen()->grabWindow(0) : shown->grab();
        const bool saved = picture.save(output);
        std::fprintf(saved ? stdout : stderr, "%s %s (%dx%d)\n", saved ? "saved" : "cannot save", qPrintable(output),
                     shown->width(), shown->height());
        QCoreApplication::exit(saved ? 0 : 1);
    });
    return app.exec();
}
