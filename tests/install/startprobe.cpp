// A Qt generic plugin for the installed window program ("kelvora -plugin kelvorastartprobe", found through
// QT_PLUGIN_PATH): once the main window has been painted it reports what the window found of its resources and
// quits through the program's own File -> Quit, so a test sees the program start and end as a user has it.
#include <QAction>
#include <QApplication>
#include <QGenericPlugin>
#include <QLabel>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kGiveUpMs = 30000;
constexpr int kFailed = 3;

void report(const QString& text) {
    std::fprintf(stderr, "kelvora-startprobe: %s\n", qPrintable(text));
    std::fflush(stderr);
}

QMainWindow* mainWindow() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* widget : windows) {
        if (auto* window = qobject_cast<QMainWindow*>(widget); window && window->objectName() == "MainWindow")
            return window;
    }
    return nullptr;
}

class StartProbe : public QObject {
public:
    StartProbe() {
        QCoreApplication::instance()->installEventFilter(this);
        QTimer::singleShot(kGiveUpMs, this, [] {
            report(QStringLiteral("FAIL no main window was painted within %1 ms").arg(kGiveUpMs));
            QCoreApplication::exit(kFailed);
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!painted && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == mainWindow()) {
            painted = true;
            // After the paint, not inside it: quitting from a paint event would cut the event short.
            QTimer::singleShot(0, this, &StartProbe::inspect);
        }
        return false;
    }

private:
    void inspect() {
        QMainWindow* window = mainWindow();
        QStringList missing;
        if (!window->isVisible())
            missing << QStringLiteral("a visible window");
        if (window->windowTitle() != QStringLiteral("Kelvora"))
            missing << QStringLiteral("the title \"Kelvora\" (it is \"%1\")").arg(window->windowTitle());
        if (window->windowIcon().isNull())
            missing << QStringLiteral("the window icon");
        const auto* logo = window->findChild<QLabel*>(QStringLiteral("labelHomeLogo"));
        if (!logo || logo->pixmap().isNull())
            missing << QStringLiteral("the logo");
        if (qApp->styleSheet().isEmpty())
            missing << QStringLiteral("the style sheet");
        auto* quit = window->findChild<QAction*>(QStringLiteral("actionQuit"));
        if (!quit)
            missing << QStringLiteral("File -> Quit");
        if (!missing.isEmpty()) {
            report(QStringLiteral("FAIL the window lacks %1").arg(missing.join(QStringLiteral(", "))));
            QCoreApplication::exit(kFailed);
            return;
        }
        report(QStringLiteral("OK window \"Kelvora\" painted with its icon, logo and style sheet; quitting"));
        quit->trigger();
    }

    bool painted = false;
};

} // namespace

class StartProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "startprobe.json")

public:
    QObject* create(const QString& key, const QString&) override {
        return key.compare(QStringLiteral("kelvorastartprobe"), Qt::CaseInsensitive) == 0 ? new StartProbe : nullptr;
    }
};

#include "startprobe.moc"
