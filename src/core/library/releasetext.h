#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Single-pass text helpers for release notes and release pages (outside text of any size).
namespace releasetext {

QString unwrapLinks(const QString &text);        // "[label](target)" on one line -> "label"
QString unwrapInlineCode(const QString &text);   // "`code`" on one line -> "code"
QString removeFencedBlocks(const QString &text); // "```...```" removed, content included
QString stripTags(const QString &text);          // every "<...>" removed
// The first text from open to the first close after it, both included.
std::optional<QString> firstElement(const QString &text, QStringView open, QStringView close);
// The first run of digits followed by at least minGroups groups of "." and digits.
std::optional<QString> firstDottedNumber(const QString &text, int minGroups);

} // namespace releasetext
