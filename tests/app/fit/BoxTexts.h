#pragma once
// Every text the program shows in a message box (WarnBox) or a question box
// (ChooseBox), filled in as the program fills it, in the language in force:
// the list the fit check of the boxes walks.
//
// Entries from 1000 up that are listed nowhere here are checked as message
// boxes all the same, each placeholder filled with "12": a new box text is
// judged without being listed. A new text that is never shown in a box
// (a record, a label, a part filled into another text) goes into
// neverInABox() in BoxTexts.cpp.

#include <QList>
#include <QSet>
#include <QString>

namespace fittest {

struct BoxText {
    enum Box { Message, Question };
    QString name;       // of the case and its picture
    int entry;          // the entry whose text the box shows
    Box box;
    QString text;       // as the program fills it
    QList<int> parts;   // entries filled into it
};

// The listed boxes in the language in force.
QList<BoxText> listedBoxTexts();

// Entries from 1000 up that are never shown in a box of their own.
QSet<int> neverInABox();

// The listed cases and, for each entry from 1000 up that carries a text and
// is neither listed (as a box or a part) nor never in a box, a case filled
// with "12" for each placeholder.
QList<BoxText> allBoxTexts();

} // namespace fittest
