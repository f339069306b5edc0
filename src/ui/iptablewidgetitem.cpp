/*
 * Table items that sort quickly by values kept beside the item's data. Each setData override
 * refreshes its copy, and operator< compares the copies, with IpTableWidgetItem falling back to
 * the text order of its base.
 */
#include "ui/iptablewidgetitem.h"

#include <QHostAddress>

namespace {

std::optional<quint32> ipv4Value(const QString& text) {
    bool isIpv4 = false;
    // The flag is needed because 0 is also the value of the valid address 0.0.0.0.
    const quint32 value = QHostAddress(text).toIPv4Address(&isIpv4);
    return isIpv4 ? std::optional<quint32>(value) : std::nullopt;
}

bool isDisplayRole(int role) {
    return role == Qt::DisplayRole || role == Qt::EditRole;
}

} // namespace

TextTableWidgetItem::TextTableWidgetItem(const QString& text, int type)
    : QTableWidgetItem(text, type)
    , shown(text) {}

TextTableWidgetItem::~TextTableWidgetItem() = default;

void TextTableWidgetItem::setData(int role, const QVariant& value) {
    QTableWidgetItem::setData(role, value);
    // Read back after the base class has stored the value, so the copy matches what text()
    // returns.
    if (isDisplayRole(role))
        shown = text();
}

// The type number stands in for a dynamic_cast, so only classes derived from TextTableWidgetItem
// may use these two numbers.
const TextTableWidgetItem* TextTableWidgetItem::keeping(const QTableWidgetItem& item) {
    return item.type() == kType || item.type() == IpTableWidgetItem::kType
               ? static_cast<const TextTableWidgetItem*>(&item)
               : nullptr;
}

bool TextTableWidgetItem::operator<(const QTableWidgetItem& other) const {
    const TextTableWidgetItem* kept = keeping(other);
    return kept ? shown < kept->shown : shown < other.text();
}

IpTableWidgetItem::IpTableWidgetItem(const QString& text)
    : TextTableWidgetItem(text, kType)
    , ipv4(ipv4Value(text)) {}

IpTableWidgetItem::~IpTableWidgetItem() = default;

void IpTableWidgetItem::setData(int role, const QVariant& value) {
    TextTableWidgetItem::setData(role, value);
    if (isDisplayRole(role))
        ipv4 = ipv4Value(text());
}

bool IpTableWidgetItem::operator<(const QTableWidgetItem& other) const {
    const std::optional<quint32> theirs =
        other.type() == kType ? static_cast<const IpTableWidgetItem&>(other).ipv4 : ipv4Value(other.text());
    if (!ipv4 || !theirs)
        return TextTableWidgetItem::operator<(other);
    return *ipv4 < *theirs;
}
