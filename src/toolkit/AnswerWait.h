#pragma once
// Work that must not ask while a box waits for the operator.
//
// A box run with exec() (WarnBox, ChooseBox, the login box) waits for the
// operator in an event loop of its own, and everything the GUI thread does
// goes on inside it: the machine cycle's passes on the board's input edges,
// timers, the board's, disks' and writers' reports, calls of the HTTP and
// Modbus services. Such an event must never ask the box that waits (Qt
// refuses a second exec() of a dialog at once, and a caller would take the
// refusal as the operator's No), nor change what the operator is answering
// (the question, or the edits the question decides).
//
// The rule: an event that may ask the operator, or change what an open box
// decides, hands that work to afterAnswers(). With no box waiting it runs
// at once, as before. While one waits it runs after the answer: once no
// box waits any more and the code that asked has gone on with the answer
// (at the next turn of the event loop with no box open), in the order
// handed over. Work handed over under a name that already waits is not
// added again (a door closing twice during one question re-detects once).
// Work whose context object is gone is dropped.
//
// GUI thread only (every call; the boxes live there).

#include <QObject>

#include <functional>

namespace toolkit {

// Marks a box waiting for the operator for the scope's time: the boxes'
// exec() holds one.
class AnswerWait {
public:
    AnswerWait();
    ~AnswerWait();
    AnswerWait(const AnswerWait&) = delete;
    AnswerWait& operator=(const AnswerWait&) = delete;
};

// True while a box waits for the operator's answer.
bool answerAwaited();

// Runs `work` now when no box waits, else after the answer (above). `name`
// (a literal, or nullptr for none) keeps one work of that name waiting.
// Returns true when it ran now.
bool afterAnswers(QObject* context, std::function<void()> work, const char* name = nullptr);

// Work waiting for an answer (log lines, tests).
int workAfterAnswers();

} // namespace toolkit
