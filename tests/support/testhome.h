#ifndef BRINDLOW_TESTS_TESTHOME_H
#define BRINDLOW_TESTS_TESTHOME_H

#include <QCoreApplication>
#include <QTemporaryDir>

// Points the settings store and the application data folder of a test at a
// temporary folder, so tests never touch the real home and never share one.
class TestHome
{
public:
    explicit TestHome(const QString &applicationName)
    {
        qputenv("XDG_CONFIG_HOME", mDir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", mDir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CACHE_HOME", mDir.filePath(QStringLiteral("cache")).toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("BrindlowTest"));
        QCoreApplication::setApplicationName(applicationName);
    }
    QString path() const { return mDir.path(); }

private:
    QTemporaryDir mDir;
};

#endif // BRINDLOW_TESTS_TESTHOME_H
