/*
 * Fetches a board's custom configurations and QML texts in chunks, or from a cache folder keyed by
 * a checksum, and hands them out through getters. read() runs the stages in sequence; each goes
 * down through readChunks(), request() and waitForReply(), which waits while replies arrive as
 * Commands signals. A stage that returns false means the link was lost, and read() stops there;
 * other failures leave that item unflagged and let the next stage run. mStartCount has to be set
 * before the first wait, since linkStillOurs() compares against it.
 */
#include "devicecontent.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "config/configutility.h"
#include "config/zlibcodec.h"
#include "protocol/signalwait.h"
#include "protocol/vbytearray.h"
#include "session/sessionlog.h"

#include <QDir>
#include <QFile>
#include <QScopedValueRollback>
#include <QStandardPaths>
#include <QtEndian>

namespace {

QString customCacheFile(const QString &cacheDir, int index)
{
    return QStringLiteral("%1/conf_custom_%2.bin").arg(cacheDir).arg(index);
}

} // namespace

DeviceContent::DeviceContent(Seam &seam, Commands *commands, QObject *parent)
    : QObject(parent)
    , mSeam(seam)
    , mCommands(commands)
{
}

QString DeviceContent::cacheDirFor(quint32 hwConfCrc)
{
    // An empty folder switches caching off, as the readers test for it before opening or writing a
    // file. Other checksums become a decimal folder name, so 0x10 gives hw_cache/16.
    if (hwConfCrc == 0)
        return QString();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/hw_cache/") +
           QString::number(hwConfCrc);
}

bool DeviceContent::qmlFromCompressed(const QByteArray &data, QString *qml, bool check)
{
    // qCompress's layout: the big-endian length, then a zlib stream; both the
    // claim and the inflation are bounded.
    QByteArray bytes;
    if (data.size() < 4 || qFromBigEndian<quint32>(data.constData()) > maxInflatedBytes ||
        !ZlibCodec::inflate(data.mid(4), bytes, maxInflatedBytes) || bytes.isEmpty()) {
        return false;
    }
    const QString text = QString::fromUtf8(bytes);
    // Malformed UTF-8 decodes to replacement characters, which encode back to other bytes: a lone
    // 0xFF returns as EF BF BD, so the comparison fails. On failure *qml keeps its former content,
    // and callers must go by the return value.
    if (check && (text.trimmed().isEmpty() || text.contains(QChar(0)) || text.toUtf8() != bytes)) {
        qCDebug(lcSession) << "Cached QML seems invalid, reloading...";
        return false;
    }
    *qml = text;
    return true;
}

bool DeviceContent::writeCacheFile(const QString &path, const QByteArray &data)
{
    return ConfigUtility::writeFileAtomically(path, data);
}

// Null until the whole set was read, even for configurations already in mCustom. The objects
// belong to this object's parent, and the next read() schedules them for deletion, so the pointer
// must not be kept across it.
ConfigParams *DeviceContent::customConfig(int configNum) const
{
    if (!mCustomLoaded || configNum < 0 || configNum >= mCustom.size())
        return nullptr;
    return mCustom.at(configNum);
}

int DeviceContent::qmlAppCount() const
{
    if (!mQmlAppLoaded)
        return 0;
    return mPackageTexts.isEmpty() ? 1 : int(mPackageTexts.size());
}

QString DeviceContent::qmlAppAt(int index) const
{
    if (index < 0 || !mQmlAppLoaded)
        return QString();
    if (!mPackageTexts.isEmpty())
        return mPackageTexts.value(index);
    return index == 0 ? mQmlApp : QString();
}

QString DeviceContent::qmlAppName(int index) const
{
    // No loaded flag is tested here, so clear() and read() must empty the name list themselves.
    return mPackageNames.value(index);
}

QString DeviceContent::customName(int confInd) const
{
    if (ConfigParams *conf = customConfig(confInd))
        return conf->getLongName(QStringLiteral("hw_name"));
    return tr("Custom config %1").arg(confInd);
}

void DeviceContent::clear()
{
    mCustomLoaded = false;
    setCustomReceived(false);
    mQmlHwLoaded = false;
    mQmlAppLoaded = false;
    mPackageTexts.clear();
    mPackageNames.clear();
}

void DeviceContent::setCustomReceived(bool received)
{
    if (mCustomReceived == received)
        return;
    mCustomReceived = received;
    Q_EMIT customConfigReceivedChanged();
}

