// kelvora_screenshot OUTPUT.png [--dark] [--filter]
// Shows the main window with the sample lab, selects a device and saves the window as a picture.
#include "mainwindow.h"
#include "sampledevices.h"

#include <QApplication>
#include <QPalette>
#include <QTableWidget>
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
        std::fprintf(stderr, "usage: kelvora_screenshot OUTPUT.png [--dark] [--filter]\n");
        return 2;
    }
    const QString output = args.at(1);

    MainWindowTimings timings;
    timings.logoPageMs = 100;
    MainWindow window(nullptr, timings);
    window.resize(1280, 720);
    window.show();
    if (args.contains(QStringLiteral("--dark")))
        QApplication::setPalette(darkPalette());

    QTimer::singleShot(400, &window, [&window] {
        window.showDevices(sampleDevices());
        auto* table = window.findChild<QTableWidget*>(QStringLiteral("tableWidgetDeviceFirstTable"));
        table->selectRow(2);
    });
    if (args.contains(QStringLiteral("--filter")))
        QTimer::singleShot(600, &window,
                           [&window] { window.findChild<QAction*>(QStringLiteral("actionApply_Filter"))->trigger(); });
    QTimer::singleShot(1000, &window, [&window, output] {
        const bool saved = window.grab().save(output);
        std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "saved" : "cannot save", qPrintable(output));
        QCoreApplication::exit(saved ? 0 : 1);
    });
    return app.exec();
}
