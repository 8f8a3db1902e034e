/*
 * Connects to a paired board through a relay and then carries bytes both ways over TLS. An attempt
 * sends the rendezvous token in plain TCP, waits for the relay's one-line answer, starts TLS on
 * the same socket and compares the peer certificate's SHA-256 with that of the paired device.
 * mState records how far this has come, and the socket's slots act according to it. One timer
 * bounds the whole attempt; a second sends keep-alives once the connection is secure. Failures
 * after the start are told through error().
 */
#include "hubclient.h"

#include "hub/hubidentity.h"
#include "hub/hublog.h"
#include "hub/hubpairing.h"

#include <QCryptographicHash>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace {

// The controller frame of the one-byte payload 30 ("alive"), which has no
// reply.
const QByteArray keepAliveFrame = QByteArray::fromHex("02011ef3ff03");

// Shared by onSocketError(), for a handshake that broke off, and onTimeout(), for a retry that got
// no answer from the relay.
QString boardEndedText(const QString &reason)
{
    return HubClient::tr("The board ended the connection before it was secure (%1). It may not accept this "
                         "computer: never paired, or removed by its owner.")
        .arg(reason);
}

} // namespace

HubClient::HubClient(QObject *parent)
    : QObject(parent)
    , mAttemptTimer(new QTimer(this))
    , mHeartbeatTimer(new QTimer(this))
{
    mAttemptTimer->setSingleShot(true);
    mAttemptTimer->setTimerType(Qt::PreciseTimer);
    connect(mAttemptTimer, &QTimer::timeout, this, &HubClient::onTimeout);
    mHeartbeatTimer->setInterval(heartbeatIntervalMs);
    mHeartbeatTimer->setTimerType(Qt::PreciseTimer);
    connect(mHeartbeatTimer, &QTimer::timeout, this, &HubClient::onHeartbeat);
}

HubClient::~HubClient()
{
    // Detaches the socket while this object is still whole, so that its closing cannot call slots
    // during destruction.
    reset();
}

