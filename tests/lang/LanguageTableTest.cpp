// The compiled-in text table against the expected simplified Chinese and
// English texts (expected_texts.json, made by make_expected_texts.py), the
// consistency of the translations, and the table file parser.

#include "lang/LanguageTable.h"
#include "lang/LanguageTableParser.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <map>

namespace {

struct Expected {
    QString zh;
    QString en;
    QStringList names; // only for the entry holding the language names
};

std::map<int, Expected> loadExpected()
{
    std::map<int, Expected> out;
    QFile file(QStringLiteral(LANG_EXPECTED_TEXTS));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QJsonArray rows = QJsonDocument::fromJson(file.readAll()).object().value("entries").toArray();
    for (const QJsonValue& v : rows) {
        const QJsonObject o = v.toObject();
        Expected e;
        e.zh = o.value("zh").toString();
        e.en = o.value("en").toString();
        for (const QJsonValue& n : o.value("names").toArray())
            e.names << n.toString();
        out[o.value("entry").toInt()] = e;
    }
    return out;
}

// Placeholders as QString::arg sees them, sorted.
QStringList placeholders(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("%[0-9]{1,2}"));
    QStringList out;
    auto it = re.globalMatch(text);
    while (it.hasNext())
        out << it.next().captured();
    out.sort();
    return out;
}

// The line feeds and carriage returns of a text, in order.
QString breaks(const QString& text)
{
    QString out;
    for (const QChar c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            out.append(c);
    return out;
}

QString show(const QString& s)
{
    QString out = s;
    out.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return out;
}

class LanguageTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QString error;
        filled_ = FillLanguageTable(&error);
        fillError_ = error;
        expected_ = loadExpected();
    }
    void SetUp() override
    {
        ASSERT_TRUE(filled_) << fillError_.toStdString();
        ASSERT_FALSE(expected_.empty()) << "fixture " LANG_EXPECTED_TEXTS " missing or unreadable";
        gLan = 0;
    }
    void TearDown() override { gLan = 0; }

    static bool filled_;
    static QString fillError_;
    static std::map<int, Expected> expected_;
};

constexpr int kFirstAddedEntry = 1000;

bool LanguageTableTest::filled_ = false;
QString LanguageTableTest::fillError_;
std::map<int, Expected> LanguageTableTest::expected_;

TEST_F(LanguageTableTest, ChineseAndEnglishMatchTheTableAndUnlistedEntriesStayEmpty)
{
    int listed = 0;
    for (int e = 0; e < kLanEntries; ++e) {
        const auto it = expected_.find(e);
        if (it == expected_.end()) {
            if (e >= kFirstAddedEntry)
                continue; // the program's own additions, checked below
            for (int l = 0; l < kLanCount; ++l)
                EXPECT_TRUE(gaLanStr[e][l].isEmpty()) << "entry " << e << " slot " << l << " should be empty";
            continue;
        }
        ++listed;
        EXPECT_EQ(gaLanStr[e][0], it->second.zh) << "entry " << e;
        EXPECT_EQ(gaLanStr[e][1], it->second.en) << "entry " << e;
    }
    EXPECT_EQ(listed, int(expected_.size()));
    // Spot checks of what the fixture must have kept: quotes inside a text,
    // blanks around it, both kinds of line break, the two corrected English
    // texts, an empty English text.
    EXPECT_TRUE(gaLanStr[68][0].contains(QLatin1Char('"')));
    EXPECT_TRUE(gaLanStr[16][0].startsWith(QLatin1Char(' ')) && gaLanStr[16][0].endsWith(QLatin1Char(' ')));
    EXPECT_EQ(breaks(gaLanStr[1][1]), QStringLiteral("\r\n\r\n"));
    EXPECT_EQ(placeholders(gaLanStr[286][1]), QStringList{QStringLiteral("%1")});
    EXPECT_FALSE(gaLanStr[527][1].contains(QChar(0x5E74)));
    EXPECT_TRUE(gaLanStr[549][1].isEmpty());
    EXPECT_FALSE(gaLanStr[549][0].isEmpty());
}

// Texts the program added to the table start at this entry; they are not in
// the fixture, and each must read in all four languages with the same
// placeholders.
TEST_F(LanguageTableTest, AddedEntriesHaveAllFourLanguagesWithTheSamePlaceholders)
{
    for (int e = kFirstAddedEntry; e < kLanEntries; ++e) {
        const QString& zh = gaLanStr[e][0];
        if (zh.isEmpty()) {
            for (int l = 1; l < kLanCount; ++l)
                EXPECT_TRUE(gaLanStr[e][l].isEmpty()) << "entry " << e << " has no Chinese text but slot " << l;
            continue;
        }
        for (int l = 1; l < kLanCount; ++l) {
            EXPECT_FALSE(gaLanStr[e][l].trimmed().isEmpty()) << "entry " << e << " slot " << l << " has no text";
            EXPECT_EQ(placeholders(gaLanStr[e][l]), placeholders(zh)) << "entry " << e << " slot " << l;
        }
    }
}

