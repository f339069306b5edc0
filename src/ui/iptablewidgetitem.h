#pragma once

#include <QTableWidgetItem>

#include <optional>

// A table item that keeps a copy of its display text, so that a sort compares texts without asking the item's data
// for them each time: a sort of 65,536 rows compares about a million times. It sorts as a plain item with a text
// does, by the texts, case-sensitively.
class TextTableWidgetItem : public QTableWidgetItem {
public:
    static constexpr int kType = QTableWidgetItem::UserType + 1;

    explicit TextTableWidgetItem(const QString& text = {}, int type = kType);
    ~TextTableWidgetItem() override;

    void setData(int role, const QVariant& value) override;
    bool operator<(const QTableWidgetItem& other) const override;

private:
    // item as one of these, or nullptr.
    static const TextTableWidgetItem* keeping(const QTableWidgetItem& item);

    QString shown;
};

// A table item that sorts dotted IPv4 addresses by their numeric value and anything else as plain text. The value is
// read once, when the text is set.
class IpTableWidgetItem : public TextTableWidgetItem {
public:
    static constexpr int kType = QTableWidgetItem::UserType + 2;

    explicit IpTableWidgetItem(const QString& text = {});
    ~IpTableWidgetItem() override;

    void setData(int role, const QVariant& value) override;
    bool operator<(const QTableWidgetItem& other) const override;

private:
    std::optional<quint32> ipv4;
};
