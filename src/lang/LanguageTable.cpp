#include "lang/LanguageTable.h"

#include "lang/LanguageTableParser.h"

#include <QFile>

QString gaLanStr[kLanEntries][kLanCount];
int gLan = 0;

static const char kTablePath[] = ":/lang/texts.tsv";

// The table lives in this static library; naming its initialiser keeps the
// linker from dropping it. (Must stay outside any namespace.)
static void initResource()
{
    Q_INIT_RESOURCE(lang);
}

bool FillLanguageTable(QString* error)
{
    initResource();
    QFile file(QString::fromLatin1(kTablePath));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("text table %1 missing from the program").arg(QString::fromLatin1(kTablePath));
        return false;
    }
    QVector<LanguageRow> rows;
    if (!ParseLanguageTable(file.readAll(), &rows, error))
        return false;

    // The whole table is parsed before anything is written, so a faulty
    // table leaves every text as it was.
    for (auto& entry : gaLanStr)
        for (auto& text : entry)
            text.clear();
    for (const LanguageRow& row : rows)
        for (int l = 0; l < kLanCount; ++l)
            gaLanStr[row.entry][l] = row.text[l];
    if (error)
        error->clear();
    return true;
}

QString LanText(int entry, int language)
{
    if (entry < 0 || entry >= kLanEntries || language < 0 || language >= kLanCount)
        return QString();
    return gaLanStr[entry][language];
}

QString LanText(int entry) { return LanText(entry, gLan); }
