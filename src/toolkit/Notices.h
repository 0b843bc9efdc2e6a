#pragma once
// Notices: what the program tells the operator without waiting for an
// answer (the board stopped answering, a stick was pulled out, an export has
// begun). Every notice is shown through Notices::show; a message that waits
// for its Confirm runs a WarnBox with exec(), a question a ChooseBox.
//
// The rules:
// 1. Each notice has a WarnBox of its own (the message box's look and its
//    centred place), shown above the boxes shown before it. It stays until
//    the operator confirms it or its owner withdraws it: no later notice,
//    message or question changes its text. Notices that come together stand
//    on each other, the newest on top, and are confirmed from the top down.
// 2. A notice that comes while another box waits for the operator in exec()
//    (a question, the login box, a message) shows at once, above that box,
//    and takes its Confirm first (WarnBox::setVisible). The waiting box
//    keeps its text and takes its own answer afterwards.
// 3. A notice with the owner and the text of one still shown adds nothing:
//    a warning told again on every pass of the poller stays one box. Once
//    confirmed, the same notice shows again when it is told again.
// 4. An owner withdraws its own notices with withdraw(owner) when what they
//    tell is over (the board answers again, the cameras are back, a cycle
//    started): only the notices shown under that owner's name, never
//    another's. A notice shown without an owner ends only by its Confirm.
//    Owners are names given as literals (as toolkit::afterAnswers' names)
//    and compared by their text.
//
// A notice's box is made when it is shown and deleted when it ends; the
// shown, confirmed and withdrawn notices are logged, one line each, their
// text as an operation record has it.
//
// GUI thread only (the boxes live there).

#include <QString>
#include <QStringList>

class QWidget;
class WarnBox;

namespace toolkit {

class Notices {
public:
    // Shows `text` as a notice of `owner` (nullptr: none), returning at once.
    static void show(const QString& text, const char* owner = nullptr);
    // Ends every notice of `owner` still shown (none: nothing happens).
    static void withdraw(const char* owner);

    // Whether a notice of `owner` is shown.
    static bool shown(const char* owner);
    // The texts of the notices shown, from the bottom to the top.
    static QStringList texts();
    // The box of the newest notice shown, or null.
    static WarnBox* top();

    // The window the boxes made from now on belong to (the main window, once
    // it adopts the shared boxes); null: boxes of their own.
    static void setParent(QWidget* parent);
    // Ends every notice without a Confirm (the main window's end, tests).
    static void withdrawAll();
};

} // namespace toolkit
