#pragma once
// Test fixture: every test case runs in its own temporary installation
// folder, which becomes the working directory for the duration of the case.

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace moldtest {

class TempInstallTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Absolute path of a file inside the temporary installation folder.
    QString path(const QString& relative) const;
    // Writes a text file (folders made as needed).
    void writeFile(const QString& relative, const QByteArray& content) const;
    QByteArray readFile(const QString& relative) const;
    // Copies the staged installation folder of the build (factory files,
    // images, plug-ins) into the temporary folder.
    void copyStage() const;

    std::unique_ptr<QTemporaryDir> tempDir_;
    QString previousDir_;
};

// The source tree and the staged installation folder, from the environment
// CTest sets.
QString sourceDir();
QString stageDir();
bool copyTree(const QString& from, const QString& to);

} // namespace moldtest
