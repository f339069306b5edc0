/*
 * Checks the theming on rendered pixels: icons and controls are drawn into images, and their
 * colours are compared with the palette in force. The application's palette, style and style sheet
 * are shared by all tests, so those that replace the palette return to the earlier one at their
 * end. The windows keep their settings in a temporary home that initTestCase() sets up before the
 * first of them is made. Helpers at the top draw sample icons and verify a tinted one pixel by
 * pixel.
 */
#include "ui/mainwindow.h"
#include "ui/networkinterfaces.h"
#include "ui/theme.h"
#include "ui/uiresources.h"
#include "uitestenv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <cmath>

namespace {

// A dark glyph on transparency whose edge fades out, like the program's own icons.
QIcon softGlyph() {
    QPixmap pixmap(24, 24);
    // A new pixmap has undefined content, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient gradient(QPointF(12, 12), 11);
    gradient.setColorAt(0.0, QColor(30, 30, 30, 255));
    // Opaque up to 0.6 of the radius of 11, about 6.6 pixels, and fading out from there. This
    // gives both solid and soft pixels, and verifyTinted() needs some of each.
    gradient.setColorAt(0.6, QColor(30, 30, 30, 255));
    gradient.setColorAt(1.0, QColor(30, 30, 30, 0));
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(12, 12), 11, 11);
    // Painting has to be finished before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

// Two hues, one of them half transparent, so that the glyph cannot be taken for a single-coloured
// one.
QIcon colouredGlyph() {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(2, 2, 20, 10, QColor(200, 40, 40));
    painter.fillRect(2, 12, 20, 10, QColor(40, 40, 200, 128));
    painter.end();
    return QIcon(pixmap);
}

QImage iconImage(const QAbstractButton* button) {
    // Fixed size and format make two images comparable pixel by pixel.
    return button->icon().pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Changes just the role that the icons take their colour from. Without a colour group, setColor()
// sets it for active, inactive and disabled widgets alike.
QPalette paletteWithText(const QColor& colour) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::WindowText, colour);
    return palette;
}

// Every visible pixel carries colour; its alpha is the one of the untinted glyph.
void verifyTinted(const QImage& tinted, const QImage& original, const QColor& colour) {
    // A failed check in a helper leaves the helper only; the test is marked as failed but goes on
    // after the call.
    QCOMPARE(tinted.size(), original.size());
    int visible = 0;
    int soft = 0;
    for (int y = 0; y < tinted.height(); ++y) {
        for (int x = 0; x < tinted.width(); ++x) {
            const QRgb after = tinted.pixel(x, y);
            const QRgb before = original.pixel(x, y);
            // One step of difference is allowed for rounding when colours are multiplied by alpha
            // and back.
            QVERIFY(qAbs(qAlpha(after) - qAlpha(before)) <= 1);
            // At low alpha that rounding distorts the colour: with alpha 10 a channel has just
            // eleven steps left. Such pixels are checked for alpha alone.
            if (qAlpha(after) < 64)
                continue;
            ++visible;
            // Counts pixels with an alpha from 64 to 249, the soft edge of the glyph.
            soft += qAlpha(after) < 250 ? 1 : 0;
            QVERIFY2(qAbs(qRed(after) - colour.red()) <= 3 && qAbs(qGreen(after) - colour.green()) <= 3 &&
                         qAbs(qBlue(after) - colour.blue()) <= 3,
                     qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(after, 8, 16)));
        }
    }
    // Both counts keep an empty or hard-edged image from passing.
    QVERIFY(visible > 100);
    QVERIFY2(soft > 0, "the soft edge survived");
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void monochromeIconsFollowTheTextColour();
    void colouredIconsStayUntouched();
    void buttonsWithoutIconsAreSkipped();
    void styleSheetsAreBuiltIn();
    void windowFollowsAPaletteChange();
    void themeChoiceIsStoredAndApplied();
    void controlsReadOnEitherPalette_data();
    void controlsReadOnEitherPalette();
    void failuresReadOnEitherPalette_data();
    void failuresReadOnEitherPalette();
    void disabledIconsFade();