bool DeviceContent::linkStillOurs() const
{
    return mSeam.isLinkUp() && mSeam.connectionCount() == mStartCount;
}

void DeviceContent::linkChanged()
{
    if (mWaitEnds)
        *mWaitEnds = true;
}

template<typename Signal, typename Send>
bool DeviceContent::waitForReply(Signal signal, Send send, int timeoutMs)
{
    bool replied = false;
    bool ends = false;
    // Connecting before send() keeps a reply that comes during the send from being missed. The
    // handler writes to locals by reference, so it must be disconnected before they go out of
    // scope.
    const QMetaObject::Connection connection = connect(mCommands, signal, this, [&] {
        replied = true;
        ends = true;
    });
    // The rollback puts the former pointer back, null for an outermost wait, so linkChanged()
    // cannot write to a flag that has left the stack.
    const QScopedValueRollback<bool *> waiting(mWaitEnds, &ends);
    send();
    SignalWait::waitUntil(ends, timeoutMs);
    disconnect(connection);
    return replied;
}

// Repeats one chunk request until a reply comes or the attempts run out, by default 5 times 1500
// ms, or 7.5 seconds. True means only that some reply of this kind arrived; whether its bytes fit
// is decided in readChunks().
bool DeviceContent::request(Source source, int confInd, int len, int offset)
{
    for (int attempt = 0; attempt < attemptsPerRequest; ++attempt) {
        bool replied = false;
        switch (source) {
        case Source::Custom:
            replied = waitForReply(
                &Commands::customConfigChunkRx,
                [&] { mCommands->customConfigGetChunk(confInd, len, offset); }, mReplyTimeoutMs);
            break;
        case Source::QmlHw:
            replied = waitForReply(
                &Commands::qmluiHwRx, [&] { mCommands->qmlUiHwGet(len, offset); }, mReplyTimeoutMs);
            break;
        case Source::QmlApp:
            replied = waitForReply(
                &Commands::qmluiAppRx, [&] { mCommands->qmlUiAppGet(len, offset); }, mReplyTimeoutMs);
            break;
        }
        // The link is tested before the reply, so one that came as the link changed is not
        // accepted, and no further attempt goes to the next board.
        if (!linkStillOurs())
            return false;
        if (replied)
            return true;
    }
    return false;
}

// The reply to the small first request announces the full length, and the rest follows in chunks
// of up to 400 bytes: an item of 900 bytes takes requests for 10, 400, 400 and 90. `total` stays
// -1 until a length is accepted, which sets silence apart from an announced length of 0, complete
// with no data.
DeviceContent::Chunks DeviceContent::readChunks(Source source, int confInd)
{
    Chunks result;
    qint64 total = -1;
    bool oversized = false;
    // A chunk counts only where the held bytes end and within the announced
    // length; an announcement past the bound ends the read as incomplete.
    const auto take = [&](int length, int offset, const QByteArray &data) {
        if (length < 0 || length > maxItemBytes) {
            oversized = true;
            return;
        }
        total = length;
        // Requests can be repeated, so the same chunk may come twice: a second reply for offset 0
        // finds 10 bytes held and is dropped instead of being appended again.
        if (offset == result.data.size() && result.data.size() + data.size() <= total)
            result.data.append(data);
    };
    QMetaObject::Connection connection;
    switch (source) {
    case Source::Custom:
        connection = connect(mCommands, &Commands::customConfigChunkRx, this,
                             [&](int, int len, int ofs, const QByteArray &data) { take(len, ofs, data); });
        break;
    case Source::QmlHw:
        connection = connect(mCommands, &Commands::qmluiHwRx, this,
                             [&](int len, int ofs, const QByteArray &data) { take(len, ofs, data); });
        break;
    case Source::QmlApp:
        connection = connect(mCommands, &Commands::qmluiAppRx, this,
                             [&](int len, int ofs, const QByteArray &data) { take(len, ofs, data); });
        break;
    }

    result.answered = request(source, confInd, firstChunkBytes, 0);
    result.linkLost = !linkStillOurs();
    while (result.answered && !result.linkLost && !oversized && result.data.size() < total) {
        const int len = int(qMin<qint64>(total - result.data.size(), chunkBytes));
        const bool replied = request(source, confInd, len, int(result.data.size()));
        result.linkLost = !linkStillOurs();
        if (!replied)
            break;
    }
    disconnect(connection);
    result.complete = !oversized && total >= 0 && result.data.size() == total;
    return result;
}

