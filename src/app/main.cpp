#include "appresources.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("MIRAvox"));
    QApplication::setApplicationName(QStringLiteral("Kelvora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.qix_instruments.Kelvora"));
    initKelvoraResources();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kelvora"));
    window.show();
    return app.exec();
}
