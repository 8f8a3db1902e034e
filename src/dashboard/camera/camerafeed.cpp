/*
 * Runs a request and reply cycle that turns a camera's frames into published pictures. ask()
 * requests a frame, handleFrameReply() sets up the assembler, pump() keeps piece reads going until
 * finish() hands the bytes to a worker, and onDecoded() publishes the image and starts the next
 * round. mPhase ties this together: replies and decode results that do not fit the current phase
 * are dropped. mReplyTimer bounds the waits for the board, mRetryTimer the pauses between
 * attempts. start() runs stop() first, so a restart does not inherit a link or a half-fetched
 * frame.
 */
#include "camerafeed.h"

#include "cameralink.h"
#include "camerapicture.h"

#include <QFile>
#include <QImageReader>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

// Shared by all feeds. While it is empty, start() gets no link for the hub route and reports the
// board as not paired.
CameraFeed::HubLinkFactory CameraFeed::sHubLinkFactory;

CameraFeed::CameraFeed(QObject *parent)
    : QObject(parent)
{
    mElapsed.start();
    mReplyTimer.setSingleShot(true);
    mReplyTimer.setTimerType(Qt::PreciseTimer);
    mRetryTimer.setSingleShot(true);
    mRetryTimer.setTimerType(Qt::PreciseTimer);
    mAgeTimer.setInterval(ageTickMs);
    connect(&mReplyTimer, &QTimer::timeout, this, &CameraFeed::onReplyTimeout);
    connect(&mRetryTimer, &QTimer::timeout, this, &CameraFeed::onRetryTimeout);
    connect(&mAgeTimer, &QTimer::timeout, this, &CameraFeed::onAgeTick);
    connect(&mFramer, &Packet::dataToSend, this, [this](const QByteArray &bytes) {
        if (mLink && mLink->isOpen())
            mLink->write(bytes);
    });
    connect(&mFramer, &Packet::packetReceived, this, &CameraFeed::handlePayload);
    connect(&mDecoder, &QFutureWatcherBase::finished, this, &CameraFeed::onDecoded);
}

CameraFeed::~CameraFeed()
{
    // The main link's STOP must go out before signals are blocked. stop() below emits it again
    // unheard, but still sends STOP over a link of the feed's own, because mFramer is a separate
    // object whose signals are not blocked.
    if (mUsingMainLink)
        Q_EMIT outgoing(CameraWire::stopRequest());
    blockSignals(true);
    mActive = false;
    stop(true);
}

void CameraFeed::setHubLinkFactory(HubLinkFactory factory)
{
    sHubLinkFactory = std::move(factory);
}

void CameraFeed::setClock(Clock clock)
{
    mClock = std::move(clock);
}

qint64 CameraFeed::now() const
{
    return mClock ? mClock() : mElapsed.elapsed();
}

// ---- settings ----

void CameraFeed::setActive(bool active)
{
    if (active == mActive)
        return;
    // Set before start() and stop(), which both read it: start() gives up when inactive, and
    // stop() clears the message and the age timer only then.
    mActive = active;
    Q_EMIT activeChanged();
    if (mActive)
        start();
    else
        stop(true);
    Q_EMIT stateChanged();
}

void CameraFeed::setVia(const QString &via)
{
    const QString value = via == QLatin1String("hub") ? via : QStringLiteral("local");
    if (value == mVia)
        return;
    mVia = value;
    Q_EMIT configChanged();
    restartIfActive();
}

void CameraFeed::setHost(const QString &host)
{
    const QString value = host.trimmed();
    if (value == mHost)
        return;
    mHost = value;
    Q_EMIT configChanged();
    if (mVia != QLatin1String("hub"))
        restartIfActive();
}

void CameraFeed::setPort(int port)
{
    if (port < 1 || port > 65535 || port == mPort)
        return;
    mPort = port;
    Q_EMIT configChanged();
    if (mVia != QLatin1String("hub"))
        restartIfActive();
}

void CameraFeed::setHubName(const QString &name)
{
    if (name == mHubName)
        return;
    mHubName = name;
    Q_EMIT configChanged();
    if (mVia == QLatin1String("hub"))
        restartIfActive();
}

