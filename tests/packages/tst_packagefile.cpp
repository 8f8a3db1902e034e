// Package files: every field read, unknown keys skipped, the one-byte full
// screen flag, damaged and foreign files, the path reader with its dialogs
// and file URLs, and the icon sources of both palettes.
#include "packagefixture.h"

#include "packages/formats/packagefile.h"
#include "packages/formats/ruxopackage.h"
#include "packages/transfer/codeloader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The packages are built in memory by PackageFixture and parsed by PackageFile::read(); the path
// reader test alone goes through a file on disk. A slot whose name ends in _data fills the table
// for the slot of the same name, which then runs once per row.
class TestPackageFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each row too, not just after each function. The dark mode source is static, so
    // without this the palette of one icon row would reach into the tests that follow.
    void cleanup() { RuxoPackage::setDarkModeSource({}); }

    void readsEveryField()
    {
        // The third element of an entry is its stated length. The flag states 4 but has a one-byte
        // value, so a reader that stepped over four bytes would lose its place before qmlFile.
        const QByteArray data = PackageFixture::file({
            {"name", "Lights"},
            {"colour", "skipped value"},
            {"lispData", QByteArray::fromHex("0000286129000000")},
            {"qmlIsFullscreen", "\x01", 4},
            {"qmlFile", "import QtQuick\nItem {}"},
            {"profile", "{\"a\":1}"},
            {"description", "<!DOCTYPE html>"},
            {"description_md", "# md"},
            {"pkgDescQml", "Item {}"},
            {"icon", "ICON"},
            {"iconLight", "LIGHT"},
        });
        const RuxoPackage pkg = PackageFile::read(data);
        QVERIFY(pkg.loadOk);
        QCOMPARE(pkg.name, QStringLiteral("Lights"));
        QCOMPARE(pkg.lispData, QByteArray::fromHex("0000286129000000"));
        QVERIFY(pkg.qmlIsFullscreen);
        QCOMPARE(pkg.qmlFile, QStringLiteral("import QtQuick\nItem {}"));
        QCOMPARE(pkg.profile, QStringLiteral("{\"a\":1}"));
        QCOMPARE(pkg.description, QStringLiteral("<!DOCTYPE html>"));
        QCOMPARE(pkg.description_md, QStringLiteral("# md"));
        QCOMPARE(pkg.pkgDescQml, QStringLiteral("Item {}"));
        QCOMPARE(pkg.icon, QByteArray("ICON"));
        QCOMPARE(pkg.iconLight, QByteArray("LIGHT"));
        // The package keeps the file's bytes as they came, still compressed.
        QCOMPARE(pkg.compressedData, data);
        QVERIFY(!pkg.isLibrary);
    }

    void loadOkAndFailures_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("loadOk");
        // Separate from loadOk: a file with the right tag but no more than a profile and the flag
        // does not load, yet it keeps its bytes. A name alone is enough to load.
        QTest::addColumn<bool>("compressedKept");
        QTest::addColumn<QString>("name");
        QTest::newRow("tag alone") << PackageFixture::file({}) << false << true << "RUXO Package Name";
        QTest::newRow("profile and flag only")
            << PackageFixture::file({{"profile", "{}"}, {"qmlIsFullscreen", "\x01", 1}}) << false << true
            << "RUXO Package Name";
        // The length is given because the text holds a 0 byte: 12 characters of tag, the 0 and the
        // 4 of "name" make 17. Without it the array would end at the tag.
        QTest::newRow("foreign tag") << qCompress(QByteArray("OTHER Packet\0name", 17)) << false << false
                                     << "RUXO Package Name";
        QTest::newRow("not compressed") << QByteArray("RUXO Packet") << false << false << "RUXO Package Name";
        QTest::newRow("value past the end takes what is there")
            << PackageFixture::file({{"name", "Short", 1000}}) << true << true << "Short";
        QTest::newRow("empty key stops, fields before stay")
            << PackageFixture::file({{"name", "First"}, {"", "x"}, {"lispData", "y"}}) << true << true
            << "First";
        QTest::newRow("later value wins")
            << PackageFixture::file({{"name", "A"}, {"name", "B"}}) << true << true << "B";
    }

    void loadOkAndFailures()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, loadOk);
        QFETCH(bool, compressedKept);
        QFETCH(QString, name);
        const RuxoPackage pkg = PackageFile::read(data);
        QCOMPARE(pkg.loadOk, loadOk);
        QCOMPARE(!pkg.compressedData.isEmpty(), compressedKept);
        QCOMPARE(pkg.name, name);
    }

    void refusesInflatingPastTheCap()
    {
        // 65 MiB of one byte compress to little; the reader stops at 64 MiB.
        QByteArray raw = PackageFixture::raw({{"name", QByteArray(65 * 1024 * 1024, 'a')}});
        const RuxoPackage pkg = PackageFile::read(qCompress(raw, 9));
        QVERIFY(!pkg.loadOk);
        // Past the cap the compressed bytes are dropped as well, unlike a file that fails to load
        // with its tag intact.
        QVERIFY(pkg.compressedData.isEmpty());
    }

    void pathReaderDialogsAndUrls()
    {
        QTemporaryDir dir;
        // A plain path must be taken literally, while in a URL a bare "#" begins a fragment and
        // "%" an escape. One folder name with both of them and a blank tests the two forms.
        const QString folder = dir.filePath(QStringLiteral("a #b %c"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/p.ruxopkg");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(PackageFixture::file({{"name", "Url"}, {"qmlFile", "Item {}"}}));
        f.close();

        CodeLoader loader;
        QCOMPARE(loader.unpackRuxoPackageFromPath(path).name, QStringLiteral("Url"));
        // "file:///x" is "/x", and escapes and "#" survive.
        QCOMPARE(loader.unpackRuxoPackageFromPath(QUrl::fromLocalFile(path).toString()).name,
                 QStringLiteral("Url"));
        QVERIFY(!loader.unpackRuxoPackageFromPath(dir.filePath(QStringLiteral("none.ruxopkg"))).loadOk);
    }

    void iconSources_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QByteArray>("icon");
        QTest::addColumn<QByteArray>("iconLight");
        QTest::addColumn<QString>("source");
        // Eight signature bytes and the four of "rest" make the 12.
        const QByteArray png("\x89PNG\r\n\x1A\nrest", 12);
        QTest::newRow("png") << true << png << QByteArray()
                             << QStringLiteral("data:image/png;base64,") +
                                    QString::fromLatin1(png.toBase64());
        // In the light palette a missing light icon gives the light placeholder, even though a
        // dark icon is there. The next row is the mirror case.
        QTest::newRow("light without light icon")
            << false << png << QByteArray() << "qrc:/res/+theme_light/icons/Package-96.png";
        QTest::newRow("dark without icon")
            << true << QByteArray() << QByteArray("x") << "qrc:/res/icons/Package-96.png";
        QTest::newRow("jpeg") << true << QByteArray("\xFF\xD8\xFFrest") << QByteArray()
                              << "data:image/jpeg;base64,/9j/cmVzdA==";
        QTest::newRow("svg after blank lines, light") << false << QByteArray() << QByteArray("\n\n  <svg/>")
                                                      << "data:image/svg+xml;base64,CgogIDxzdmcvPg==";
        // WebP has its mark at byte 8, after "RIFF" and a four-byte size, which is just "0000"
        // here.
        QTest::newRow("webp") << true << QByteArray("RIFF0000WEBP") << QByteArray()
                              << "data:image/webp;base64,UklGRjAwMDBXRUJQ";
        QTest::newRow("gif") << true << QByteArray("GIF89a") << QByteArray()
                             << "data:image/gif;base64,R0lGODlh";
        QTest::newRow("bmp") << true << QByteArray("BMxx") << QByteArray()
                             << "data:image/bmp;base64,Qk14eA==";
        QTest::newRow("unknown") << true << QByteArray("zz") << QByteArray() << "data:image/*;base64,eno=";
    }

    void iconSources()
    {
        QFETCH(bool, dark);
        QFETCH(QByteArray, icon);
        QFETCH(QByteArray, iconLight);
        QFETCH(QString, source);
        // The capture is by value because the function is held statically and outlives this slot's
        // locals until cleanup() replaces it.
        RuxoPackage::setDarkModeSource([dark] { return dark; });
        RuxoPackage pkg;
        pkg.icon = icon;
        pkg.iconLight = iconLight;
        QCOMPARE(pkg.iconSrc(), source);
    }
};

QTEST_GUILESS_MAIN(TestPackageFile)
#include "tst_packagefile.moc"
