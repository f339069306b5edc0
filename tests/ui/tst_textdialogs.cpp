/*
 * Opens the text dialogs through showTextDialog() and compares what they show with the bytes of
 * the built-in resources, then checks the form of two of the texts. The changelog is tied to the
 * version being built and to the about text, the device list to the catalog in devices.xml. If
 * initTestCase() cannot read the about text, Qt Test runs none of the other tests.
 */
#include "ui/dialog.h"

#include <QDate>
#include <QDomDocument>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>
#include <QVersionNumber>

#include <algorithm>

// Lets the type serve as a column of test data. The macro has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(TextDialogSource)

namespace {

// Reads a resource without the program's own reader, to have something independent to compare
// with. A file that cannot be opened gives an empty array, so callers check for that first.
QByteArray resourceBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Finds the dialogs through their parent, which works because showTextDialog() makes the given
// window their parent.
QList<Dialog*> openDialogs(QWidget& parent) {
    return parent.findChildren<Dialog*>();
}

} // namespace

class TestTextDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(!readTextResource(TextDialogs::about.resource).isEmpty()); }
    void opensWithTitleAndLiteralText_data();
    void opensWithTitleAndLiteralText();
    void eachUseOpensAnotherWindow();
    void closedDialogIsReleased();
    void unreadableResourceGivesEmptyText();
    void changelogStructure();
    void supportedDevicesStructure();
};

void TestTextDialogs::opensWithTitleAndLiteralText_data() {
    QTest::addColumn<TextDialogSource>("source");
    QTest::addColumn<QString>("title");
    QTest::newRow("changelog") << TextDialogs::changelog << QStringLiteral("Changelog");
    QTest::newRow("about") << TextDialogs::about << QStringLiteral("About");
    QTest::newRow("supported devices") << TextDialogs::supportedDevices << QStringLiteral("Supported Devices");
}

void TestTextDialogs::opensWithTitleAndLiteralText() {
    QFETCH(TextDialogSource, source);
    QFETCH(QString, title);
    QWidget window;
    Dialog* dialog = showTextDialog(&window, source);

    QCOMPARE(dialog->parent(), &window);
    QCOMPARE(dialog->windowTitle(), title);
    QVERIFY(dialog->isVisible());
    // The dialog may stay open beside the main window without blocking it.
    QVERIFY(!dialog->isModal());
    auto* text = dialog->findChild<QTextEdit*>(QStringLiteral("textEdit"));
    QVERIFY(text && text->isReadOnly());
    // The comparison below decodes these bytes as Latin-1, one character for each byte, so the
    // dialog has to do the same.
    const QByteArray bytes = resourceBytes(source.resource);
    QVERIFY(!bytes.isEmpty());
    // Plain text: Markdown markers and everything else exactly as in the resource.
    QCOMPARE(text->toPlainText(), QString::fromLatin1(bytes));
    // Had the text been rendered as Markdown, its second-level headings would appear as h2
    // elements.
    QVERIFY(!text->document()->toHtml().contains(QStringLiteral("<h2")));
    auto* logo = dialog->findChild<QLabel*>(QStringLiteral("labelLogo"));
    QVERIFY(logo && !logo->pixmap().isNull());
    QVERIFY(logo->width() <= 298 && logo->height() <= 70);
}

void TestTextDialogs::eachUseOpensAnotherWindow() {
    QWidget window;
    Dialog* first = showTextDialog(&window, TextDialogs::about);
    // A second call must not bring back the first window. Both belong to the parent and are
    // deleted with it.
    Dialog* second = showTextDialog(&window, TextDialogs::about);
    QVERIFY(first != second);
    QCOMPARE(openDialogs(window).size(), 2);
    QVERIFY(first->isVisible() && second->isVisible());
}

void TestTextDialogs::closedDialogIsReleased() {
    QWidget window;
    QPointer<Dialog> dialog = showTextDialog(&window, TextDialogs::changelog);
    dialog->close();
    // QPointer becomes null when its object is deleted. The check repeats while events are
    // processed, because a deferred deletion needs the event loop.
    QTRY_VERIFY(dialog.isNull());
}

// A missing text is no reason to refuse: the dialog opens all the same, with nothing in it.
void TestTextDialogs::unreadableResourceGivesEmptyText() {
    QWidget window;
    Dialog* dialog = showTextDialog(&window, {QStringLiteral(":/files/resources/no_such_text"), QStringLiteral("X")});
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->findChild<QTextEdit*>(QStringLiteral("textEdit"))->toPlainText().isEmpty());
}