void CameraFeed::setSize(const QString &size)
{
    if (size.isEmpty() || size == mSize)
        return;
    // No restart is needed here or for the quality: ask() reads both for each request, so the next
    // picture uses them.
    mSize = size.toLower();
    Q_EMIT configChanged();
}

void CameraFeed::setQuality(int quality)
{
    const int value = std::clamp(quality, 1, 100);
    if (value == mQuality)
        return;
    mQuality = value;
    Q_EMIT configChanged();
}

void CameraFeed::setStaleAfterMs(int ms)
{
    if (ms <= 0 || ms == mStaleAfterMs)
        return;
    mStaleAfterMs = ms;
    Q_EMIT configChanged();
    // stale() compares against this limit, so a new limit can change its answer without a new
    // picture.
    Q_EMIT ageChanged();
}

void CameraFeed::setMinIntervalMs(int ms)
{
    if (ms < 0 || ms == mMinIntervalMs)
        return;
    mMinIntervalMs = ms;
    Q_EMIT configChanged();
}

void CameraFeed::setShared(bool shared)
{
    if (shared == mShared)
        return;
    mShared = shared;
    Q_EMIT configChanged();
    restartIfActive();
}

bool CameraFeed::configured() const
{
    return mVia == QLatin1String("hub") ? !mHubName.isEmpty() : !mHost.isEmpty();
}

QString CameraFeed::shareKey() const
{
    if (!configured())
        return QString();
    if (mVia == QLatin1String("hub"))
        return QStringLiteral("hub:") + mHubName;
    // Splitting first gives equal keys to equal targets: host "cam:7000" with any port setting and
    // host "cam" with port 7000 both give "tcp:cam:7000".
    const auto [host, port] = splitHost(mHost, mPort);
    return QStringLiteral("tcp:%1:%2").arg(host).arg(port);
}

QPair<QString, int> CameraFeed::splitHost(const QString &host, int defaultPortValue)
{
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    // A bare IPv6 address has several colons and is used whole.
    if (colon >= 1 && host.count(QLatin1Char(':')) == 1) {
        bool ok = false;
        const int port = host.mid(colon + 1).toInt(&ok, 10);
        if (ok && port >= 1 && port <= 65535)
            return {host.left(colon), port};
    }
    // Reached also when the text after a single colon is no valid port: "cam:99999" is returned
    // whole with the default port, as is ":7000", which has no host before the colon.
    return {host, defaultPortValue};
}

// ---- what the pages read ----

QString CameraFeed::state() const
{
    if (!mActive)
        return QStringLiteral("off");
    if (!configured())
        return QStringLiteral("unset");
    // A held picture outranks errors and connection progress, so during a short outage the state
    // stays "live" until the picture's age passes the limit, then turns "stale".
    if (hasFrame())
        return stale() ? QStringLiteral("stale") : QStringLiteral("live");
    // Both conditions matter: the busy pause has an empty message and reads as "starting", and a
    // message kept from an earlier failure does not show as an error once a new attempt is under
    // way.
    if (!mMessage.isEmpty() && mPhase == Phase::Waiting)
        return QStringLiteral("error");
    if (mPhase == Phase::Connecting)
        return QStringLiteral("connecting");
    return QStringLiteral("starting");
}

int CameraFeed::ageMs() const
{
    if (mImage.isNull())
        return -1;
    // The clamp keeps the result within int and hides a negative difference; the upper bound is
    // one day, 86400000 ms.
    return int(std::clamp<qint64>(now() - mCapturedAt, 0, maxAgeMs));
}

bool CameraFeed::stale() const
{
    if (mImage.isNull())
        return false;
    if (!mActive)
        return true;
    return ageMs() > mStaleAfterMs;
}

void CameraFeed::setMessage(const QString &message)
{
    mMessage = message;
}

// ---- starting and stopping ----

void CameraFeed::restartIfActive()
{
    if (!mActive)
        return;
    start();
    Q_EMIT stateChanged();
}

