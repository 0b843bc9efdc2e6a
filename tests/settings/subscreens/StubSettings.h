#pragma once
// A stand-in settings window: the slots the sub-screens call by name,
// recorded.

#include <QString>
#include <QStringList>
#include <QWidget>

namespace subscreenstest {

// The settings window's slots the IO screens call by name, recorded.
class StubSettings : public QWidget {
    Q_OBJECT
public:
    QStringList titles;
    int pageChanges = 0;
    int shutDowns = 0;
public slots:
    void ResetReCheck1Text(const QString& text) { titles << text; }
    void DoChangePage() { ++pageChanges; }
    void SlotShutDown() { ++shutDowns; }
};

} // namespace subscreenstest