void TestTextDialogs::changelogStructure() {
    const QStringList lines = readTextResource(TextDialogs::changelog.resource).split(QLatin1Char('\n'));
    // Captures the version as group 1 and the date as group 2.
    static const QRegularExpression release(QStringLiteral(R"(^## \[(\d+\.\d+\.\d+)\] - (\d{4}-\d{2}-\d{2})$)"));
    static const QRegularExpression allowed(
        QStringLiteral(R"(^(# .+|## .+|### (Added|Changed|Fixed)|- .+|  - .+|[A-Z].+|)$)"));
    QStringList versions;
    QStringList dates;
    for (const QString& line : lines) {
        QVERIFY2(allowed.match(line).hasMatch(), qPrintable(line));
        const auto match = release.match(line);
        // The general pattern accepts any second-level heading, so this narrows those lines to the
        // release form.
        if (line.startsWith(QStringLiteral("## ")))
            QVERIFY2(match.hasMatch(), qPrintable(line));
        if (match.hasMatch()) {
            versions << match.captured(1);
            dates << match.captured(2);
        }
    }
    // The newest release is the one being built, and the about text names it too.
    QVERIFY(!versions.isEmpty());
    QCOMPARE(versions.first(), QStringLiteral(KELVORA_VERSION));
    // The literals are joined by the compiler, so KELVORA_VERSION has to be a string literal
    // itself. The newline ensures that nothing follows the version on the first line.
    QVERIFY(readTextResource(TextDialogs::about.resource).startsWith(QStringLiteral("Kelvora " KELVORA_VERSION "\n")));
    // The pattern checks digits only; this refuses a month 13.
    for (const QString& date : std::as_const(dates))
        QVERIFY2(QDate::fromString(date, Qt::ISODate).isValid(), qPrintable(date));
    for (qsizetype i = 1; i < versions.size(); ++i) {
        // Compares the parts as numbers, so 1.10.0 is newer than 1.9.0, which a text comparison
        // would turn round.
        QVERIFY2(QVersionNumber::fromString(versions[i - 1]) > QVersionNumber::fromString(versions[i]),
                 qPrintable(versions[i]));
        // Dates with year, month and day in fixed width sort correctly as text. Two releases on
        // the same day are refused.
        QVERIFY(dates[i - 1] > dates[i]);
    }
}

void TestTextDialogs::supportedDevicesStructure() {
    const QString text = readTextResource(TextDialogs::supportedDevices.resource);
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Makes the three header lines below accessible by index.
    QVERIFY(lines.size() > 3);
    QVERIFY(QRegularExpression(QStringLiteral("^#+$")).match(lines[0]).hasMatch());
    QCOMPARE(lines[1], QStringLiteral("Supported Devices:"));
    QVERIFY(QRegularExpression(QStringLiteral("^_+$")).match(lines[2]).hasMatch());

    const QStringList headings{
        QStringLiteral("Power Supplies:"),
        QStringLiteral("Beamline:"),
        QStringLiteral("Current Transducers:"),
        QStringLiteral("FMC and MicroTCA:"),
        QStringLiteral("Battery Cyclers and Testers:"),
        QStringLiteral("MIRAvox Tools:"),
    };
    QStringList found;
    // Starts after the header, so lines[i - 1] exists. A heading directly under the underscores
    // would fail, as a blank line has to come between them.
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // Whatever is neither blank nor an item counts as a heading, so a stray line ends up in
        // the list and fails the comparison with the expected ones.
        if (line.isEmpty() || line.startsWith(QStringLiteral("- ")))
            continue;
        found << line;
        QVERIFY2(lines[i - 1].isEmpty(), qPrintable(line)); // each block ends with a blank line
        // value() returns an empty string past the end, so a heading on the last line fails here
        // without an access out of range.
        QVERIFY2(lines.value(i + 1).startsWith(QStringLiteral("- ")), qPrintable(line));
    }
    QCOMPARE(found, headings);

    // Every product of the catalog is listed; the bridge itself and the placeholder code are no products.
    QDomDocument catalog;
    QVERIFY(catalog.setContent(resourceBytes(QStringLiteral(":/files/resources/devices.xml"))));
    const QDomNodeList groups = catalog.elementsByTagName(QStringLiteral("group"));
    for (int i = 0; i < groups.size(); ++i) {
        QString group = groups.at(i).toElement().text();
        if (group == QStringLiteral("xPort") || group == QStringLiteral("Undefined"))
            continue;
        // The list leaves these words out: a group "ABC Power Supply" is looked up as "ABC" within
        // the item lines.
        group.remove(QStringLiteral(" Power Supply")).remove(QStringLiteral(" BL"));
        const bool listed = std::any_of(lines.cbegin(), lines.cend(), [&group](const QString& line) {
            return line.startsWith(QStringLiteral("- ")) && line.contains(group);
        });
        QVERIFY2(listed, qPrintable(group));
    }
}

QTEST_MAIN(TestTextDialogs)
#include "tst_textdialogs.moc"