private:
    // Deletes the directory when it is destroyed. As a member it lasts for all tests of the
    // object.
    QTemporaryDir home;
};

void TestTheme::initTestCase() {
    // Has to come before the first MainWindow, whose configuration file is expected below this
    // directory.
    useTemporaryHome(home);
    initUiResources();
}

void TestTheme::monochromeIconsFollowTheTextColour() {
    QWidget root;
    auto* button = new QPushButton(&root);
    // The tool button sits one level deeper than the push button, so tinting has to reach more
    // than the direct children.
    auto* tool = new QToolButton(new QWidget(&root));
    button->setIcon(softGlyph());
    tool->setIcon(softGlyph());
    // Taken before the first tinting; each later comparison refers to it.
    const QImage original = iconImage(button);

    root.setPalette(paletteWithText(QColor(220, 30, 30)));
    tintButtonIcons(&root);
    verifyTinted(iconImage(button), original, QColor(220, 30, 30));
    verifyTinted(iconImage(tool), original, QColor(220, 30, 30));
    // Tinting keeps the untinted icon in this property, and it has to equal the first one pixel
    // for pixel.
    QCOMPARE(button->property(kUntintedIconProperty)
                 .value<QIcon>()
                 .pixmap(24, 24)
                 .toImage()
                 .convertToFormat(QImage::Format_ARGB32),
             original);

    // A second run with the same palette must change nothing, so it may be repeated without the
    // edges wearing away.
    const QImage once = iconImage(button);
    tintButtonIcons(&root);
    QCOMPARE(iconImage(button), once);

    // The untinted icon stays the source, so a new colour replaces the old one entirely.
    root.setPalette(paletteWithText(QColor(240, 240, 240)));
    tintButtonIcons(&root);
    verifyTinted(iconImage(button), original, QColor(240, 240, 240));
}

void TestTheme::colouredIconsStayUntouched() {
    QWidget root;
    auto* button = new QPushButton(&root);
    button->setIcon(colouredGlyph());
    const QImage original = iconImage(button);
    root.setPalette(paletteWithText(QColor(0, 200, 0)));
    tintButtonIcons(&root);
    // The second run shows that a coloured icon is not picked up on a later pass either.
    tintButtonIcons(&root);
    QCOMPARE(iconImage(button), original);
}

void TestTheme::buttonsWithoutIconsAreSkipped() {
    QWidget root;
    auto* button = new QPushButton(QStringLiteral("text only"), &root);
    tintButtonIcons(&root);
    // A null root is accepted and does nothing.
    tintButtonIcons(nullptr);
    QVERIFY(button->icon().isNull());
    // A button without an icon gets no stored icon, so one that is set later is not mistaken for
    // an already tinted one.
    QVERIFY(!button->property(kUntintedIconProperty).isValid());
}

void TestTheme::styleSheetsAreBuiltIn() {
    const QString application = readStyleSheet(kApplicationStyleSheet);
    const QString selected = readStyleSheet(kSelectedButtonStyleSheet);
    QVERIFY(application.contains(QStringLiteral("#devicePageHeader")));
    QVERIFY(application.contains(QStringLiteral("palette(highlight)")));
    QVERIFY(selected.contains(QStringLiteral("border-bottom: 2px solid palette(highlight)")));
    QVERIFY(readStyleSheet(QStringLiteral(":/files/resources/missing.qss")).isEmpty());
    // Colours come only from palette roles and translucent greys.
    const QRegularExpression fixedColour(QStringLiteral("#[0-9a-fA-F]{3,8}\\b(?![\\w-])|rgb\\("));
    // Hexadecimal colours and rgb( count as fixed. A translucent rgba( does not match, because the
    // pattern wants the bracket directly after rgb.
    for (const QString& line : application.split(QLatin1Char('\n'))) {
        // Lines beginning with # are selectors such as #devicePageHeader, whose names could look
        // like a colour.
        if (!line.trimmed().startsWith(QLatin1Char('#')))
            QVERIFY2(!fixedColour.match(line).hasMatch(), qPrintable(line));
    }
}

