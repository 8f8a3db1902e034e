// Reads a migration store folder whose files come from the input: a complete
// snapshot (with a script and EEPROM values) is laid out first, then the
// input replaces or removes its files. The input is a list of records: one
// byte naming the file (its value modulo twice the file count; the upper
// half removes the file), a two-byte big-endian length and the content. The
// store then looks the snapshot up, compares it with the current sets and
// applies it. Under ASan and UBSan.
#include "../../tests/config/layoutbuilder.h"
#include "../quietapplication.h"

#include "config/migration/configmigration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

const QString boardKey = QStringLiteral("0A1B2C");
const QDateTime takenAt = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);

// Memory-backed where there is such a folder: every input writes and
// deletes a dozen files.
QString scratchRoot()
{
    const QString shm = QStringLiteral("/dev/shm");
    return QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
}

struct Harness
{
    QTemporaryDir root;
    QString store;
    ConfigParams motor;
    ConfigParams app;
    QMap<QString, QByteArray> motorFiles;
    QMap<QString, QByteArray> customFiles;

    Harness()
        : root(scratchRoot() + "/brindlow-fuzz-migration-XXXXXX")
        , store(root.path() + "/store")
    {
        LayoutBuilder()
            .add("l_current_max", CFG_T_DOUBLE, CFG_TX_DOUBLE32_AUTO)
            .add("foc_f_zv", CFG_T_DOUBLE, CFG_TX_DOUBLE16)
            .add("l_max_erpm", CFG_T_INT, CFG_TX_INT32)
            .add("motor_type", CFG_T_ENUM, CFG_TX_UINT8, {"a", "b", "c"})
            .add("m_name", CFG_T_QSTRING)
            .build(motor);
        LayoutBuilder()
            .add("controller_id", CFG_T_INT, CFG_TX_UINT8)
            .add("app_to_use", CFG_T_ENUM, CFG_TX_UINT8, {"none", "ppm"})
            .add("can_status_msgs_r1", CFG_T_BITFIELD, CFG_TX_UINT8)
            .add("l_invert", CFG_T_BOOL, CFG_TX_UINT8)
            .build(app);

        // Templates: the files of a complete motor snapshot and of a custom one.
        ConfigMigration taker;
        taker.setStorageDir(store);
        taker.setClock([] { return takenAt; });
        taker.snapshot(boardKey, motor, app, true);
        const QMap<int, qint32> eeprom = {{1, 2}, {40, -7}};
        taker.snapshotScript(boardKey, "(print 1)", &eeprom);
        motorFiles = filesOf(taker.dirFor(boardKey));
        taker.snapshotCustom(boardKey, app, QStringLiteral("Battery"), false);
        customFiles = filesOf(taker.dirFor(boardKey));
        taker.clear(boardKey);
    }

    static QMap<QString, QByteArray> filesOf(const QString &dir)
    {
        QMap<QString, QByteArray> files;
        for (const QString &name : QDir(dir).entryList(QDir::Files)) {
            QFile file(dir + "/" + name);
            if (file.open(QIODevice::ReadOnly))
                files.insert(name, file.readAll());
        }
        return files;
    }
};

const QStringList fileNames = {"taken",       "running",    "label",       "mcconf.xml",
                               "appconf.xml", "mcconf.bin", "appconf.bin", "custom.xml",
                               "custom.bin",  "script.bin", "eeprom.txt"};

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

} // namespace

// Every input writes, reads and deletes a folder of files through Qt; with
// ASan's default 256 MB quarantine most of the time went to touching fresh
// pages. A smaller one still holds everything one input frees.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startQuietApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Harness h;
    if (size == 0)
        return 0;

    // The first byte picks the template.
    const QString dir = h.store + "/" + boardKey;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const auto &files = (data[0] & 1) ? h.customFiles : h.motorFiles;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writeFile(dir + "/" + it.key(), it.value());

    size_t at = 1;
    while (at + 3 <= size) {
        const int which = data[at] % (2 * fileNames.size());
        const size_t length = std::min<size_t>(size - at - 3, size_t(data[at + 1]) << 8 | data[at + 2]);
        const QString path = dir + "/" + fileNames.at(which % fileNames.size());
        if (which < fileNames.size())
            writeFile(path, QByteArray(reinterpret_cast<const char *>(data + at + 3), qsizetype(length)));
        else
            QFile::remove(path);
        at += 3 + length;
    }

    ConfigMigration store;
    store.setStorageDir(h.store);
    store.setClock([] { return takenAt.addSecs(60); });
    if (!store.pending(boardKey))
        return 0;
    QByteArray script;
    QMap<int, qint32> eeprom;
    bool hasEeprom = false;
    store.script(boardKey, &script, &eeprom, &hasEeprom);
    ConfigParams motor;
    motor = h.motor;
    ConfigParams app;
    app = h.app;
    if (store.isCustom(boardKey)) {
        store.diffCustom(boardKey, app);
        store.applyCustom(boardKey, app);
    } else {
        store.diff(boardKey, motor, app);
        store.apply(boardKey, motor, app);
    }
    return 0;
}
