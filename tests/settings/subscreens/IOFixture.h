#pragma once
// The IO assignment and IO names screens on a stand-in settings window, in a
// temporary installation folder with the factory PARAM.db in the
// multi-detection mode (live set and edit copy).

#include "TempInstall.h"

#include "StubSettings.h"

#include "settings/subscreens/IOWidget.h"


#include <memory>
#include <utility>
#include <vector>

namespace subscreenstest {

using Cell = std::pair<int, int>; // row, column
using Cells = std::vector<Cell>;

class IOScreenTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new IO screen (the language set first), shown on the stand-in.
    IOWidget* make(int language = 0);
    void setCount(int n);
    void click(int row, int column);
    // Cells of the n x n grid that are checked / not checkable.
    Cells checked() const;
    Cells disabled() const;
    std::vector<int> owners() const;
    // The edit copy committed as the live set and saved, as the sqlite3
    // tool reads PARAM.db: the first `count` values of a row.
    QString savedValues(const QString& row, int from, int count);

    std::unique_ptr<StubSettings> settings_;
    IOWidget* io_ = nullptr;
};

} // namespace subscreenstest
