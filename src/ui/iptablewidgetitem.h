#pragma once

#include <QTableWidgetItem>

// A table item that sorts dotted IPv4 addresses by their numeric value and anything else as plain text.
class IpTableWidgetItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    ~IpTableWidgetItem() override;

    bool operator<(const QTableWidgetItem& other) const override;
};
