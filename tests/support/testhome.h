#ifndef BRINDLOW_TESTS_TESTHOME_H
#define BRINDLOW_TESTS_TESTHOME_H

#include <QCoreApplication>
#include <QTemporaryDir>

// Points the home, the settings store, the application data and cache folders
// and the runtime folder of a test at a temporary folder, so tests never touch
// the real home and never share one. Create it before the application object.
class TestHome
{
public:
    explicit TestHome(const QString &applicationName)
    {
        qputenv("XDG_CONFIG_HOME", mDir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", mDir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CACHE_HOME", mDir.filePath(QStringLiteral("cache")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", mDir.path().toUtf8()); // owner-only, as Qt expects
        qputenv("HOME", mDir.path().toUtf8());
        // Map tiles come from a closed loopback port unless a test serves them.
        qputenv("ZT_TILE_SERVER_URL", "http://127.0.0.1:1/{z}/{x}/{y}.png");
        // A bridge's announcements stay on loopback instead of the broadcast address.
        qputenv("ZT_ANNOUNCE_ADDRESS", "127.0.0.1");
        QCoreApplication::setOrganizationName(QStringLiteral("BrindlowTest"));
        QCoreApplication::setApplicationName(applicationName);
    }
    QString path() const { return mDir.path(); }

private:
    QTemporaryDir mDir;
};

#endif // BRINDLOW_TESTS_TESTHOME_H