void TestTheme::windowFollowsAPaletteChange() {
    MainWindow window;
    window.show();
    auto* scan = window.findChild<QPushButton*>(QStringLiteral("scanBtn"));
    auto* info = window.findChild<QPushButton*>(QStringLiteral("infoBtn"));
    const QImage before = iconImage(scan);
    // The dialog is opened before the palette changes, so its icons have to be recoloured while it
    // is on screen.
    window.findChild<QAction*>(QStringLiteral("actionSelect_network_interfaces"))->trigger();
    auto* dialog = window.findChild<NetworkInterfaces*>();
    QVERIFY(dialog);
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("cancelBtn"));

    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    QApplication::setPalette(dark);
    // Handles events that the palette change has posted, before the icons are read.
    QCoreApplication::processEvents();

    QVERIFY(iconImage(scan) != before);
    // The main window's buttons and those of an open dialog alike.
    for (const QImage& after : {iconImage(scan), iconImage(cancel)}) {
        int light = 0;
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                const QRgb pixel = after.pixel(x, y);
                // Faint edge pixels are passed over. The text colour is 235 in each channel, which
                // leaves room above the limit of 200.
                if (qAlpha(pixel) > 128) {
                    QVERIFY(qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200);
                    ++light;
                }
            }
        }
        // An icon without a clearly visible pixel would otherwise pass unchecked.
        QVERIFY(light > 0);
    }
    // The change of palette must not cost the window its style sheets, neither the selected
    // button's nor the application's.
    QCOMPARE(info->styleSheet(), readStyleSheet(kSelectedButtonStyleSheet));
    QCOMPARE(qApp->styleSheet(), readStyleSheet(kApplicationStyleSheet));
    QApplication::setPalette(original);
}

namespace {

// The share of the icon's visible pixels that are light (all channels above 200).
double lightShare(const QImage& image) {
    int visible = 0;
    int light = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) <= 128)
                continue;
            ++visible;
            light += qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200 ? 1 : 0;
        }
    }
    // An icon without visible pixels counts as 0, which avoids a division by zero.
    return visible ? double(light) / visible : 0;
}

} // namespace

// The View menu's choice takes effect at once, recolours the icons, and is kept for the next start.
void TestTheme::themeChoiceIsStoredAndApplied() {
    const QColor desktopWindow = QApplication::palette().color(QPalette::Window);
    // The test needs a light desktop, so that dark differs from the start and the return to the
    // system's colours can be seen.
    QVERIFY(desktopWindow.lightness() > 128);
    const QString file = home.path() + QStringLiteral("/config/MIRAvox/Kelvora/kelvoraConfig.ini");
    {
        MainWindow window;
        QVERIFY(window.findChild<QAction*>(QStringLiteral("actionThemeSystem"))->isChecked());
        // Each look at the file uses a fresh QSettings object. The value is there before any
        // choice has been made, and it reads System.
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("view/theme")).toString(),
                 QStringLiteral("System"));
        window.findChild<QAction*>(QStringLiteral("actionThemeDark"))->trigger();
        QCOMPARE(QApplication::palette().color(QPalette::Window), darkPalette().color(QPalette::Window));
        // The window and its icons may follow through events, so these checks repeat until they
        // hold or time runs out.
        QTRY_COMPARE(window.palette().color(QPalette::Base), darkPalette().color(QPalette::Base));
        QTRY_VERIFY(lightShare(iconImage(window.findChild<QPushButton*>(QStringLiteral("scanBtn")))) > 0.9);
    }
    QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("view/theme")).toString(),
             QStringLiteral("Dark"));

    // The next start comes up dark.
    QApplication::setPalette(QPalette());
    MainWindow window;
    auto* dark = window.findChild<QAction*>(QStringLiteral("actionThemeDark"));
    auto* light = window.findChild<QAction*>(QStringLiteral("actionThemeLight"));
    auto* system = window.findChild<QAction*>(QStringLiteral("actionThemeSystem"));
    QVERIFY(dark->isChecked());
    QCOMPARE(QApplication::palette().color(QPalette::Window), darkPalette().color(QPalette::Window));
    light->trigger();
    // The choices exclude each other: ticking one unticks the one before.
    QVERIFY(light->isChecked() && !dark->isChecked());
    QCOMPARE(QApplication::palette().color(QPalette::Base), lightPalette().color(QPalette::Base));
    // With the light palette the glyph is dark, so not one visible pixel may be light.
    QTRY_COMPARE(lightShare(iconImage(window.findChild<QPushButton*>(QStringLiteral("scanBtn")))), 0.0);
    system->trigger();
    // System has to bring back the colour recorded at the start, also after two other palettes
    // have been set. It leaves the desktop's colours for the tests that follow.
    QCOMPARE(QApplication::palette().color(QPalette::Window), desktopWindow);
    QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("view/theme")).toString(),
             QStringLiteral("System"));
}

