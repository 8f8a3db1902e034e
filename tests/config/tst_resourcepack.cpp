// The walk that every resource pack from outside passes before it is
// registered: sound packs built by rcc pass and list, damaged ones (a tree
// pointing outside the file, names or data past its end, a folder holding
// its own ancestor) fail, and a damaged pack stored in the application data
// folder is left unregistered at start while the built-in tree serves.
#include "testhome.h"

#include "config/configpaths.h"
#include "config/resourcepack.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QResource>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

QByteArray fixture(const char *name)
{
    QFile file(qEnvironmentVariable("BRINDLOW_SOURCE_DIR") + "/tests/config/data/" + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A pack built by rcc from `files` (path -> content) under "/res".
QByteArray buildPack(const QMap<QString, QByteArray> &files, const QStringList &options = {})
{
    QTemporaryDir dir;
    QByteArray qrc = "<RCC><qresource prefix=\"/res\">";
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QDir().mkpath(QFileInfo(dir.filePath(it.key())).path());
        QFile file(dir.filePath(it.key()));
        file.open(QIODevice::WriteOnly);
        file.write(it.value());
        qrc += "<file>" + it.key().toUtf8() + "</file>";
    }
    qrc += "</qresource></RCC>";
    QFile qrcFile(dir.filePath(QStringLiteral("p.qrc")));
    qrcFile.open(QIODevice::WriteOnly);
    qrcFile.write(qrc);
    qrcFile.close();
    const QString out = dir.filePath(QStringLiteral("p.rcc"));
    QProcess::execute(QStringLiteral(BRINDLOW_RCC), QStringList{QStringLiteral("-binary")} + options +
                                                        QStringList{qrcFile.fileName(), "-o", out});
    QFile rcc(out);
    return rcc.open(QIODevice::ReadOnly) ? rcc.readAll() : QByteArray();
}

QByteArray nestedPack()
{
    return buildPack({{"config_download/7.01/info.xml", "<ConfigParams/>"},
                      {"config_download/7.01/params.xml", QByteArray(3000, 'p')},
                      {"config_download/6.05/info.xml", "<ConfigParams/>"},
                      {"readme.txt", "a pack"}});
}

quint32 u32(const QByteArray &pack, qsizetype at)
{
    return qFromBigEndian<quint32>(pack.constData() + at);
}

QByteArray withU32(QByteArray pack, qsizetype at, quint32 value)
{
    qToBigEndian(value, pack.data() + at);
    return pack;
}

constexpr int nodeBytes = 22;

// Offset of a field of tree node `index`: 0 name, 6 child count or locale,
// 10 first child or data offset.
qsizetype nodeField(const QByteArray &pack, int index, int field)
{
    return qsizetype(u32(pack, 8)) + index * nodeBytes + field;
}

// Every file under `root`, read whole: what the application's listings do.
int listAll(const QString &root)
{
    int files = 0;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (it.fileInfo().isFile() && file.open(QIODevice::ReadOnly)) {
            file.readAll();
            ++files;
        }
    }
    return files;
}

} // namespace

class TestResourcePack : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;

