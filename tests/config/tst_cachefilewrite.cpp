// Cache files put in place without waiting for the disk
// (ConfigUtility::replaceFileUnsynced): the new file is renamed over the old
// one, whole once the call returns, and nothing is left beside it.
#include "config/configutility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestCacheFileWrite : public QObject
{
    Q_OBJECT

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }

private Q_SLOTS:
    void replacesWholeAndLeavesNothingBeside_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new file") << false;
        QTest::newRow("over a longer file") << true;
    }
    void replacesWholeAndLeavesNothingBeside()
    {
        QFETCH(bool, existing);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mcconf.xml"));
        if (existing) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            QVERIFY(old.write(QByteArray(10000, 'o')) == 10000);
        }
        for (const QByteArray &data : {QByteArray("<a>first</a>"), QByteArray("<a>second, longer</a>")}) {
            QVERIFY(ConfigUtility::replaceFileUnsynced(path, data));
            QCOMPARE(readAll(path), data);
            QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("mcconf.xml")});
        }
    }

    // What cannot be written leaves what is there, and nothing beside it.
    void refusedWritesLeaveThingsAsTheyWere()
    {
        QTemporaryDir dir;
        QVERIFY(!ConfigUtility::replaceFileUnsynced(dir.filePath(QStringLiteral("missing/mcconf.xml")), "x"));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));

        // A folder with something in it where the file would go.
        const QString path = dir.filePath(QStringLiteral("appconf.xml"));
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        QVERIFY(!ConfigUtility::replaceFileUnsynced(path, "x"));
        QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("appconf.xml")});
    }
};

QTEST_GUILESS_MAIN(TestCacheFileWrite)
#include "tst_cachefilewrite.moc"