void TestTheme::controlsReadOnEitherPalette_data() {
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("light") << lightPalette();
    QTest::newRow("dark") << darkPalette();
}

// The unticked box has an outline that stands out from the card behind it, the ticked one a mark that stands out
// from its fill; an edit field has an outline too.
void TestTheme::controlsReadOnEitherPalette() {
    QFETCH(QPalette, palette);
    installReadableStyle();
    // For the whole application: with a style sheet in use a child need not take its parent's palette.
    const QPalette original = QApplication::palette();
    QApplication::setPalette(palette);
    QWidget card;
    card.setAutoFillBackground(true);
    // The card paints the Base colour itself, the background that the outline is measured against.
    card.setBackgroundRole(QPalette::Base);
    auto* box = new QCheckBox(&card);
    box->resize(box->sizeHint());
    card.resize(box->size());
    // Returns the largest grey difference between any pixel and the background, from 0 to 255. A
    // thin line is enough: a single pixel of grey 100 on white 255 gives 155.
    const auto contrastWith = [](const QImage& image, const QColor& background) {
        int best = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                best = qMax(best, qAbs(qGray(image.pixel(x, y)) - qGray(background.rgb())));
        }
        return best;
    };
    const QImage unticked = card.grab().toImage();
    QVERIFY2(contrastWith(unticked, palette.color(QPalette::Base)) > 80, "outline visible on the card");
    box->setChecked(true);
    const QImage ticked = card.grab().toImage();
    QVERIFY2(contrastWith(ticked, palette.color(QPalette::Highlight)) > 80, "mark visible on the fill");

    // An empty edit field shows where it is: its outline stands out from the card.
    QWidget form;
    form.setAutoFillBackground(true);
    form.setBackgroundRole(QPalette::Base);
    auto* field = new QLineEdit(&form);
    field->resize(120, field->sizeHint().height());
    form.resize(field->size());
    // A strip two pixels wide and one high at the left edge, halfway down, where the outline runs
    // clear of the corners.
    const QImage edge = form.grab().toImage().copy(0, field->height() / 2, 2, 1);
    QVERIFY2(contrastWith(edge, palette.color(QPalette::Base)) > 60, "field outline visible");

    // So does a progress bar that has not started.
    auto* bar = new QProgressBar(&form);
    bar->setValue(0);
    bar->resize(120, bar->sizeHint().height());
    form.resize(bar->size());
    // Field and bar both lie at the form's origin, so the field is hidden to keep it out of the
    // picture.
    field->hide();
    const QImage groove = form.grab().toImage().copy(0, bar->height() / 2, 2, 1);
    QVERIFY2(contrastWith(groove, palette.color(QPalette::Base)) > 60, "progress bar outline visible");
    QApplication::setPalette(original);
}

