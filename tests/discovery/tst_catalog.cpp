/*
 * Compares the device catalog, an XML resource, with a table written out by hand. One test reads
 * the XML directly and so checks the data; the others go through the lookup functions and check
 * their matching, their cache, their use from several threads and the yes-or-no questions built on
 * them. The table also supplies the codes for those comparisons, so a new device needs a row here
 * at the same place as in the XML. Resources have to be registered before they are opened, which
 * the first catalog lookup or initUiResources does.
 */
#include "discovery/catalog.h"
#include "ui/uiresources.h"

#include <QDomDocument>
#include <QFile>
#include <QTest>
#include <QtConcurrent>

namespace {

// One catalog entry with its fields in the order of the XML child elements. image holds the bare
// file name; the helper of the same name adds the resource folder.
struct Row {
    const char* id;
    const char* family;
    const char* group;
    const char* image;
    const char* desc;
};

constexpr const char* PS = "Power Supply Systems";
constexpr const char* BL = "Beamline";

// Expected catalog, in file order.
const Row kExpected[] = {
    {"1100", PS, "TORMA-PS", "TORMA-PS.png", "Bipolar Power Supply"},
    {"1200", PS, "OMBRA", "OMBRA.png", "Power Supply"},
    {"1300", PS, "TORMA-PS-1K5", "1K5.png", "Bipolar Power Supply"},
    {"1400", PS, "PLIX", "PLIX.png", "Monopolar Power Supply"},
    {"1500", PS, "GAUNTEL", "Gauntel.png", "Power Supply Controller"},
    {"1600", PS, "ZOLQ", "ZOLQ.png", "Quench Detection System"},
    {"1700", PS, "TORMA-PS-M", "TORMA-PS.png", "Monopolar Power Supply"},
    {"1800", PS, "TALVO", "TALVO.png", "Power Supply"},
    {"1900", PS, "TORMA-Bi-1K5", "Torma-BI-1K5.png", "Four-Quadrant Power Supply"},
    {"1A00", PS, "TORMA-PS+", "TORMA-PS+.png", "Power Supply"},
    {"1B00", PS, "GAUNTEL", "none.png", "Power Supply Controller (Gauntel rev2)"},
    {"1C00", PS, "Cellvar2", "cellvar.png", "Power Supply for Battery Test"},
    {"1D00", PS, "Pemberly Power Supply", "PEMBER.png", "Custom Pemberly Power Supply"},
    {"1F00", PS, "Undefined", "Undefined.png", "Undefined Power Supply"},
    {"1F80", PS, "Recovery", "Recovery.png", "Power Supply Recovery mode"},
    {"2100", BL, "SYLVEX", "Sylvex.png", "Empty slots"},
    {"2180", BL, "Recovery BL", "Sylvex.png", "Beamline Recovery mode"},
    {"2140", BL, "SYLVEX", "Sylvex.png", "RX4 120uA 120nA:Empty slot"},
    {"2101", BL, "SYLVEX", "Sylvex.png", "RX4 120uA 120nA:HV 500V pos"},
    {"2102", BL, "SYLVEX", "Sylvex.png", "RX4 120uA 120nA:HV 500V neg"},
    {"2103", BL, "SYLVEX", "Sylvex.png", "RX4 120uA 120nA:HV 4kV pos"},
    {"2104", BL, "SYLVEX", "Sylvex.png", "RX4 120uA 120nA:HV 4kV neg"},
    {"2105", BL, "SYLVEX", "Sylvex.png", "RX4 120uA 120nA:HV 2kV pos"},
    {"2106", BL, "SYLVEX", "Sylvex.png", "RX4 120uA 120nA:HV 2kV neg"},
    {"2111", BL, "SYLVEX", "Sylvex.png", "RX4 1.2uA 1.2nA:HV 500V neg"},
    {"2112", BL, "SYLVEX", "Sylvex.png", "RX4 1.2mA 1.2uA:HV 500V pos"},
    {"2113", BL, "SYLVEX", "Sylvex.png", "RX4 25uA 250nA:Empty slot"},
    {"2114", BL, "SYLVEX", "Sylvex.png", "RX4 120uA 120nA:HV 500V pos"},
    {"2115", BL, "SYLVEX", "Sylvex.png", "RX4 10uA 125nA:HV 500V neg"},
    {"2116", BL, "SYLVEX", "Sylvex.png", "RX4 10uA 2uA:Empty slot"},
    {"2117", BL, "SYLVEX", "Sylvex.png", "RX4 25uA 250nA:HV 4kV neg"},
    {"2118", BL, "SYLVEX", "Sylvex.png", "RX4 6mA 20uA:HV 500V pos"},
    {"2119", BL, "SYLVEX", "Sylvex.png", "RX4 20uA 2uA:LV +/-30V"},
    {"2120", BL, "SYLVEX", "Sylvex.png", "RX4 120uA 120nA:LV +/-30V"},
    {"2121", BL, "SYLVEX", "Sylvex.png", "RX4 1.2mA 1.2uA:LV +/-30V"},
    {"2122", BL, "SYLVEX", "Sylvex.png", "RX4 60uA 15uA:LV +/-30V"},
    {"2123", BL, "SYLVEX", "Sylvex.png", "RX4 1.2mA 1.2uA:HV 500V neg"},
    {"2124", BL, "SYLVEX", "Sylvex.png", "RX4 60uA 15uA:LV +/-5V"},
    {"2125", BL, "SYLVEX", "Sylvex.png", "RX4 2mA 50uA:LV +/-30V"},
    {"2126", BL, "SYLVEX", "Sylvex.png", "RX4 1.2uA 12nA:LV +/-30V"},
    {"2127", BL, "SYLVEX", "Sylvex.png", "RX4 12mA 12uA:LV +/-30V"},
    {"2200", BL, "Vortel", "Vortel.png", "Vortel +-12V"},
    {"2240", BL, "Vortel", "Vortel.png", "Vortel +-12V"},
    {"2300", BL, "Dorvex", "Dorvex.png", "Encoder Interface"},
    {"2340", BL, "Dorvex", "Dorvex.png", "Encoder Interface"},
    {"3100", "Current Transducers", "Ampryx", "AMPRYX.png", "Current Transducers"},
    {"4100", PS, "xPort", "xPort.png", "xPort Device"},
    {"4200", PS, "LUMA-DRIVER", "LUMA.png", "Bipolar Power Supply"},
    {"5100", "MicroTCA", "Kalder", "KALDER.png", "FMC/FMC+ Carrier"},
    {"5200", "MicroTCA", "AMC-Tessar8-US+", "AMC.png", "8-channel Bipolar Picoammeter"},
    {"6100", "MIRAvox Tools", "Pinwell Tester", "pinwell.png", "Pinwell GPIO Tester"},
};

// Builds the full resource path as the catalog stores it, for example
// :/images/resources/images/PLIX.png.
QString image(const char* file) {
    return QStringLiteral(":/images/resources/images/") + QLatin1String(file);
}

// Codes that exercise every lookup path: listed codes, unlisted ones, other element texts and junk.
QStringList probeCodes() {
    QStringList codes;
    for (const Row& row : kExpected)
        codes << QLatin1String(row.id);
    // Besides the listed codes come a wrong case, unlisted codes, the texts of other fields, and
    // near misses: 11000 and a 1100 with a leading space would show up a cached lookup that trims
    // or matches prefixes when the plain one does not.
    codes << QString() << QStringLiteral("1f80") << QStringLiteral("2145") << QStringLiteral("0000")
          << QStringLiteral("Beamline") << QStringLiteral("SYLVEX") << QStringLiteral("Sylvex.png")
          << QStringLiteral(":/images/resources/images/Sylvex.png") << QStringLiteral("Empty slots")
          << QStringLiteral("MicroTCA") << QStringLiteral("11000") << QStringLiteral(" 1100");
    return codes;
}

} // namespace

