/*
 * A scratch program folder for the template tests. `ProgramDir` owns a `ScratchDir` and keeps its
 * path with a trailing '/', so every helper builds paths by plain concatenation. Reads give empty
 * bytes for a file that cannot be opened, and `text` decodes them as GBK. `write` encodes as GBK
 * and fails the test on text GBK cannot hold; `writeBytes` creates the parent folders, then
 * truncates. Fixtures are taken from the templates fixture folder.
 */
#pragma once

#include "platform/Gbk.h"
#include "support/ScratchDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace hj::test {

// A scratch program folder with the helpers the template tests share.
class ProgramDir {
public:
    // `m_dir` is declared before `m_path`, so it is built first and its path is ready for this
    // initializer.
    ProgramDir() : m_path(QString::fromStdString(m_dir.path().string()) + u'/') {}

    const QString& path() const { return m_path; }
    QString file(const QString& relative) const { return m_path + relative; }
    // No extension is added; callers pass the full file name.
    QString templateFile(const QString& name) const { return m_path + QStringLiteral("票据模版/") + name; }

    QByteArray bytes(const QString& relative) const {
        QFile f(file(relative));
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        return f.readAll();
    }
    QString text(const QString& relative) const { return hj::platform::Gbk::decode(bytes(relative)); }
    bool exists(const QString& relative) const { return QFile::exists(file(relative)); }

    void write(const QString& relative, const QString& text) const {
        QByteArray b;
        // ASSERT inside a void helper returns from this helper only, so nothing is written and the
        // test goes on.
        ASSERT_TRUE(hj::platform::Gbk::encode(text, b));
        writeBytes(relative, b);
    }
    void writeBytes(const QString& relative, const QByteArray& b) const {
        const QString p = file(relative);
        // Dropping the last '/'-separated part leaves the parent folder, which is created before
        // the file is opened.
        QDir().mkpath(p.section(u'/', 0, -2));
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b);
    }
    void copyFixture(const char* fixture, const QString& relative) const {
        QFile f(QString::fromStdString((fixtureDir("templates") / fixture).string()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << fixture;
        writeBytes(relative, f.readAll());
    }
    static QByteArray fixture(const char* name) {
        QFile f(QString::fromStdString((fixtureDir("templates") / name).string()));
        // EXPECT records a missing fixture but still returns, so the test gets empty bytes rather
        // than stopping.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        return f.readAll();
    }

private:
    ScratchDir m_dir;
    QString m_path;
};

} // namespace hj::test