void CameraFeed::start()
{
    // No STOP is sent on a restart. As mActive is still true, stop() keeps the message, so a
    // reason set just before start() stays readable.
    stop(false);
    if (!mActive)
        return;
    mAgeTimer.start();
    if (!configured()) {
        setMessage(mVia == QLatin1String("hub") ? tr("Choose the paired camera board.")
                                                : tr("Set the camera board's address."));
        Q_EMIT stateChanged();
        return;
    }
    if (mShared) {
        // Must be set before ask(), since send() picks its route by it. Requests then leave
        // through outgoing() and replies come back through takePacket().
        mUsingMainLink = true;
        mReasks = 0;
        ask();
        Q_EMIT stateChanged();
        return;
    }
    CameraLink *link = nullptr;
    if (mVia == QLatin1String("hub")) {
        if (sHubLinkFactory)
            link = sHubLinkFactory(mHubName, this);
    } else {
        const auto [host, port] = splitHost(mHost, mPort);
        link = new CameraTcpLink(host, port, this);
    }
    if (!link) {
        setMessage(tr("No paired board is called %1.").arg(mHubName));
        // Waiting with a message reads as "error". No timer runs here, so the next attempt comes
        // with a changed setting or a reactivation.
        mPhase = Phase::Waiting;
        Q_EMIT stateChanged();
        return;
    }
    mLink = link;
    connect(link, &CameraLink::opened, this, [this] {
        mReasks = 0;
        ask();
        Q_EMIT stateChanged();
    });
    connect(link, &CameraLink::closed, this, [this](const QString &why) {
        if (mActive)
            retry(errorRetryMs, why);
    });
    connect(link, &CameraLink::received, &mFramer, &Packet::processData);
    // Phase and timer are set before open(), so they cannot overwrite what a signal from the link
    // sets later.
    mPhase = Phase::Connecting;
    mReplyTimer.start(frameWaitMs);
    link->open();
    Q_EMIT stateChanged();
}

void CameraFeed::stop(bool sendStop)
{
    mReplyTimer.stop();
    mRetryTimer.stop();
    mAssembler.clear();
    if (mUsingMainLink) {
        if (sendStop)
            Q_EMIT outgoing(CameraWire::stopRequest());
        mUsingMainLink = false;
    }
    if (mLink) {
        CameraLink *link = mLink;
        // STOP travels from mFramer through dataToSend to mLink, so it must be sent before mLink
        // is closed and cleared.
        if (sendStop && link->isOpen())
            mFramer.sendPacket(CameraWire::stopRequest());
        link->disconnect(this);
        link->disconnect(&mFramer);
        link->close();
        mLink = nullptr;
        // The STOP can still leave before the link goes, also when the feed
        // itself goes now: deleting the link at once would reset the
        // connection and drop the STOP unread.
        link->setParent(nullptr);
        QTimer::singleShot(stopLingerMs, link, &QObject::deleteLater);
    }
    mFramer.resetState();
    mPhase = Phase::Idle;
    // A restart ends here and keeps the age timer running, because the old picture is still held
    // and goes on ageing.
    if (mActive)
        return;
    mAgeTimer.stop();
    setMessage(QString());
    Q_EMIT ageChanged();
    Q_EMIT stateChanged();
}

// ---- the fetch cycle ----

void CameraFeed::send(const QByteArray &payload)
{
    if (mUsingMainLink)
        Q_EMIT outgoing(payload);
    else if (mLink && mLink->isOpen())
        mFramer.sendPacket(payload);
}

void CameraFeed::ask()
{
    mAssembler.clear();
    // Start of the pacing interval: onDecoded() measures mMinIntervalMs from this request, not
    // from the arrival of the picture.
    mAskedAt = now();
    mPhase = Phase::Asking;
    send(CameraWire::frameRequest(mQuality, mLastFrameId, mSize));
    mReplyTimer.start(frameWaitMs);
}

void CameraFeed::pump()
{
    // Tops the window up to maxInFlight: with 3 reads unanswered, take() is given room for 1 more.
    // The timer restarts on each call, so readWaitMs limits the silence between pieces, not the
    // whole transfer.
    const QList<quint32> offsets = mAssembler.take(maxInFlight - mAssembler.inFlight());
    for (quint32 offset : offsets)
        send(CameraWire::readRequest(mAssembler.frameId, offset, CameraWire::pieceLength));
    mReplyTimer.start(readWaitMs);
}

// Common exit for failed rounds: drops the partial frame and parks the cycle until
// onRetryTimeout(). Even a delay of 0 goes through the event loop, so the caller returns first. An
// empty message means an ordinary pause, not an error.
void CameraFeed::retry(int delayMs, const QString &message)
{
    mReplyTimer.stop();
    mAssembler.clear();
    setMessage(message);
    mPhase = Phase::Waiting;
    mRetryTimer.start(delayMs);
    Q_EMIT stateChanged();
}