class TestCatalog : public QObject {
    Q_OBJECT

private slots:
    // Reads the XML itself and not through the lookups, so an error in the data can be told from
    // an error in the search.
    void wholeCatalogInFileOrder() {
        QFile file(QStringLiteral(":/files/resources/devices.xml"));
        catalogValue(QString(), 0); // registers the resources
        QVERIFY(file.open(QIODevice::ReadOnly));
        QDomDocument document;
        QVERIFY(document.setContent(&file));
        const QDomElement root = document.documentElement();
        QCOMPARE(root.tagName(), QStringLiteral("devices"));

        int index = 0;
        for (QDomElement device = root.firstChildElement(); !device.isNull(); device = device.nextSiblingElement()) {
            // Checked before the table is indexed, so an extra device in the XML fails the test
            // and does not read past the end of the array.
            QVERIFY2(index < int(std::size(kExpected)), "more rows than expected");
            const Row& row = kExpected[index++];
            const QDomNodeList children = device.childNodes();
            // The DOM parser drops text that is only white space, so the line breaks between the
            // elements do not count as children.
            QCOMPARE(children.size(), 5);
            const char* tags[] = {"id", "family", "group", "image", "desc"};
            const QString values[] = {QLatin1String(row.id), QLatin1String(row.family), QLatin1String(row.group),
                                      image(row.image), QLatin1String(row.desc)};
            // Tag and text are compared by position because the lookups also pick a field by its
            // position among the children.
            for (int i = 0; i < 5; ++i) {
                QCOMPARE(children.at(i).toElement().tagName(), QLatin1String(tags[i]));
                QCOMPARE(children.at(i).toElement().text(), values[i]);
            }
        }
        // The loop alone would accept an XML that ends early; this catches missing rows.
        QCOMPARE(index, int(std::size(kExpected)));
    }

