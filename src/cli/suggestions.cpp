/*
 * Finds the known words a mistyped one is nearest to and phrases them as a question. closeMatches
 * compares words without leading dashes and case, keeps the candidates whose edit distance is
 * within a limit set by the typed word's length, and tries prefixes only when that finds nothing.
 * The candidates come back in their own spelling, and didYouMean puts them in quotes.
 */
#include "cli/suggestions.h"

#include <algorithm>
#include <vector>

namespace {

// More than this many suggestions are no help.
constexpr qsizetype kMostMatches = 3;

// Insertions, deletions, substitutions and swaps of neighbours needed to turn a into b.
int editDistance(const QString& a, const QString& b) {
    // The extra row and column stand for an empty prefix: at(i, j) is the distance between the
    // first i characters of a and the first j of b.
    const qsizetype rows = a.size() + 1;
    const qsizetype columns = b.size() + 1;
    std::vector<int> d(static_cast<size_t>(rows * columns));
    const auto at = [&d, columns](qsizetype i, qsizetype j) -> int& { return d[static_cast<size_t>(i * columns + j)]; };
    for (qsizetype i = 0; i < rows; ++i)
        at(i, 0) = int(i);
    for (qsizetype j = 0; j < columns; ++j)
        at(0, j) = int(j);
    for (qsizetype i = 1; i < rows; ++i) {
        for (qsizetype j = 1; j < columns; ++j) {
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            int best = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            // A swap costs one edit, not two substitutions: "fromat" to "format" gives 1, reached
            // from at(1, 1) at i = j = 3.
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1))
                best = std::min(best, at(i - 2, j - 2) + 1);
            at(i, j) = best;
        }
    }
    return at(rows - 1, columns - 1);
}

// How many edits still look like a slip of the fingers rather than another word.
int editsAllowed(qsizetype length) {
    if (length < 3)
        return 0;
    return length <= 5 ? 1 : 2;
}

// Without its leading dashes: "--fromat" and "fromat" are the same slip.
QString bare(const QString& word) {
    qsizetype dashes = 0;
    while (dashes < word.size() && word.at(dashes) == QLatin1Char('-'))
        ++dashes;
    return word.mid(dashes).toLower();
}

} // namespace

QStringList closeMatches(const QString& typed, const QStringList& candidates) {
    const QString wanted = bare(typed);
    if (wanted.isEmpty())
        return {};
    std::vector<std::pair<int, QString>> close;
    for (const QString& candidate : candidates) {
        const QString name = bare(candidate);
        // A single letter is close to every other single letter.
        if (name.size() < 2 || candidate == typed)
            continue;
        const int distance = editDistance(wanted, name);
        if (distance <= editsAllowed(wanted.size()))
            close.emplace_back(distance, candidate);
    }
    // "ver" is four insertions from "version" but is allowed one edit, so only this pass finds it.
    // All get distance 0 and keep the list's order.
    if (close.empty() && wanted.size() >= 2) {
        for (const QString& candidate : candidates) {
            if (candidate != typed && bare(candidate).startsWith(wanted))
                close.emplace_back(0, candidate);
        }
    }
    std::stable_sort(close.begin(), close.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList matches;
    for (const auto& [distance, candidate] : close) {
        // After the sort the first larger distance ends the list, so a match one edit away hides
        // those two away.
        if (distance > close.front().first || matches.size() == kMostMatches)
            break;
        if (!matches.contains(candidate))
            matches.append(candidate);
    }
    return matches;
}

QString didYouMean(const QString& typed, const QStringList& candidates, QChar quote) {
    QStringList matches = closeMatches(typed, candidates);
    if (matches.isEmpty())
        return {};
    for (QString& match : matches)
        match = quote + match + quote;
    const QString last = matches.takeLast();
    const QString listed =
        matches.isEmpty() ? last : matches.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
    return QStringLiteral("Did you mean %1?").arg(listed);
}
