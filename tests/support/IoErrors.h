#pragma once
// The I/O error interposer (tools/io-errors, preloaded by a test's CTest
// set-up) reads the folder whose files it may fail and its control file
// from the environment at every call. A test points it at both once, before
// any thread runs (from a static initializer), and then says what fails
// from now on by replacing the control file in one step.

#include <QByteArray>
#include <QString>

namespace moldtest {

class IoErrors {
public:
    // Points the interposer at `dir` and the control file `control` (its
    // folder is made when it is missing). Returns true, for a static
    // initializer.
    static bool steer(const QString& dir, const QString& control);
    // Whether the test runs with the interposer preloaded.
    static bool interposed();
    // What the interposer fails from now on (its control file's words, e.g.
    // "sync", "write:camera2/"; empty: nothing), replaced in one step.
    static void fail(const QByteArray& words);
};

} // namespace moldtest