// The object is in the list before its description is parsed, so on null the caller finds the
// failed object last in mCustom. The index captured for the update requests is the board's
// numbering, and positions must therefore not shift.
ConfigParams *DeviceContent::appendCustom(int index, const QByteArray &description)
{
    auto *conf = new ConfigParams(parent());
    mCustom.append(conf);
    connect(conf, &ConfigParams::updateRequested, mCommands,
            [commands = mCommands, index] { commands->customConfigGet(index, false); });
    connect(conf, &ConfigParams::updateRequestDefault, mCommands,
            [commands = mCommands, index] { commands->customConfigGet(index, true); });
    if (conf->loadCompressedParamsXml(description))
        return conf;
    return nullptr;
}

bool DeviceContent::readCustomConfigs(const FW_RX_PARAMS &params, const QString &cacheDir)
{
    bool allRead = true;
    for (int i = 0; i < params.customConfigNum; ++i) {
        if (!cacheDir.isEmpty()) {
            QFile cached(customCacheFile(cacheDir, i));
            if (cached.open(QIODevice::ReadOnly)) {
                if (ConfigParams *conf = appendCustom(i, cached.readAll())) {
                    Q_EMIT statusMessage(
                        tr("Got cached %1").arg(conf->getLongName(QStringLiteral("hw_name"))), true);
                    continue;
                }
                // The failed object has to go before the fresh read appends another, or position i
                // would be taken twice and later ones would shift.
                mCustom.takeLast()->deleteLater();
            }
        }

        const Chunks read = readChunks(Source::Custom, i);
        if (read.linkLost)
            return false;
        if (!read.answered) {
            // Skipping it would make every later position name another
            // configuration on the board than the one read.
            qCDebug(lcSession) << "Custom configuration" << i << "not answered; reading stops";
            allRead = false;
            break;
        }
        if (!read.complete) {
            Q_EMIT messageDialog(tr("Get Custom Config"), tr("Could not read custom config from hardware"),
                                 false, false);
            allRead = false;
            break;
        }
        ConfigParams *conf = appendCustom(i, read.data);
        if (!conf) {
            allRead = false;
            break;
        }
        const QString name = conf->getLongName(QStringLiteral("hw_name"));
        Q_EMIT statusMessage(tr("Got %1").arg(name), true);
        // The file is written only after the description parsed, so one that failed is not cached.
        // With caching off this path would point at the root folder, which is why the folder is
        // tested before writing.
        const QString path = customCacheFile(cacheDir, i);
        if (!cacheDir.isEmpty() && writeCacheFile(path, read.data))
            Q_EMIT statusMessage(tr("Cached %1").arg(path), true);
    }
    // A partial set stays hidden, yet the result is true, because only a lost link stops the later
    // stages.
    mCustomLoaded = allRead;
    return true;
}

bool DeviceContent::readQml(Source source, const QString &cacheDir)
{
    const bool hw = source == Source::QmlHw;
    const QString label = hw ? QStringLiteral("HW") : QStringLiteral("App");
    QString &text = hw ? mQmlHw : mQmlApp;
    bool &loaded = hw ? mQmlHwLoaded : mQmlAppLoaded;
    const QString path =
        cacheDir.isEmpty() ? QString()
                           : cacheDir + (hw ? QStringLiteral("/qml_hw.bin") : QStringLiteral("/qml_app.bin"));
    // Lowered first, so that on a failure or a lost link the earlier text is not shown as this
    // board's.
    loaded = false;

    if (!path.isEmpty()) {
        QFile cached(path);
        if (cached.open(QIODevice::ReadOnly)) {
            if (qmlFromCompressed(cached.readAll(), &text, true)) {
                loaded = true;
                Q_EMIT statusMessage(tr("Got cached qmlui %1").arg(label), true);
                return true;
            }
            cached.close();
            cached.remove();
            Q_EMIT statusMessage(tr("Cached qmlui %1 unreadable, reading it again").arg(label), false);
        }
    }

    const Chunks read = readChunks(source, 0);
    if (read.linkLost)
        return false;
    if (!read.answered)
        return true;
    // A fresh text gets the cached text's check, so a board whose QML fails
    // it is not read again on every connection only to fail again.
    if (!read.complete || !qmlFromCompressed(read.data, &text, true)) {
        Q_EMIT messageDialog(tr("Get qmlui %1").arg(label),
                             tr("Could not read qmlui %1 from hardware").arg(label), false, false);
        return true;
    }
    loaded = true;
    Q_EMIT statusMessage(tr("Got qmlui %1").arg(label), true);
    if (!path.isEmpty() && writeCacheFile(path, read.data))
        Q_EMIT statusMessage(tr("Cached %1").arg(path), true);
    return true;
}

