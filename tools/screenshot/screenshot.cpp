// kelvora_screenshot OUTPUT.png [--dark] [--filter] [--scan] [--page N] [--config] [--interfaces] [--netw-table]
//                    [--firmware]
// Shows the main window with a fixed device list (or, with --scan, what a real scan finds: only inside a private
// network namespace), selects a device and saves the window as a picture.
#include "mainwindow.h"
#include "netnscheck.h"
#include "sampledevices.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2b, 0x2d, 0x30));
    palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1f, 0x22));
    palette.setColor(QPalette::AlternateBase, QColor(0x2b, 0x2d, 0x30));
    palette.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::Button, QColor(0x3c, 0x3f, 0x41));
    palette.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    palette.setColor(QPalette::HighlightedText, QColor(0x10, 0x10, 0x10));
    palette.setColor(QPalette::ToolTipBase, QColor(0x1e, 0x1f, 0x22));
    palette.setColor(QPalette::ToolTipText, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4d, 0x50));
    palette.setColor(QPalette::Midlight, QColor(0x3f, 0x42, 0x45));
    palette.setColor(QPalette::Mid, QColor(0x5a, 0x5d, 0x60));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x19, 0x1b));
    palette.setColor(QPalette::Shadow, QColor(0x0c, 0x0c, 0x0c));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    return palette;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("MIRAvox"));
    QApplication::setApplicationName(QStringLiteral("Kelvora"));
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: kelvora_screenshot OUTPUT.png [--dark] [--filter] [--scan] [--page N] [--config] "
                             "[--interfaces] [--netw-table] [--firmware]\n");
        return 2;
    }
    const QString output = args.at(1);
    const bool realScan = args.contains(QStringLiteral("--scan"));
    QString why;
    if (realScan && !inPrivateNetworkNamespace(&why)) {
        std::fprintf(stderr, "refusing to scan outside a private network namespace: %s\n", qPrintable(why));
        return 2;
    }

    MainWindowTimings timings;
    timings.logoPageMs = 100;
    MainWindow window(nullptr, timings);
    window.resize(1280, 720);
    window.show();
    if (args.contains(QStringLiteral("--dark")))
        QApplication::setPalette(darkPalette());

    QTimer::singleShot(400, &window, [&window, realScan] {
        if (realScan)
            window.findChild<QPushButton*>(QStringLiteral("scanBtn"))->click();
        else
            window.showDevices(sampleDevices());
        auto* table = window.findChild<QTableWidget*>(QStringLiteral("tableWidgetDeviceFirstTable"));
        // The device with extra properties of its own shows the most of the information page.
        for (int row = 0; row < table->rowCount(); ++row) {
            const int index = table->item(row, 1)->data(Qt::UserRole).toInt();
            if (!window.deviceList().at(index).extraInfo.isEmpty()) {
                table->selectRow(row);
                break;
            }
        }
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
            auto* table = window.findChild<QTableWidget*>(QStringLiteral("tableWidgetDeviceFirstTable"));
            for (int row = 0; row < table->rowCount(); ++row) {
                const Device_t& device = window.deviceList().at(table->item(row, 1)->data(Qt::UserRole).toInt());
                if (device.code.startsWith(QLatin1Char('1')) && device.dhcp == QLatin1String("0")) {
                    table->selectRow(row);
                    break;
                }
            }
        });
    // --interfaces, --netw-table: the interface selection dialog or the table of every device's network settings
    // instead of the window.
    const char* action = args.contains(QStringLiteral("--interfaces"))   ? "actionSelect_network_interfaces"
                         : args.contains(QStringLiteral("--netw-table")) ? "actionAdvanced_network_config"
                                                                         : nullptr;
    if (action)
        QTimer::singleShot(700, &window,
                           [&window, action] { window.findChild<QAction*>(QString::fromLatin1(action))->trigger(); });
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
    QTimer::singleShot(firmware ? 8000 : 1000, &window, [&window, output, action] {
        QWidget* shown = &window;
        if (action) {
            if (auto* dialog = window.findChild<QDialog*>())
                shown = dialog;
        }
        const bool saved = shown->grab().save(output);
        std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "saved" : "cannot save", qPrintable(output));
        QCoreApplication::exit(saved ? 0 : 1);
    });
    return app.exec();
}