    // Works only because no code occurs twice and none equals a text in an earlier row: a lookup
    // returns the first match it meets.
    void lookupsReturnEveryRow() {
        for (const Row& row : kExpected) {
            const QString code = QLatin1String(row.id);
            QCOMPARE(catalogValue(code, CatalogId), code);
            QCOMPARE(catalogFamily(code), QLatin1String(row.family));
            QCOMPARE(catalogGroup(code), QLatin1String(row.group));
            QCOMPARE(catalogImage(code), image(row.image));
            QCOMPARE(catalogDescription(code), QLatin1String(row.desc));
        }
    }

    // Codes that are not in the catalog, including one in the wrong case and the empty one, must
    // give empty strings and not a default entry.
    void edgeCases_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("picture");

        // The lookup returns the path as listed and does not check that the picture exists.
        QTest::newRow("1B00 names a missing picture") << "1B00" << PS << "GAUNTEL" << image("none.png");
        // The family comes from the catalog entry, where the 4xxx bridges are listed as power
        // supplies.
        QTest::newRow("4200 is a power supply") << "4200" << PS << "LUMA-DRIVER" << image("LUMA.png");
        QTest::newRow("5100 is MicroTCA") << "5100"
                                          << "MicroTCA"
                                          << "Kalder" << image("KALDER.png");
        QTest::newRow("2145 is not listed") << "2145"
                                            << ""
                                            << ""
                                            << "";
        QTest::newRow("lower-case 1f80") << "1f80"
                                         << ""
                                         << ""
                                         << "";
        QTest::newRow("empty code") << ""
                                    << ""
                                    << ""
                                    << "";
    }

    void edgeCases() {
        QFETCH(QString, code);
        QFETCH(QString, family);
        QFETCH(QString, group);
        QFETCH(QString, picture);
        QCOMPARE(catalogFamily(code), family);
        QCOMPARE(catalogGroup(code), group);
        QCOMPARE(catalogImage(code), picture);
    }

    // A code equal to another element's text matches that element first in document order.
    void depthFirstFirstMatch() {
        // 2100 is the first row whose family is Beamline, so the family name finds that row and
        // returns its ID.
        QCOMPARE(catalogValue(QStringLiteral("Beamline"), CatalogId), QStringLiteral("2100"));
        QCOMPARE(catalogValue(QStringLiteral("SYLVEX"), CatalogDesc), QStringLiteral("Empty slots"));
        QCOMPARE(catalogValue(QStringLiteral("Power Supply Systems"), CatalogGroup), QStringLiteral("TORMA-PS"));
        // 2200 and 2240 share this description; the earlier row wins.
        QCOMPARE(catalogValue(QStringLiteral("Vortel +-12V"), CatalogId), QStringLiteral("2200"));
        // Positions run from 0 to 4. One past either end gives an empty string, even for a code
        // that exists.
        QCOMPARE(catalogValue(QStringLiteral("1100"), 5), QString());
        QCOMPARE(catalogValue(QStringLiteral("1100"), -1), QString());
    }

    // The uncached lookup is the reference. Positions -1 and 5 are included so that both also
    // agree outside the valid range.
    void cachedLookupMatchesFreshParse() {
        for (const QString& code : probeCodes()) {
            for (int position = -1; position <= 5; ++position)
                QCOMPARE(catalogValue(code, position), catalogValueUncached(code, position));
        }
    }

    void concurrentLookupsAgree() {
        const QStringList codes = probeCodes();
        // Only the number of elements matters, one call for each of the 64; their values are
        // ignored.
        QList<int> rounds(64);
        // blockingMapped returns when all calls are done, so the lambda may hold codes by
        // reference. The calls only read the list and share nothing else of the test.
        const QList<bool> results = QtConcurrent::blockingMapped(rounds, [&codes](int) {
            bool same = true;
            // The cached description is compared with a fresh parse inside each call, so a wrong
            // value seen by just one thread turns that round false.
            for (const QString& code : codes)
                same = same && catalogDescription(code) == catalogValueUncached(code, CatalogDesc);
            return same;
        });
        QVERIFY(!results.contains(false));
    }

    // Every catalog picture is a resource of the user interface, except the one deliberately missing for 1B00.
    void picturesExist() {
        // The pictures and icons belong to the user interface, so its resources must be registered
        // before exists can find them.
        initUiResources();
        for (const Row& row : kExpected) {
            // For none.png the check is turned round: it must not exist, while the picture of each
            // other row must.
            const bool missing = qstrcmp(row.image, "none.png") == 0;
            QVERIFY2(QFile::exists(image(row.image)) != missing, row.image);
        }
        for (const char* file :
             {"Torma-BI-1K5_pe.png", "Torma-BI-1K5_vo.png", "Torma-BI-1K5_da.png", "miravox_logo.png", "icon.png"})
            QVERIFY2(QFile::exists(image(file)), file);
        // Pins down that this variant has no picture, unlike the three checked above.
        QVERIFY(!QFile::exists(image("Torma-BI-1K5_lu.png")));
        for (const char* icon : {"x", "check", "search", "info", "cpu", "tool", "filter", "monitor", "more-horizontal",
                                 "upload-cloud", "download", "save"}) {
            const QString path = QStringLiteral(":/iconsPng/resources/icons/%1.png").arg(QLatin1String(icon));
            QVERIFY2(QFile::exists(path), qPrintable(path));
        }
    }

    // Each digit answers one predicate, in the order listed below. 4100 gives 11000000100: a
    // serial bridge, an xPort, and in the power supply family. 4200 differs only in the second
    // digit.
    void predicates_data() {
        QTest::addColumn<QString>("code");
        // bridge, xport, psRecovery, plix, blRecovery, zolq, pinwell, bi1k5, psFamily, blFamily, ctFamily
        QTest::addColumn<QString>("expected");

        QTest::newRow("1100") << "1100"
                              << "00000000100";
        QTest::newRow("1400") << "1400"
                              << "00010000100";
        QTest::newRow("1600") << "1600"
                              << "00000100100";
        QTest::newRow("1900") << "1900"
                              << "00000001100";
        QTest::newRow("1F80") << "1F80"
                              << "00100000100";
        // Case matters: the lower-case form is neither the recovery code nor a member of the power
        // supply family.
        QTest::newRow("1f80") << "1f80"
                              << "00000000000";
        QTest::newRow("2100") << "2100"
                              << "00000000010";
        QTest::newRow("2180") << "2180"
                              << "00001000010";
        QTest::newRow("2127") << "2127"
                              << "00000000010";
        // Looks like a beamline code but is not listed, so even the family answer is no; the first
        // digit alone does not decide it.
        QTest::newRow("2145") << "2145"
                              << "00000000000";
        QTest::newRow("3100") << "3100"
                              << "00000000001";
        QTest::newRow("4100") << "4100"
                              << "11000000100";
        QTest::newRow("4200") << "4200"
                              << "10000000100";
        // MicroTCA is a listed family without a predicate among these, so a valid code can give
        // zeros throughout.
        QTest::newRow("5100") << "5100"
                              << "00000000000";
        QTest::newRow("6100") << "6100"
                              << "00000010000";
        QTest::newRow("empty") << ""
                               << "00000000000";
    }

    void predicates() {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        // Must keep the order of the digits in the expected strings; swapping two entries would
        // compare the wrong answers.
        const bool actual[] = {
            isSerialBridgeDevice(code), isXPortBridge(code),    isPowerSupplyRecovery(code),    isPlix(code),
            isBeamlineRecovery(code),   isZolq(code),           isPinwellTester(code),          isTormaBi1K5(code),
            isPowerSupplyFamily(code),  isBeamlineFamily(code), isCurrentTransducerFamily(code)};
        QString text;
        // Joined into one string, so a failure shows all the answers for the code at once.
        for (bool value : actual)
            text += value ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(text, expected);
    }
};

// No display is needed: the pictures are only looked up as files, not decoded.
QTEST_GUILESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