void TestTheme::failuresReadOnEitherPalette_data() {
    // Takes over the same two rows, so a palette added there is tested here as well.
    controlsReadOnEitherPalette_data();
}

// The log's failure and warning lines read on the log's base and stand out from its text; a failed progress bar
// shows it in its groove, whatever its value.
void TestTheme::failuresReadOnEitherPalette() {
    QFETCH(QPalette, palette);
    // Contrast as the web's accessibility guidelines count it: 4.5 is their least for text.
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](qreal value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    // The ratio does not depend on the order of the colours. Black on white gives (1 + 0.05) / (0
    // + 0.05) = 21, equal colours give 1, and the added 0.05 rules out a division by zero.
    const auto contrast = [&luminance](const QColor& a, const QColor& b) {
        const qreal la = luminance(a);
        const qreal lb = luminance(b);
        return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
    };
    // Adds up the differences of the three channels, from 0 to 765. Colours of equal brightness
    // but different hue are told apart this way, which the contrast cannot do.
    const auto distance = [](const QColor& a, const QColor& b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
    };
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    for (const QColor& line : {failureTextColour(palette), warningTextColour(palette)}) {
        QVERIFY2(contrast(line, base) >= 4.5, qPrintable(line.name()));
        QVERIFY2(distance(line, text) > 120, qPrintable(line.name()));
    }
    // Failure and warning must also be distinguishable from each other, not merely from plain
    // text.
    QVERIFY(distance(failureTextColour(palette), warningTextColour(palette)) > 60);

    installReadableStyle();
    const QPalette original = QApplication::palette();
    QApplication::setPalette(palette);
    QProgressBar bar;
    // Without the text no letter can fall on the sampled pixel, and with value 0 no filled part
    // covers it.
    bar.setTextVisible(false);
    bar.resize(160, bar.sizeHint().height());
    bar.setValue(0);
    // Draws the bar anew on each call and takes one pixel inside it, 6 from the left and halfway
    // down, so the second call shows the effect of the property.
    const auto groove = [&bar] { return bar.grab().toImage().pixelColor(6, bar.height() / 2); };
    const QColor plain = groove();
    // Nothing else is touched between the two samples, so the property alone has to change the
    // colour.
    bar.setProperty(kFailedProgressProperty, true);
    const QColor failed = groove();
    // The small allowance covers slight blending in the drawing; the next check demands a clear
    // difference from the normal groove.
    QVERIFY2(distance(failed, refusedBackground(palette)) < 12, qPrintable(failed.name()));
    QVERIFY2(distance(failed, plain) > 30, qPrintable(failed.name() + QLatin1Char(' ') + plain.name()));
    QApplication::setPalette(original);
}

void TestTheme::disabledIconsFade() {
    QWidget root;
    auto* button = new QPushButton(&root);
    button->setIcon(softGlyph());
    root.setPalette(paletteWithText(QColor(240, 240, 240)));
    tintButtonIcons(&root);
    const QImage enabled = button->icon().pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
    // Asks the icon for its disabled form directly; the button itself stays enabled.
    const QImage disabled =
        button->icon().pixmap(QSize(24, 24), QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    int brighter = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            // A disabled pixel has at most half the alpha of the enabled one, with one step for
            // rounding: 255 allows up to 128.
            QVERIFY(qAlpha(disabled.pixel(x, y)) <= qAlpha(enabled.pixel(x, y)) / 2 + 1);
            brighter += qAlpha(enabled.pixel(x, y)) > 200 ? 1 : 0;
        }
    }
    // Counts nearly opaque pixels of the enabled icon, so that two empty images cannot pass.
    QVERIFY(brighter > 100);
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