void CameraFeed::takePacket(const QByteArray &packet)
{
    if (mUsingMainLink)
        handlePayload(packet);
}

void CameraFeed::handlePayload(const QByteArray &payload)
{
    switch (CameraWire::commandOf(payload)) {
    case CameraWire::Frame: {
        CameraWire::FrameReply reply;
        if (mPhase == Phase::Asking && CameraWire::parseFrame(payload, reply))
            handleFrameReply(reply);
        break;
    }
    case CameraWire::Read: {
        CameraWire::ReadReply reply;
        // The frame id check drops late pieces of a frame given up earlier, which would otherwise
        // be mixed into the current one.
        if (mPhase == Phase::Reading && CameraWire::parseRead(payload, reply) &&
            reply.frameId == mAssembler.frameId)
            handleReadReply(reply);
        break;
    }
    default:
        break; // STOP replies and anything else
    }
}

void CameraFeed::handleFrameReply(const CameraWire::FrameReply &reply)
{
    switch (reply.result) {
    case CameraWire::Success:
        break;
    case CameraWire::Busy:
        retry(busyRetryMs, QString());
        return;
    case CameraWire::Replaced:
        retry(0, CameraWire::resultText(reply.result));
        return;
    default:
        retry(errorRetryMs, CameraWire::resultText(reply.result));
        return;
    }
    mReasks = 0;
    // Capture time on the feed's own clock: a reply at 10000 with age 120 gives 9880, so transfer
    // and decoding count towards the age. It is held apart from mCapturedAt because the previous
    // picture is still shown with its own time.
    mCaptureUnderWay = now() - reply.ageMs;
    if (!mAssembler.begin(reply)) {
        retry(badPictureRetryMs, tr("The camera sent a picture that did not add up."));
        return;
    }
    mPhase = Phase::Reading;
    if (mAssembler.complete())
        finish();
    else
        pump();
}

void CameraFeed::handleReadReply(const CameraWire::ReadReply &reply)
{
    if (reply.result != CameraWire::Success || !mAssembler.add(reply)) {
        // One refused or unusable piece abandons the whole frame; ask() clears the assembler and
        // requests a new one.
        ask();
        return;
    }
    mReasks = 0;
    if (mAssembler.complete())
        finish();
    else
        pump();
}

void CameraFeed::finish()
{
    mReplyTimer.stop();
    // Id and bytes are taken out before clear() empties the assembler; the id then waits in
    // mDecodingId until the decode ends.
    const quint32 frameId = mAssembler.frameId;
    const QByteArray bytes = mAssembler.complete() ? mAssembler.data : QByteArray();
    mAssembler.clear();
    if (!CameraWire::jpegLooksWhole(bytes)) {
        retry(damagedRetryMs, tr("A picture came through damaged."));
        return;
    }
    // The header alone tells the size: a picture larger than a camera sends
    // is refused before anything is decoded.
    const QSize size = CameraPicture::headerSize(bytes);
    if (!size.isValid()) {
        undecodable();
        return;
    }
    const QString refusal = CameraPicture::refusal(size);
    if (!refusal.isEmpty()) {
        retry(errorRetryMs, refusal);
        return;
    }
    // The worker holds its own copy of the bytes and touches nothing of the
    // feed: a feed that goes meanwhile leaves the result unread.
    mPhase = Phase::Decoding;
    mDecodingId = frameId;
    mDecodingBytes = int(bytes.size());
    mDecoder.setFuture(QtConcurrent::run([bytes] { return CameraPicture::decode(bytes); }));
}

void CameraFeed::onDecoded()
{
    // A stop or a restart since the decode began has moved the phase on.
    if (mPhase != Phase::Decoding)
        return;
    // A decode may end without any result, and reading one then is not allowed, so that case is
    // treated as a null image.
    const QImage image = mDecoder.future().resultCount() > 0 ? mDecoder.result() : QImage();
    if (image.isNull()) {
        undecodable();
        return;
    }
    acceptPicture(image, mDecodingId, mDecodingBytes);
    // Request to request pacing: asked at 1000 with an interval of 100, a picture ready at 1070
    // waits 30 ms, while one ready at 1250 is followed by the next request at once.
    const qint64 wait = mAskedAt + mMinIntervalMs - now();
    if (wait <= 0) {
        ask();
        return;
    }
    mPhase = Phase::Waiting;
    mRetryTimer.start(int(wait));
}