// True means only that an attempt has begun; its outcome arrives by signal. The checks ahead of
// reset() leave an existing connection running when they fail, while reset() ends it without a
// signal.
bool HubClient::connectToDevice(const QString &host, int port, const QByteArray &secret,
                                const QByteArray &deviceCertPem, const HubIdentity *identity)
{
    if (!identity || !identity->isReady()) {
        qCWarning(lcHub) << "hub client: this installation has no identity to present";
        return false;
    }
    const QByteArray token = HubPairing::rendezvousToken(secret);
    if (token.isEmpty()) {
        qCWarning(lcHub) << "hub client: the rendezvous secret is not" << HubPairing::secretLength << "bytes";
        return false;
    }
    QByteArray devicePem = deviceCertPem;
    if (devicePem.endsWith('\0'))
        devicePem.chop(1);
    const QSslCertificate device(devicePem, QSsl::Pem);
    if (device.isNull()) {
        qCWarning(lcHub) << "hub client: the paired device's certificate did not parse";
        return false;
    }
    // The last byte of both texts is cut without a look at it, so certPem() and keyPem() have to
    // end in one extra byte, such as a C string's terminator.
    const QSslCertificate own(identity->certPem().chopped(1), QSsl::Pem);
    const QSslKey key(identity->keyPem().chopped(1), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    if (own.isNull() || key.isNull()) {
        qCWarning(lcHub) << "hub client: this installation's own identity did not parse";
        return false;
    }

    reset();
    const QByteArray side = HubPairing::rendezvousSide(secret);
    if (side.size() != HubPairing::sideLength) {
        qCWarning(lcHub) << "hub client: could not derive this installation's side";
        return false;
    }
    mToken = token;
    mSide = side;
    // Hashed over the DER form, so line breaks or other differences in the PEM text do not matter.
    mExpectedFingerprint = QCryptographicHash::hash(device.toDer(), QCryptographicHash::Sha256);
    mHost = host;
    mPort = port;
    mCertificate = own;
    mKey = key;
    // Each call grants one retry of its own.
    mRetried = false;
    mRetryReason.clear();
    startAttempt();
    return true;
}

void HubClient::disconnectFromDevice()
{
    // Read before reset() sets Idle. Giving up an unfinished attempt therefore emits nothing.
    const bool wasSecure = mState == Secure;
    reset();
    if (wasSecure)
        Q_EMIT disconnectedFromDevice();
}

void HubClient::poll()
{
    if (mState == Secure && mSocket && mSocket->bytesAvailable() > 0)
        onReadyRead();
}

void HubClient::writeData(const QByteArray &data)
{
    // Outside Secure the data is dropped, so nothing of it can reach the relay in plain text.
    if (mState == Secure && mSocket)
        mSocket->write(data);
}

void HubClient::dropSocket()
{
    if (!mSocket)
        return;
    // Disconnected first, because abort() can emit disconnected() at once and onDisconnected()
    // would then change the state. deleteLater() is needed since a retry gets here from within the
    // socket's own error signal.
    disconnect(mSocket, nullptr, this, nullptr);
    mSocket->abort();
    mSocket->deleteLater();
    mSocket = nullptr;
}

void HubClient::startAttempt()
{
    dropSocket();
    mRelayReply.clear();
    mPeerFingerprint.clear();

    mSocket = new QSslSocket(this);
    QSslConfiguration configuration = mSocket->sslConfiguration();
    configuration.setLocalCertificate(mCertificate);
    configuration.setPrivateKey(mKey);
    // In TLS 1.2 the client waits for the server's last handshake message, so a board's refusal of
    // our certificate arrives before encrypted() and is handled as a handshake error.
    configuration.setProtocol(QSsl::TlsV1_2);
    // Requests the certificate but lets the handshake finish without a valid chain; the
    // fingerprint in onEncrypted() decides.
    configuration.setPeerVerifyMode(QSslSocket::QueryPeer);
    mSocket->setSslConfiguration(configuration);

    connect(mSocket, &QSslSocket::connected, this, &HubClient::onConnected);
    connect(mSocket, &QSslSocket::readyRead, this, &HubClient::onReadyRead);
    connect(mSocket, &QSslSocket::encrypted, this, &HubClient::onEncrypted);
    connect(mSocket, &QSslSocket::disconnected, this, &HubClient::onDisconnected);
    connect(mSocket, &QSslSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { onSocketError(int(e)); });
    connect(mSocket, &QSslSocket::sslErrors, this, &HubClient::onSslErrors);

    // Set before connecting, as onConnected() ignores the signal in any other state. Starting the
    // timer again gives a retry the full time.
    mState = ConnectingToRelay;
    mAttemptTimer->start(attemptTimeoutMs);
    mSocket->connectToHost(mHost, quint16(mPort), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void HubClient::onConnected()
{
    if (mState != ConnectingToRelay)
        return;
    mState = AwaitingRelay;
    // The token is a secret shared with the board: none of it is logged.
    qCDebug(lcHub).noquote() << "hub client: connected, asking for token, side" << mSide.toHex();
    // Sends small frames at once instead of holding them back to be merged.
    mSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    mSocket->write(HubPairing::relayHandshake(mToken, mSide));
}

void HubClient::onReadyRead()
{
    if (!mSocket)
        return;
    if (mState == Secure) {
        const QByteArray data = mSocket->readAll();
        if (!data.isEmpty())
            Q_EMIT dataReceived(data);
    } else if (mState == AwaitingRelay) {
        if (readRelayReply()) {
            // Set before TLS starts, so that an error from here on is judged as a handshake error
            // and not as an unreachable relay.
            mState = Handshaking;
            mSocket->startClientEncryption();
        }
    }
}

// True only once a whole "ok" line is in. A partial answer stays in mRelayReply for the next
// readyRead: after "o", a later "k\r\n" completes it, the "\r" being trimmed.
bool HubClient::readRelayReply()
{
    // Byte by byte: the board's first TLS bytes may follow the answer in the
    // same segment and must stay for the handshake.
    char c = 0;
    while (mSocket && mSocket->bytesAvailable() > 0 && mSocket->getChar(&c)) {
        if (c == '\n') {
            const QByteArray line = mRelayReply.trimmed();
            mRelayReply.clear();
            if (line == "ok")
                return true;
            fail(tr("The relay refused the connection: %1").arg(QString::fromLatin1(line)));
            return false;
        }
        mRelayReply.append(c);
        // The newline is not counted, so a line of exactly maxRelayReply bytes is still accepted.
        if (mRelayReply.size() > maxRelayReply) {
            fail(tr("The relay sent a reply that is not one."));
            return false;
        }
    }
    return false;
}

void HubClient::onEncrypted()
{
    const QSslCertificate peer = mSocket->peerCertificate();
    if (peer.isNull()) {
        fail(tr("The device presented no certificate."));
        return;
    }
    mPeerFingerprint = QCryptographicHash::hash(peer.toDer(), QCryptographicHash::Sha256);
    if (mPeerFingerprint != mExpectedFingerprint) {
        fail(tr("This is not the device that was paired. Expected %1, got %2.")
                 .arg(HubPairing::fingerprintText(mExpectedFingerprint),
                      HubPairing::fingerprintText(mPeerFingerprint)));
        return;
    }
    mAttemptTimer->stop();
    // Has to precede onHeartbeat(), which writes only when Secure. That call sends the first
    // keep-alive now instead of one interval later.
    mState = Secure;
    onHeartbeat();
    mHeartbeatTimer->start();
    Q_EMIT connected();
    // A receiver of connected() may have disconnected already, hence the new check of mSocket.
    // Bytes that came with the end of the handshake are delivered here, after connected().
    if (mSocket && mSocket->bytesAvailable() > 0)
        onReadyRead();
}

void HubClient::onSslErrors(const QList<QSslError> &errors)
{
    QList<QSslError> accepted;
    for (const QSslError &e : errors) {
        switch (e.error()) {
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::CertificateUntrusted:
        case QSslError::HostNameMismatch:
            accepted.append(e);
            break;
        default:
            qCWarning(lcHub) << "hub client: refusing the handshake:" << e.errorString();
            return;
        }
    }
    // The pin decides, in onEncrypted(); no authority vouches for a board.
    mSocket->ignoreSslErrors(accepted);
}

void HubClient::onSocketError(int socketError)
{
    // When Secure, the end is told by onDisconnected() instead; when Idle, the attempt is already
    // over.
    if (mState == Idle || mState == Secure || !mSocket)
        return;
    const QString text = mSocket->errorString();
    qCDebug(lcHub) << "hub client: socket error in state" << int(mState) << socketError << text;
    if (mState == ConnectingToRelay || mState == AwaitingRelay) {
        fail(tr("Could not reach the relay: %1").arg(text));
    } else if (socketError == QAbstractSocket::RemoteHostClosedError && !mRetried) {
        // Only a handshake can get here, and only once per connectToDevice(). The reason is kept
        // because the second attempt may just time out at the relay, and onTimeout() then reports
        // this first close.
        mRetried = true;
        mRetryReason = text;
        qCDebug(lcHub) << "hub client: the relay's partner closed before TLS, most likely a connection the "
                          "board left behind at the relay; trying once more";
        startAttempt();
    } else if (text.contains(QLatin1String("unknown ca"), Qt::CaseInsensitive)) {
        // The TLS alert is recognised by its wording in the error text.
        fail(tr("The board refused this computer: it is not on the board's list of who may connect. It was "
                "never paired, or its owner removed it. Ask the owner to pair or invite you again."));
    } else {
        fail(boardEndedText(text));
    }
}

void HubClient::onTimeout()
{
    qCDebug(lcHub) << "hub client: timed out in state" << int(mState);
    switch (mState) {
    case ConnectingToRelay:
        fail(tr("The relay did not answer."));
        break;
    case AwaitingRelay:
        fail(mRetried ? boardEndedText(mRetryReason) : tr("The device is not waiting at the relay."));
        break;
    case Handshaking:
        fail(tr("The device did not complete the encrypted handshake."));
        break;
    case Idle:
    case Secure:
        break;
    }
}

void HubClient::onHeartbeat()
{
    if (mState == Secure && mSocket)
        mSocket->write(keepAliveFrame);
}

void HubClient::fail(const QString &message)
{
    const State old = mState;
    // Idle before abort(), so that an onDisconnected() it triggers finds nothing secure and
    // disconnectedFromDevice() is not emitted twice. The aborted socket stays until startAttempt()
    // or reset() drops it.
    mState = Idle;
    mAttemptTimer->stop();
    mHeartbeatTimer->stop();
    if (mSocket)
        mSocket->abort();
    Q_EMIT error(message);
    if (old == Secure)
        Q_EMIT disconnectedFromDevice();
}

void HubClient::onDisconnected()
{
    const State old = mState;
    mState = Idle;
    mAttemptTimer->stop();
    mHeartbeatTimer->stop();
    if (old == Secure)
        Q_EMIT disconnectedFromDevice();
}

// Emits nothing, so a caller that owes a signal has to look at mState first. Token, side and host
// stay until the next connectToDevice() replaces them.
void HubClient::reset()
{
    mState = Idle;
    mAttemptTimer->stop();
    mHeartbeatTimer->stop();
    mRelayReply.clear();
    mPeerFingerprint.clear();
    dropSocket();
}
