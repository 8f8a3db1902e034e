#ifndef BRINDLOW_TESTS_TESTHOME_H
#define BRINDLOW_TESTS_TESTHOME_H

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Tests that link the application know its version text.
#if __has_include("app/buildinfo.h")
#include "app/utility.h"
#define BRINDLOW_TESTHOME_VERSION_TEXT Utility::versionText()
#endif

// Points the home, the settings store, the application data and cache folders
// and the runtime folder of a test at a temporary folder, so tests never touch
// the real home and never share one. Create it before the application object.
class TestHome
{
public:
    // What the home holds before the test starts: the answers a first start
    // asks for (the introduction done), or not.
    enum class Start { Answered, First };

    explicit TestHome(const QString &applicationName, Start start = Start::Answered)
    {
        qputenv("XDG_CONFIG_HOME", mDir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", mDir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CACHE_HOME", mDir.filePath(QStringLiteral("cache")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", mDir.path().toUtf8()); // owner-only, as Qt expects
        qputenv("HOME", mDir.path().toUtf8());
        // Map tiles and releases come from a closed loopback port unless a
        // test serves them.
        qputenv("ZT_TILE_SERVER_URL", "http://127.0.0.1:1/{z}/{x}/{y}.png");
        qputenv("ZT_RELEASES_BASE_URL", "http://127.0.0.1:1/");
        // The relay hub too.
        qputenv("ZT_RELAY_HOST", "127.0.0.1");
        qputenv("ZT_RELAY_PORT", "1");
        // A bridge's announcements stay on loopback instead of the broadcast
        // address, on a port of this test's own (a second process the test
        // starts inherits it): on the shared port the connect screens would
        // hear every bridge of the machine and the network.
        qputenv("ZT_ANNOUNCE_ADDRESS", "127.0.0.1");
        if (!qEnvironmentVariableIsSet("ZT_ANNOUNCE_PORT"))
            qputenv("ZT_ANNOUNCE_PORT", QByteArray::number(freeUdpPort()));
        QCoreApplication::setOrganizationName(QStringLiteral("BrindlowTest"));
        QCoreApplication::setApplicationName(applicationName);
        // The store of the test's name, and the application's own, which the
        // start-up of the tests that run it switches to.
        QSettings testStore;
        answerFirstStart(testStore, start);
        QSettings appStore(QStringLiteral("Brindlow"), QStringLiteral("Brindlow Tool"));
        answerFirstStart(appStore, start);
        // A run that looks at the pages in the light theme
        // (BRINDLOW_TEST_THEME=light) starts with it chosen.
        if (qEnvironmentVariable("BRINDLOW_TEST_THEME") == QLatin1String("light")) {
            testStore.setValue(QStringLiteral("darkMode"), false);
            appStore.setValue(QStringLiteral("darkMode"), false);
        }
    }
    QString path() const { return mDir.path(); }

    // This build's test-version notice seen (its own test clears it), and
    // unless the test starts afresh, the introduction done.
    static void answerFirstStart(QSettings &settings, Start start)
    {
#ifdef BRINDLOW_TESTHOME_VERSION_TEXT
        settings.setValue(QStringLiteral("test_notice_seen"), BRINDLOW_TESTHOME_VERSION_TEXT);
#endif
        if (start == Start::First)
            return;
        settings.setValue(QStringLiteral("introVersion"), 1);
        settings.setValue(QStringLiteral("intro_done"), true);
    }

    // A loopback UDP port that nothing uses at the time of asking. The test
    // stops when none can be had: port 0 would leave the announcements on the
    // shared port, where the test hears every bridge of the machine.
    static quint16 freeUdpPort()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        quint16 port = 0;
        if (fd >= 0) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
                port = ntohs(address.sin_port);
            ::close(fd);
        }
        if (port == 0)
            qFatal("No free loopback UDP port for the test's bridge announcements: stopping rather than "
                   "listening on the shared port");
        return port;
    }

private:
    QTemporaryDir mDir;
};

#endif // BRINDLOW_TESTS_TESTHOME_H
