/*
 * Looks up values in an XML resource by the text of an element and classifies device codes, some
 * by fixed code and some by catalog family. The cached lookup reads a CatalogIndex built from one
 * parse, while the uncached one parses again and walks the tree. Both have to settle on the same
 * first match in document order, so a change to one traversal needs its counterpart in the other.
 */
#include "discovery/catalog.h"

#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QStringList>

#include <mutex>

// Kept outside any namespace because Q_INIT_RESOURCE declares a function that has to be found in
// the global one.
static void registerCatalog() {
    Q_INIT_RESOURCE(catalog);
}

namespace {

const QString kCatalogPath = QStringLiteral(":/files/resources/devices.xml");

QDomDocument parseCatalog() {
    static std::once_flag once;
    std::call_once(once, registerCatalog);
    QDomDocument document;
    QFile file(kCatalogPath);
    // If the resource cannot be opened the document stays null, and every lookup then gives an
    // empty string.
    if (file.open(QIODevice::ReadOnly))
        document.setContent(&file);
    return document;
}

// The first element below `parent`, in document order, whose text content equals `code`.
QDomElement findCatalogElement(const QDomElement& parent, const QString& code) {
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        // text() joins the text of all descendants, so a wrapper whose only text sits in one child
        // matches before that child does. The caller then reads the values beside the wrapper, not
        // those inside it.
        if (child.text() == code)
            return child;
        const QDomElement match = findCatalogElement(child, code);
        if (!match.isNull())
            return match;
    }
    return {};
}

QString childValue(const QDomNode& parent, int position) {
    // QDomNodeList does not check negative indexes.
    const QDomNodeList children = parent.childNodes();
    if (position < 0 || position >= children.size())
        return {};
    // Only a leading text node yields a value: an empty element, or one that starts with another
    // element, gives an empty string.
    return children.at(position).firstChild().nodeValue();
}

// The values a fresh lookup would return, precomputed for every element text that can match: for each text,
// the child values of the parent of the first element (in document order) that carries it.
class CatalogIndex {
public:
    CatalogIndex() {
        const QDomDocument document = parseCatalog();
        index(document.documentElement());
    }

    QString value(const QString& code, int position) const {
        const auto it = m_values.constFind(code);
        // QStringList::value returns an empty string for a negative or too large position, as
        // childValue does.
        return it == m_values.cend() ? QString() : it->value(position);
    }

private:
    void index(const QDomElement& parent) {
        for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            const QString text = child.text();
            // The first element with a text wins; inserting again would replace its values with
            // those of a later entry.
            if (!m_values.contains(text)) {
                QStringList values;
                // Goes over all child nodes, not just elements, so that list indexes equal the
                // positions childValue counts.
                const QDomNodeList siblings = parent.childNodes();
                for (int i = 0; i < siblings.size(); ++i)
                    values.append(childValue(parent, i));
                m_values.insert(text, values);
            }
            // Descends only after the element itself is entered, the order in which
            // findCatalogElement compares.
            index(child);
        }
    }

    QHash<QString, QStringList> m_values;
};

QString familyOf(const char* code) {
    return catalogFamily(QString::fromLatin1(code));
}

bool sameKnownFamily(const QString& code, const char* reference) {
    const QString family = catalogFamily(code);
    // Codes the catalog does not know have an empty family; without the first test, two unknown
    // codes would pass as relatives.
    return !family.isEmpty() && family == familyOf(reference);
}

} // namespace

QString catalogValue(const QString& code, int position) {
    // Built by the first call, while other threads calling at that moment wait; later calls only
    // read it and need no lock.
    static const CatalogIndex catalog;
    return catalog.value(code, position);
}

QString catalogValueUncached(const QString& code, int position) {
    const QDomDocument document = parseCatalog();
    const QDomElement match = findCatalogElement(document.documentElement(), code);
    if (match.isNull())
        return {};
    return childValue(match.parentNode(), position);
}

bool isSerialBridgeDevice(const QString& code) {
    return code == QLatin1String("4200") || code == QLatin1String("4100");
}
bool isXPortBridge(const QString& code) {
    return code == QLatin1String("4100");
}
bool isPowerSupplyRecovery(const QString& code) {
    return code == QLatin1String("1F80");
}
bool isPlix(const QString& code) {
    return code == QLatin1String("1400");
}
bool isBeamlineRecovery(const QString& code) {
    return code == QLatin1String("2180");
}
bool isZolq(const QString& code) {
    return code == QLatin1String("1600");
}
bool isPinwellTester(const QString& code) {
    return code == QLatin1String("6100");
}
bool isTormaBi1K5(const QString& code) {
    return code == QLatin1String("1900");
}
// The answer depends on the catalog: if it gives "1100" no family, even "1100" itself is not a
// member.
bool isPowerSupplyFamily(const QString& code) {
    return sameKnownFamily(code, "1100");
}
bool isBeamlineFamily(const QString& code) {
    return sameKnownFamily(code, "2100");
}
bool isCurrentTransducerFamily(const QString& code) {
    return sameKnownFamily(code, "3100");
}
