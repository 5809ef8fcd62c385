// Reading a script's header is kept apart from the engine, so code that only reads headers
// (the app, which runs scripts in the helper process) does not link the JavaScript runtime.
#include "core/engine/jsengine.h"

namespace {

// The comment block (or run of line comments) that opens a script, after white space.
QStringView leadingComment(const QString &script)
{
    qsizetype start = 0;
    while (start < script.size() && (script.at(start).isSpace() || script.at(start) == QChar(0xFEFF)))
        ++start;
    const QStringView rest = QStringView(script).mid(start);
    if (rest.startsWith(u"/*")) {
        const qsizetype end = rest.indexOf(u"*/", 2);
        return end < 0 ? rest : rest.left(end);
    }
    qsizetype end = 0;
    while (rest.mid(end).startsWith(u"//")) {
        const qsizetype line = rest.indexOf(u'\n', end);
        if (line < 0)
            return rest;
        end = line + 1;
        while (end < rest.size() && rest.at(end).isSpace() && rest.at(end) != u'\n')
            ++end;
    }
    return rest.left(end);
}

// Longest value kept of one field: far past any real name, and a huge one costs no more.
constexpr qsizetype kMaxValueChars = 1024;

// The first "@tag" value: at least one blank after the tag, up to the end of its line (kept to
// its first kMaxValueChars). Each field is looked for on its own, over the whole comment.
QString headerTag(QStringView comment, QLatin1String tag)
{
    qsizetype from = 0;
    while ((from = comment.indexOf(tag, from)) >= 0) {
        qsizetype i = from + tag.size();
        from = i;
        if (i >= comment.size() || !comment.at(i).isSpace())
            continue;
        while (i < comment.size() && comment.at(i).isSpace() && comment.at(i) != u'\n' && comment.at(i) != u'\r')
            ++i;
        qsizetype end = i;
        while (end < comment.size() && comment.at(end) != u'\n' && comment.at(end) != u'\r')
            ++end;
        if (end == i)
            continue;   // nothing on the line: the tag has no value
        return comment.mid(i, qMin(end - i, kMaxValueChars)).trimmed().toString();
    }
    return QString();
}

} // namespace

JSEngine::ScriptHeader JSEngine::readScriptHeader(const QString &script)
{
    const QStringView comment = leadingComment(script);
    return {headerTag(comment, QLatin1String("@name")), headerTag(comment, QLatin1String("@description")),
            headerTag(comment, QLatin1String("@version")), headerTag(comment, QLatin1String("@author")),
            headerTag(comment, QLatin1String("@homepage"))};
}

std::pair<QString, QString> JSEngine::extractUserscriptMeta(const QString &script)
{
    const ScriptHeader header = readScriptHeader(script);
    return {header.name, header.description};
}

