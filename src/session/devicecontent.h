#ifndef BRINDLOW_SESSION_DEVICECONTENT_H
#define BRINDLOW_SESSION_DEVICECONTENT_H

#include "protocol/datatypes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class Commands;
class ConfigParams;

// What a controller carries besides its motor and app configurations: its
// own custom configurations (each described by a compressed parameter
// description it holds), a QML interface for its hardware and one for its
// app. Right after the firmware handshake accepted a board, read() fetches
// them in chunks, or takes them from the board's cache folder under
// "hw_cache" when the board was seen before, and keeps them for the
// connection.
//
// The reads belong to the connection that sent the firmware reply: they stop
// when that link is gone (the session's connection count moved on or no
// link is up), and then no flag is set and no cache file is written, so a
// board connected meanwhile never gets another board's files. A link that
// opens or closes ends the wait for a reply at once (linkChanged()), so the
// next board's handshake is not kept waiting by the last board's reads.
class DeviceContent : public QObject
{
    Q_OBJECT
    // The board's custom configurations are read (or there were none); QML
    // binds to it rather than polling `RuxoIf.customConfigRxDone()`.
    Q_PROPERTY(bool customConfigReceived READ customConfigRxDone NOTIFY customConfigReceivedChanged)

public:
    // One request waits this long for its reply, this many times.
    static constexpr int replyTimeoutMs = 1500;
    static constexpr int attemptsPerRequest = 5;
    static constexpr int firstChunkBytes = 10;
    static constexpr int chunkBytes = 400;
    // Bounds of what a board may announce: one item, and a QML text once
    // decompressed.
    static constexpr qint64 maxItemBytes = 16 * 1024 * 1024;
    static constexpr qint64 maxInflatedBytes = 64 * 1024 * 1024;
    // How long the package store's information reply is awaited.
    static constexpr int packageInfoWaitMs = 400;

    // What the reads need of the session.
    class Seam
    {
    public:
        virtual ~Seam() = default;
        virtual bool isLinkUp() const = 0;
        // Counted on every link change and every disconnect.
        virtual int connectionCount() const = 0;
        virtual bool loadQmlOnConnect() const = 0;
        // The cached value file of custom configuration `index` of the board
        // with this identifier, empty when it has none.
        virtual QString cachedCustomValues(const QString &uuid, int index) const = 0;
    };

    // Reads the pages of the board's packages into `texts` and `names` (the
    // package store's information reply, the board's cache folder). The
    // packages area installs it; without it a board's packages bring no pages.
    using PackagePagesLoader = std::function<void(const QByteArray &pkgInfo, const QString &cacheDir,
                                                  QStringList *texts, QStringList *names)>;

    DeviceContent(Seam &seam, Commands *commands, QObject *parent = nullptr);

    // The reads after a firmware verdict, in order: custom configurations,
    // hardware QML, app QML and package pages, cached custom values. They
    // belong to `connection`, the connection count when the firmware reply
    // came: when another link is up by now, nothing is read.
    void read(const FW_RX_PARAMS &params, int connection);
    // The connection or the CAN target changed: nothing of the last board is
    // shown any more (the texts stay in memory, unflagged).
    void clear();
    // A link opened or closed: the wait for a reply, if one runs, ends now.
    void linkChanged();

    void setPackagePagesLoader(PackagePagesLoader loader) { mPackagePages = std::move(loader); }
    // Tests shorten the wait for a reply.
    void setReplyTimeoutMs(int ms) { mReplyTimeoutMs = ms; }

    // The folder of the board's cache files, "hw_cache/<hwConfCrc>" under
    // the application data folder; empty for a checksum of 0.
    static QString cacheDirFor(quint32 hwConfCrc);
    // Decompresses a QML text; with `check` it must also be non-blank, hold
    // no NUL and survive a UTF-8 round trip.
    static bool qmlFromCompressed(const QByteArray &data, QString *qml, bool check);
    static bool writeCacheFile(const QString &path, const QByteArray &data);

    int customConfigNum() const { return mCustomLoaded ? int(mCustom.size()) : 0; }
    bool customConfigsLoaded() const { return mCustomLoaded; }
    bool customConfigRxDone() const { return mCustomReceived; }
    ConfigParams *customConfig(int configNum) const;
    Q_INVOKABLE bool qmlHwLoaded() const { return mQmlHwLoaded; }
    Q_INVOKABLE bool qmlAppLoaded() const { return mQmlAppLoaded; }
    Q_INVOKABLE QString qmlHw() const { return mQmlHwLoaded ? mQmlHw : QString(); }
    Q_INVOKABLE QString qmlApp() const { return mQmlAppLoaded ? mQmlApp : QString(); }
    Q_INVOKABLE int qmlAppCount() const;
    Q_INVOKABLE QString qmlAppAt(int index) const;
    Q_INVOKABLE QString qmlAppName(int index) const;
    // The long name of "hw_name" of a custom configuration, or
    // "Custom config %1" when there is no such configuration.
    QString customName(int confInd) const;

    // A custom configuration arrived from the board: its values are taken.
    // True when configuration `confInd` deserialised it.
    bool takeCustomValues(int confInd, const QByteArray &data);

Q_SIGNALS:
    void statusMessage(const QString &msg, bool isGood);
    void messageDialog(const QString &title, const QString &msg, bool isGood, bool richText);
    void qmlLoadDone();
    void customConfigLoadDone();
    void customConfigReceivedChanged();

private:
    // What one chunked read brought.
    struct Chunks
    {
        QByteArray data;
        bool answered = false; // the first request got a reply
        bool complete = false;
        bool linkLost = false; // stop everything: the link is not the one we started on
    };
    enum class Source { Custom, QmlHw, QmlApp };
    Chunks readChunks(Source source, int confInd);
    bool request(Source source, int confInd, int len, int offset);
    // Connects to the command layer's `signal`, calls `send` and waits up to
    // `timeoutMs` for the signal; true when it came. A link change ends the
    // wait early (false).
    template<typename Signal, typename Send> bool waitForReply(Signal signal, Send send, int timeoutMs);
    bool linkStillOurs() const;
    void setCustomReceived(bool received);

    // Each returns false when the link was lost meanwhile.
    bool readCustomConfigs(const FW_RX_PARAMS &params, const QString &cacheDir);
    ConfigParams *appendCustom(int index, const QByteArray &description);
    bool readQml(Source source, const QString &cacheDir);
    bool readPackagePages(const QString &cacheDir);
    void loadCachedCustomValues(const QString &uuid);

    Seam &mSeam;
    Commands *mCommands;
    PackagePagesLoader mPackagePages;
    int mStartCount = 0;
    int mReplyTimeoutMs = replyTimeoutMs;
    bool *mWaitEnds = nullptr; // the running wait's end flag

    QList<ConfigParams *> mCustom;
    bool mCustomLoaded = false;
    bool mCustomReceived = false;
    QString mQmlHw;
    QString mQmlApp;
    bool mQmlHwLoaded = false;
    bool mQmlAppLoaded = false;
    QStringList mPackageTexts;
    QStringList mPackageNames;
};

#endif // BRINDLOW_SESSION_DEVICECONTENT_H
