#ifndef BRINDLOW_PACKAGES_PACKAGESTORE_H
#define BRINDLOW_PACKAGES_PACKAGESTORE_H

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QVariantMap>

#include <functional>

class Commands;
class RuxoInterface;

// The controller's package store, reached through one command (166) whose
// payload starts with a sub-command: the store's description (INFO), the
// upload of one slot of a package (BEGIN, WRITE, FINISH), the removal of a
// package and the read-back of a stored slot. Requests wait for their own
// reply in nested event loops, one transfer of the session at a time.
class PackageStore
{
    Q_DECLARE_TR_FUNCTIONS(PackageStore)

public:
    enum Sub { SubInfo = 0, SubBegin = 1, SubWrite = 2, SubFinish = 3, SubRemove = 4, SubRead = 5 };
    enum Kind { KindQml = 0, KindCode = 1 };
    enum Result {
        ResultOk = 0,
        ErrNotFound = 248,
        ErrNotPending = 249,
        ErrBadContainer = 250,
        ErrNoSettings = 251,
        ErrFlash = 252,
        ErrBadRequest = 253,
        ErrFull = 254,
        ErrNoRoom = 255,
    };

    static constexpr int nameBytes = 27;
    static constexpr int versionBytes = 11;
    static constexpr int writeChunk = 384;
    static constexpr int readChunk = 400;
    static constexpr int infoWaitMs = 1500;
    static constexpr int commitWaitMs = 20000;
    static constexpr int writeWaitMs = 1000;
    static constexpr int writeTries = 5;
    static constexpr int readWaitMs = 1500;
    static constexpr int readTries = 5;
    static constexpr int infoHeaderSize = 25;
    // A stored slot announced larger than this is not read, and stored QML
    // inflating beyond the second bound is not taken.
    static constexpr qint64 maxSlotBytes = 16 * 1024 * 1024;
    static constexpr qint64 maxInflatedBytes = 64 * 1024 * 1024;
    // Above this many settings slots a store belongs to a board that is not
    // a motor controller, which erases a removed package's settings itself.
    static constexpr int motorControllerSettings = 256;

    using Report = std::function<void(const QString &title, const QString &text)>;
    using Progress = std::function<void(qint64 bytes, qint64 total)>;

    PackageStore(RuxoInterface *ruxo, Report report, int &depth);

    void setProgress(Progress progress) { mProgress = std::move(progress); }

    // Sends `payload` and returns the board's matching reply, empty when
    // none came in `tries` waits of `timeoutMs`.
    QByteArray request(const QByteArray &payload, int timeoutMs, int tries);
    // The INFO map: "supported", the store's figures and "packages". A
    // board that does not answer gets the no-store map (with its one
    // script when its firmware reports an app page); "busy" is set when
    // another transfer of the session was running.
    QVariantMap info(int timeoutMs = infoWaitMs);
    // The stored slot container of a package (empty name: the legacy
    // script), empty on failure.
    QByteArray read(int kind, const QString &name);
    // One slot of a package: BEGIN, the chunks, FINISH. On failure *error
    // holds the reason.
    bool upload(int kind, const QString &name, const QString &version, const QByteArray &container,
                int settingsCount, int flags, QString *error);
    bool remove(const QString &name);

    static QVariantMap parseInfo(const QByteArray &reply);
    // The version of a package as a list shows it: empty for the four
    // lower-case hexadecimal digits of a code checksum, which an install
    // stores where a package names no version of its own.
    static QString shownVersion(const QString &version);
    // The text of a reply's result byte.
    static QString resultText(const QByteArray &reply);
    // The UTF-8 form of `text`, at most `maxBytes`, cut between characters.
    static QByteArray utf8Limited(const QString &text, int maxBytes);
    static QByteArray containerFor(const QByteArray &body);
    static QByteArray containerBody(const QByteArray &container);
    static QString qmlFromContainer(const QByteArray &container, bool *fullscreen = nullptr);
    static QVariantMap unsupportedInfo();

private:
    RuxoInterface *mRuxo;
    Commands *mCommands;
    Report mReport;
    Progress mProgress;
    int &mDepth;
};

#endif // BRINDLOW_PACKAGES_PACKAGESTORE_H
