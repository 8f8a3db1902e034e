#ifndef BRINDLOW_PACKAGES_QMLUITRANSFER_H
#define BRINDLOW_PACKAGES_QMLUITRANSFER_H

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <functional>

class Commands;
class RuxoInterface;

// Writes a controller's own QML page to its QML slot: the page's text with
// the two imports it needs put in front and compressed, wrapped as a QML
// slot body in a slot container, erased and written in acknowledged chunks.
// Runs inside the call in nested waits, one transfer of the session at a
// time (TransferScope); failures are reported once through `report`.
class QmlUiTransfer
{
    Q_DECLARE_TR_FUNCTIONS(QmlUiTransfer)

public:
    static constexpr int chunkSize = 384;
    static constexpr int writeWaitMs = 1000;
    static constexpr int writeAttempts = 5;
    static constexpr int eraseWaitMs = 6000;
    // The QML slot's room: the container, header and kind included.
    static constexpr qint64 containerLimit = 0x1E000;

    using Report = std::function<void(const QString &title, const QString &text)>;
    using Progress = std::function<void(qint64 bytes, qint64 total)>;

    QmlUiTransfer(RuxoInterface *ruxo, Report report, int &depth);

    void setProgress(Progress progress) { mProgress = std::move(progress); }
    void requestAbort() { mAbortRequested = true; }

    // The page's text as stored: the imports in front on its first line (so
    // its line numbers stay), UTF-8, compressed as qCompress at level 9.
    static QByteArray compress(const QString &qml);
    // The slot container of compressed QML text.
    static QByteArray containerOf(const QByteArray &compressed, bool fullscreen);
    static bool fits(const QByteArray &compressed) { return compressed.size() + 8 <= containerLimit; }

    bool erase(int size);
    // Writes the compressed text; the slot is not erased first.
    bool upload(const QByteArray &compressed, bool fullscreen);

private:
    int writeChunk(const QByteArray &chunk, quint32 offset);

    RuxoInterface *mRuxo;
    Commands *mCommands;
    Report mReport;
    Progress mProgress;
    int &mDepth;
    bool mAbortRequested = false;
};

#endif // BRINDLOW_PACKAGES_QMLUITRANSFER_H