private Q_SLOTS:
    // The damaged pack is where a start finds the stored one, before the
    // first lookup of a configuration.
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_resourcepack"));
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir().mkpath(folder));
        QFile stored(folder + "/res_config.rcc");
        QVERIFY(stored.open(QIODevice::WriteOnly));
        QVERIFY(stored.write(fixture("pack_child_outside.rcc")) > 0);
    }

    void soundPacksPass_data()
    {
        QTest::addColumn<QByteArray>("pack");
        QTest::addColumn<int>("files");
        QTest::newRow("one file") << buildPack({{"info.xml", "<ConfigParams/>"}}) << 1;
        QTest::newRow("nested folders") << nestedPack() << 4;
        QTest::newRow("compressed") << buildPack({{"big.txt", QByteArray(20000, 'z')}}, {"-threshold", "0"})
                                    << 1;
        QTest::newRow("zlib") << buildPack({{"big.txt", QByteArray(20000, 'z')}},
                                           {"-compress-algo", "zlib", "-threshold", "0"})
                              << 1;
        QTest::newRow("format 1") << buildPack({{"a/b.txt", "b"}}, {"--format-version", "1"}) << 1;
    }
    void soundPacksPass()
    {
        QFETCH(QByteArray, pack);
        QFETCH(int, files);
        QString why;
        QVERIFY2(ResourcePack::check(pack, &why), qPrintable(why));
        const auto *data = reinterpret_cast<const uchar *>(pack.constData());
        QVERIFY(QResource::registerResource(data, QStringLiteral("/sound")));
        const int listed = listAll(QStringLiteral(":/sound/res"));
        QVERIFY(QResource::unregisterResource(data, QStringLiteral("/sound")));
        QCOMPARE(listed, files);
    }

    void damagedPacksFail_data()
    {
        QTest::addColumn<QByteArray>("pack");
        const QByteArray good = nestedPack();
        const qsizetype size = good.size();
        // Node 0 is the root, 1 "res", 2 its first child.
        QTest::newRow("child offset ff ff ff (fixture)") << fixture("pack_child_outside.rcc");
        QTest::newRow("endless listing (fuzzer)") << fixture("pack_endless_listing.rcc");
        QTest::newRow("not a pack") << QByteArray("<html>Not found</html>");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("header cut off") << good.left(22);
        QTest::newRow("unknown version") << withU32(good, 4, 9);
        QTest::newRow("tree past the end") << withU32(good, 8, quint32(size));
        QTest::newRow("names past the end") << withU32(good, 16, quint32(size + 100));
        QTest::newRow("root's children past the tree") << withU32(good, nodeField(good, 0, 10), 1000);
        QTest::newRow("too many children") << withU32(good, nodeField(good, 1, 6), 0xffffffffu);
        QTest::newRow("folder holds the root") << withU32(good, nodeField(good, 1, 10), 0);
        QTest::newRow("name outside") << withU32(good, nodeField(good, 2, 0), 0x00ffffffu);
        // Names that resolve to another node: found by the fuzzer, they
        // made a recursive listing endless.
        const qsizetype firstName = u32(good, 16) + u32(good, nodeField(good, 1, 0));
        QByteArray emptyName = good;
        emptyName[firstName] = 0;
        emptyName[firstName + 1] = 0;
        QTest::newRow("empty name") << emptyName;
        QByteArray slash = good;
        slash[firstName + 6] = 0;
        slash[firstName + 7] = '/';
        QTest::newRow("name holding /") << slash;
        // The last node is a file: its data offset and the length there.
        const int last = int((size - u32(good, 8)) / nodeBytes) - 1;
        QTest::newRow("data offset outside") << withU32(good, nodeField(good, last, 10), 0x7fffffffu);
        const qsizetype lastData = u32(good, 12) + u32(good, nodeField(good, last, 10));
        QTest::newRow("data length past the end") << withU32(good, lastData, quint32(size));
        // Reading a zlib file allocates the size it claims.
        const QByteArray zlib =
            buildPack({{"big.txt", QByteArray(20000, 'z')}}, {"-compress-algo", "zlib", "-threshold", "0"});
        const int zlibLast = int((zlib.size() - u32(zlib, 8)) / nodeBytes) - 1;
        const qsizetype zlibData = u32(zlib, 12) + u32(zlib, nodeField(zlib, zlibLast, 10));
        QTest::newRow("zlib file claims 4 GiB") << withU32(zlib, zlibData + 4, 0xffffffffu);
        // A zstd frame says its size in its header: 8 bytes of it here.
        QByteArray zstd =
            buildPack({{"big.txt", QByteArray(20000, 'z')}}, {"-compress-algo", "zstd", "-threshold", "0"});
        const qsizetype frame = zstd.indexOf(QByteArray::fromHex("28b52ffd"));
        if (frame > 0) {
            zstd[frame + 4] = char(0xE0);
            zstd.replace(frame + 5, 8, QByteArray(8, char(0x7f)));
            QTest::newRow("zstd file claims 9 EB") << zstd;
        }
    }
    void damagedPacksFail()
    {
        QFETCH(QByteArray, pack);
        QString why;
        QVERIFY(!ResourcePack::check(pack, &why));
        QVERIFY(!why.isEmpty());
    }

    // What the walk lets through never crashes a listing, however the pack
    // was cut off.
    void everyCutOffIsRejectedOrListsSafely()
    {
        const QByteArray good = nestedPack();
        int passed = 0;
        for (qsizetype length = 0; length < good.size(); ++length) {
            const QByteArray cut = good.left(length);
            if (!ResourcePack::check(cut))
                continue;
            ++passed;
            const auto *data = reinterpret_cast<const uchar *>(cut.constData());
            if (QResource::registerResource(data, QStringLiteral("/cut"))) {
                listAll(QStringLiteral(":/cut"));
                QResource::unregisterResource(data, QStringLiteral("/cut"));
            }
        }
        // The tree comes last in the file: no cut-off keeps it whole.
        QCOMPARE(passed, 0);
    }

    // A damaged stored pack is ignored: the built-in tree serves, nothing
    // crashes listing the configuration folders.
    void storedDamagedPackIsNotRegistered()
    {
        const QString stored =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/res_config.rcc";
        QVERIFY(!ConfigPaths::configSupportedFws().isEmpty());
        QVERIFY(!QFileInfo::exists(QStringLiteral("://res/config_download")));
        QVERIFY(
            ConfigPaths::configPath(QStringLiteral("info.xml")).startsWith(QStringLiteral("://res/config/")));
        QVERIFY(QFile::exists(stored));
        QVERIFY(!ResourcePack::registerChecked(stored));
    }
};

QTEST_GUILESS_MAIN(TestResourcePack)
#include "tst_resourcepack.moc"
