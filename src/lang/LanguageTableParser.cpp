#include "lang/LanguageTableParser.h"

#include <QTextCodec>

#include <vector>

namespace {

bool unescape(const QString& field, QString* out, QString* why)
{
    out->clear();
    out->reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c != QLatin1Char('\\')) {
            out->append(c);
            continue;
        }
        if (i + 1 >= field.size()) {
            *why = QStringLiteral("backslash at the end of a text");
            return false;
        }
        const QChar next = field.at(++i);
        switch (next.unicode()) {
        case 'n': out->append(QLatin1Char('\n')); break;
        case 'r': out->append(QLatin1Char('\r')); break;
        case 't': out->append(QLatin1Char('\t')); break;
        case '\\': out->append(QLatin1Char('\\')); break;
        default:
            *why = QStringLiteral("unknown escape \"\\%1\"").arg(next);
            return false;
        }
    }
    return true;
}

bool fail(QString* error, int line, const QString& why)
{
    if (error)
        *error = QStringLiteral("text table line %1: %2").arg(line).arg(why);
    return false;
}

} // namespace

bool ParseLanguageTable(const QByteArray& data, QVector<LanguageRow>* rows, QString* error)
{
    QVector<LanguageRow> parsed;
    std::vector<int> firstLine(kLanEntries, 0);

    int lineNo = 0;
    int start = 0;
    if (data.startsWith("\xEF\xBB\xBF"))
        start = 3;
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    while (start < data.size()) {
        int end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        QByteArray raw = data.mid(start, end - start);
        start = end + 1;
        ++lineNo;
        // A file saved with CR LF line ends reads the same; a carriage return
        // inside a text is always written as "\r".
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (raw.isEmpty() || raw.startsWith('#'))
            continue;

        QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
        const QString line = codec->toUnicode(raw.constData(), raw.size(), &state);
        if (state.invalidChars > 0 || state.remainingChars > 0)
            return fail(error, lineNo, QStringLiteral("not valid UTF-8"));

        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 1 + kLanCount)
            return fail(error, lineNo,
                        QStringLiteral("%1 fields, expected an entry number and %2 texts")
                            .arg(fields.size())
                            .arg(kLanCount));

        const QString& number = fields.at(0);
        const bool negative = number.startsWith(QLatin1Char('-'));
        bool ok = number.size() > (negative ? 1 : 0);
        for (int i = negative ? 1 : 0; i < number.size(); ++i)
            ok = ok && number.at(i) >= QLatin1Char('0') && number.at(i) <= QLatin1Char('9');
        if (!ok)
            return fail(error, lineNo, QStringLiteral("entry number \"%1\" is not a number").arg(number));
        const int entry = !negative && number.size() <= 9 ? number.toInt() : -1;
        if (entry < 0 || entry >= kLanEntries)
            return fail(error, lineNo,
                        QStringLiteral("entry number %1 out of range 0..%2").arg(number).arg(kLanEntries - 1));
        if (firstLine[entry] != 0)
            return fail(error, lineNo,
                        QStringLiteral("entry %1 repeated (first on line %2)").arg(entry).arg(firstLine[entry]));
        firstLine[entry] = lineNo;

        LanguageRow row;
        row.entry = entry;
        for (int l = 0; l < kLanCount; ++l) {
            QString why;
            if (!unescape(fields.at(1 + l), &row.text[l], &why))
                return fail(error, lineNo, QStringLiteral("entry %1, text %2: %3").arg(entry).arg(l + 1).arg(why));
        }
        parsed.append(row);
    }

    if (rows)
        *rows = parsed;
    return true;
}