void CameraFeed::undecodable()
{
    // Without Qt's JPEG plugin every picture fails, so the message names that cause and the retry
    // is slower than for a single damaged picture.
    if (QImageReader::supportedImageFormats().contains("jpeg"))
        retry(damagedRetryMs, tr("A picture came through damaged."));
    else
        retry(errorRetryMs,
              tr("This build cannot show JPEG pictures: Qt's JPEG image plugin was not found."));
}

void CameraFeed::acceptPicture(const QImage &image, quint32 frameId, int bytes)
{
    mLastFrameId = frameId;
    mLastBytes = bytes;
    mImage = image;
    mCapturedAt = mCaptureUnderWay;
    if (mPreviousCapture >= 0) {
        const double dt = double(mCapturedAt - mPreviousCapture) / 1000.0;
        // Smoothed rate: the first interval is taken as it is, later ones move it by a fifth.
        // Captures 200 ms apart mean 5 per second, so a rate of 4 becomes 4.2. Equal or backward
        // capture times are skipped, which also avoids dividing by zero.
        if (dt > 0)
            mFps = mFps <= 0 ? 1.0 / dt : mFps + 0.2 * (1.0 / dt - mFps);
    }
    mPreviousCapture = mCapturedAt;
    ++mFrames;
    setMessage(QString());
    Q_EMIT frameChanged();
    Q_EMIT ageChanged();
    Q_EMIT stateChanged();
}

void CameraFeed::onReplyTimeout()
{
    if (mPhase == Phase::Connecting) {
        retry(errorRetryMs, tr("No answer from the camera board."));
        return;
    }
    ++mReasks;
    // On a link of its own the feed repeats its request after two silences in a row and rebuilds
    // the link at the third. On the main link it keeps asking, since that link is not its to
    // rebuild.
    if (mReasks < 3 || mUsingMainLink) {
        if (mPhase == Phase::Reading) {
            mAssembler.forgetAsked();
            pump();
        } else {
            ask();
        }
        return;
    }
    mReasks = 0;
    setMessage(tr("The camera board stopped answering."));
    start();
}

void CameraFeed::onRetryTimeout()
{
    if (!mActive)
        return;
    // A lost link cannot be reused, so start() makes a new one; on a link still open, or on the
    // main link, only the request is repeated.
    if (!mUsingMainLink && (!mLink || !mLink->isOpen())) {
        start();
        return;
    }
    ask();
    Q_EMIT stateChanged();
}

void CameraFeed::onAgeTick()
{
    Q_EMIT ageChanged();
    // A picture goes stale by time alone, with no other event to announce it. stateChanged goes
    // out only when the answer flips, up to about one tick late.
    const bool isStale = stale();
    if (isStale != mAnnouncedStale) {
        mAnnouncedStale = isStale;
        Q_EMIT stateChanged();
    }
}

// ---- stills and clearing ----

bool CameraFeed::showStill(const QString &path, int ageMs)
{
    const QString local = path.startsWith(QLatin1String("file:")) ? QUrl(path).toLocalFile() : path;
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QImage image = QImage::fromData(file.readAll());
    if (image.isNull())
        return false;
    mImage = image;
    // Back-dates the still so that it ages like a camera picture; a negative age counts as 0. The
    // frame count and rate are left alone.
    mCapturedAt = now() - std::max(ageMs, 0);
    Q_EMIT frameChanged();
    Q_EMIT ageChanged();
    Q_EMIT stateChanged();
    // The feed may be inactive, with this timer stopped, yet the still's age has to keep updating.
    mAgeTimer.start();
    return true;
}

void CameraFeed::clearFrame()
{
    mImage = QImage();
    mFrames = 0;
    mFps = 0;
    // Forgets the last capture time, so the gap across the clearing does not enter the new rate.
    mPreviousCapture = -1;
    Q_EMIT frameChanged();
    Q_EMIT ageChanged();
    Q_EMIT stateChanged();
}