bool DeviceContent::readPackagePages(const QString &cacheDir)
{
    if (!mPackagePages)
        return readQml(Source::QmlApp, cacheDir);

    // The package store's information reply: the last one that came.
    QByteArray info;
    // Connected before the command is sent and kept through the QML read, whose waits may deliver
    // the reply. `info` is a local captured by reference, so each way out has to disconnect.
    const QMetaObject::Connection connection =
        connect(mCommands, &Commands::pkgRx, this, [&info](const QByteArray &data) {
            if (!data.isEmpty() && data.at(0) == 0)
                info = data;
        });
    mCommands->pkgCmd(QByteArray(1, 0));
    if (!readQml(Source::QmlApp, cacheDir)) {
        disconnect(connection);
        return false;
    }
    if (info.isEmpty() && mQmlAppLoaded) {
        // The command has already gone out, so nothing is sent here. Another package reply ends
        // this wait too, so `info` may still be empty when the pages are loaded.
        waitForReply(
            &Commands::pkgRx, [] {}, packageInfoWaitMs);
        if (!linkStillOurs()) {
            disconnect(connection);
            return false;
        }
    }
    disconnect(connection);

    QStringList texts;
    QStringList names;
    mPackagePages(info, cacheDir, &texts, &names);
    if (mQmlAppLoaded && !texts.isEmpty()) {
        mPackageTexts = texts;
        mPackageNames = names;
        mQmlApp = texts.constFirst();
        Q_EMIT statusMessage(tr("Got the QML of %1 packages").arg(texts.size()), true);
    } else {
        mPackageNames = names;
    }
    return true;
}

void DeviceContent::loadCachedCustomValues(const QString &uuid)
{
    for (int m = 0; m < mCustom.size(); ++m) {
        const QString path = mSeam.cachedCustomValues(uuid, m);
        if (!path.isEmpty() && QFile::exists(path) &&
            mCustom.at(m)->loadXml(path, QStringLiteral("CustomConfiguration"))) {
            Q_EMIT statusMessage(tr("Loaded Cached Custom Config"), true);
        }
        mCommands->customConfigGet(m, false);
    }
}

void DeviceContent::read(const FW_RX_PARAMS &params, int connection)
{
    mStartCount = connection;
    if (!linkStillOurs())
        return;

    const QString cacheDir = cacheDirFor(params.hwConfCrc);
    if (!cacheDir.isEmpty())
        QDir().mkpath(cacheDir);

    while (!mCustom.isEmpty())
        mCustom.takeLast()->deleteLater();
    if (params.customConfigNum > 0 && !readCustomConfigs(params, cacheDir))
        return;

    if (mSeam.loadQmlOnConnect() && params.hasQmlHw && !readQml(Source::QmlHw, cacheDir))
        return;

    // Leftover package texts would take precedence over the app text in qmlAppAt(), so they go
    // before the app is read, even if loading is switched off.
    mPackageTexts.clear();
    mPackageNames.clear();
    if (mSeam.loadQmlOnConnect() && params.hasQmlApp && !readPackagePages(cacheDir))
        return;

    // Sent even when loading is switched off or a text failed, so receivers have to check the
    // loaded flags.
    if (params.hasQmlApp || params.hasQmlHw)
        Q_EMIT qmlLoadDone();

    loadCachedCustomValues(SignalWait::uuid2Str(params.uuid, false));
    // Received means the reads are over, not that they succeeded: after a partial read it is true
    // while customConfigsLoaded() is false.
    setCustomReceived(true);
    Q_EMIT customConfigLoadDone();
}

bool DeviceContent::takeCustomValues(int confInd, const QByteArray &data)
{
    ConfigParams *conf = customConfig(confInd);
    if (!conf)
        return false;
    VByteArray vb(data);
    if (!conf->deSerialize(vb)) {
        Q_EMIT messageDialog(tr("Custom Configuration"),
                             tr("Could not deserialize custom config %1").arg(confInd), false, false);
        return false;
    }
    conf->updateDone();
    Q_EMIT statusMessage(tr("%1 updated").arg(conf->getLongName(QStringLiteral("hw_name"))), true);
    return true;
}
