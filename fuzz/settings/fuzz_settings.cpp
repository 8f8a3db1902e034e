// Reads arbitrary bytes as the session's settings store (the INI text of the
// native format here): the preferences, the remembered lists and the target
// of each link kind, under ASan and UBSan. Leak detection is off (as with
// -detect_leaks=0): Qt's settings cache keeps the last store read alive
// between inputs.
#include "links/linkmanager.h"
#include "links/tcplink.h"
#include "links/udplink.h"
#include "session/sessionsettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // In memory where the system has it: a file is written per input.
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/fuzz_settings-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/fuzz_settings-XXXXXX"));
    static const QString path = dir.filePath(QStringLiteral("fuzz.conf"));
    static qint64 count = 0;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
        // A new time per input: the settings cache takes a file of the same
        // size and time for the one it read before.
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(++count * 1000), QFileDevice::FileModificationTime);
    }
    {
        QSettings store(path, QSettings::IniFormat);
        SessionSettings preferences;
        preferences.load(store);
        LinkManager links(store);
        links.add(new TcpLink);
        links.add(new TcpHubLink);
        links.add(new UdpLink);
    }
    return 0;
}
