#pragma once

#include "cli/command.h"

#include <QDateTime>

#include <optional>

// kelvora-cli journal: the journal of configuration changes and firmware updates, filtered, for people or programs.
class JournalCommand : public Command {
public:
    JournalCommand();

    QString name() const override { return QStringLiteral("journal"); }
    QString summary() const override;
    QString synopsis() const override;
    QString description() const override;

    // "2024-03-05" (local midnight), "2024-03-05T14:07[:00]" (local time), the same with "Z" or "+01:00", or a time
    // ago: "30m", "12h", "7d". nullopt for any other text.
    static std::optional<QDateTime> readSince(const QString& text, const QDateTime& now = QDateTime::currentDateTime());

protected:
    int run(const QCommandLineParser& parser) override;

private:
    QCommandLineOption m_since;
    QCommandLineOption m_mac;
    QCommandLineOption m_format;
};