TEST_F(LanguageTableTest, TranslationsKeepPlaceholdersAndLineBreaks)
{
    for (const auto& [e, exp] : expected_) {
        if (!exp.names.isEmpty())
            continue; // the language names are checked on their own
        const QString& zh = gaLanStr[e][0];
        ASSERT_FALSE(zh.isEmpty()) << "entry " << e;
        for (int l : {2, 3}) {
            const QString& t = gaLanStr[e][l];
            EXPECT_FALSE(t.trimmed().isEmpty()) << "entry " << e << " slot " << l << " has no translation";
            EXPECT_EQ(placeholders(t), placeholders(zh))
                << "entry " << e << " slot " << l << ": " << show(t).toStdString();
            // Traditional Chinese runs as long as the simplified text and
            // breaks where it does; Japanese runs longer and breaks where
            // its own phrases end (the box fit checks judge it).
            if (l == 2) {
                EXPECT_EQ(show(breaks(t)), show(breaks(zh)))
                    << "entry " << e << " slot " << l << ": " << show(t).toStdString();
            }
        }
        // The English texts keep the placeholders too (their line breaks
        // are laid out for the narrower Latin text and differ).
        if (!gaLanStr[e][1].isEmpty()) {
            EXPECT_EQ(placeholders(gaLanStr[e][1]), placeholders(zh)) << "entry " << e;
        }
    }
}

TEST_F(LanguageTableTest, LanguageNamesAndCurrentLanguage)
{
    const QStringList names = expected_.at(317).names;
    ASSERT_EQ(names.size(), kLanCount);
    for (int l = 0; l < kLanCount; ++l) {
        EXPECT_EQ(gaLanStr[317][l], names.at(l));
        gLan = l;
        EXPECT_EQ(LanText(317), names.at(l)) << "language " << l;
    }
    gLan = 1;
    EXPECT_TRUE(LanText(549).isEmpty());
    EXPECT_EQ(LanText(150), gaLanStr[150][1]);
    for (int e : {-1, 153, 700, kLanEntries - 1, kLanEntries})
        EXPECT_TRUE(LanText(e).isEmpty()) << "entry " << e;
    EXPECT_TRUE(LanText(150, 4).isEmpty());
    EXPECT_TRUE(LanText(150, -1).isEmpty());
}

TEST_F(LanguageTableTest, RefillingGivesTheSameTable)
{
    const QString before = gaLanStr[1][3];
    gaLanStr[1][3] = QStringLiteral("changed");
    gaLanStr[900][0] = QStringLiteral("stray");
    QString error;
    ASSERT_TRUE(FillLanguageTable(&error)) << error.toStdString();
    EXPECT_EQ(gaLanStr[1][3], before);
    EXPECT_TRUE(gaLanStr[900][0].isEmpty());
}

// ---- parser ----

TEST(LanguageTableParser, DecodesFieldsAsWritten)
{
    const QByteArray data = "\xEF\xBB\xBF# comment line\n"
                            "\n"
                            "7\t a\\nb \t\"q\"\\r\\n\tx\\ty\\\\z\t\n"
                            "2047\t\xE6\xA8\xA1\t\t\t\r\n"
                            "0\t#\t\\\\n\t\t";
    QVector<LanguageRow> rows;
    QString error;
    ASSERT_TRUE(ParseLanguageTable(data, &rows, &error)) << error.toStdString();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].entry, 7);
    EXPECT_EQ(rows[0].text[0], QStringLiteral(" a\nb "));
    EXPECT_EQ(rows[0].text[1], QStringLiteral("\"q\"\r\n"));
    EXPECT_EQ(rows[0].text[2], QStringLiteral("x\ty\\z"));
    EXPECT_EQ(rows[0].text[3], QString());
    EXPECT_EQ(rows[1].entry, 2047);
    EXPECT_EQ(rows[1].text[0], QString(QChar(0x6A21)));
    EXPECT_TRUE(rows[1].text[3].isEmpty()); // the CR of a CR LF line end is no text
    EXPECT_EQ(rows[2].text[0], QStringLiteral("#"));
    EXPECT_EQ(rows[2].text[1], QStringLiteral("\\n")); // escaped backslash, then a plain n
}

TEST(LanguageTableParser, RejectsMalformedTablesNamingTheLine)
{
    struct Case {
        const char* name;
        QByteArray data;
        const char* expect; // part of the message
    };
    const QByteArray good = "1\ta\tb\tc\td\n";
    const Case cases[] = {
        {"repeated entry", good + "# x\n1\te\tf\tg\th\n", "line 3: entry 1 repeated (first on line 1)"},
        {"entry too large", good + "2048\ta\tb\tc\td\n", "line 2: entry number 2048 out of range"},
        {"huge entry", "99999999999\ta\tb\tc\td\n", "line 1: entry number 99999999999 out of range"},
        {"negative entry", "-1\ta\tb\tc\td\n", "line 1: entry number -1 out of range"},
        {"not a number", "1a\ta\tb\tc\td\n", "line 1: entry number \"1a\" is not a number"},
        {"empty number", "\ta\tb\tc\td\n", "is not a number"},
        {"too few fields", good + "2\ta\tb\tc\n", "line 2: 4 fields"},
        {"too many fields", "2\ta\tb\tc\td\te\n", "line 1: 6 fields"},
        {"unknown escape", "2\ta\\x\tb\tc\td\n", "line 1: entry 2, text 1: unknown escape"},
        {"trailing backslash", "2\ta\tb\tc\td\\\n", "line 1: entry 2, text 4: backslash at the end"},
        {"bad UTF-8", good + "3\t\xE6\xA8\tb\tc\td\n", "line 2: not valid UTF-8"},
    };
    for (const Case& c : cases) {
        QVector<LanguageRow> rows;
        rows.append(LanguageRow{});
        QString error;
        EXPECT_FALSE(ParseLanguageTable(c.data, &rows, &error)) << c.name;
        EXPECT_TRUE(error.contains(QLatin1String(c.expect))) << c.name << ": " << error.toStdString();
        EXPECT_EQ(rows.size(), 1) << c.name << ": rows must be left alone on error";
    }
}

} // namespace
