#pragma once

#include <QString>

#include <optional>

// What a failure line of an update means and what to do about it, in the words of the manual's troubleshooting
// table, so that a failed update names its next step wherever it is shown.
namespace firmware {

struct FailureAdvice {
    QString cause;
    QString action;
};

// The advice for a line that ends a failed update (or refuses one), surrounding white space ignored; nullopt for a
// line that is none.
std::optional<FailureAdvice> failureAdvice(const QString& line);

} // namespace firmware
