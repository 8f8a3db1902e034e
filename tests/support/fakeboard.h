#ifndef BRINDLOW_TESTS_FAKEBOARD_H
#define BRINDLOW_TESTS_FAKEBOARD_H

#include "protocol/datatypes.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

class Packet;

// A scripted controller on a loopback TCP port for tests: it speaks the framed
// protocol, answers each command id the way a test scripts it (answer, stay
// silent, answer late, answer something else), and has further controllers
// behind it on a simulated CAN bus that answer forwarded payloads as their own.
class FakeBoard : public QObject
{
    Q_OBJECT

public:
    // What a board answers to one request: zero or more payloads, sent after
    // `delayMs` (0: on the next turn of the event loop).
    struct Reply
    {
        QList<QByteArray> payloads;
        int delayMs = 0;
    };
    using Responder = std::function<Reply(const QByteArray &request)>;

    // The motor and app configurations a controller holds, as the serialized
    // bodies the protocol carries (signature first). Tests decode and build
    // them with the configuration classes; the board only stores bytes.
    struct ConfigStore
    {
        QByteArray mc, app;               // working copies, read by 14 / 17
        QByteArray mcStored, appStored;   // what survives a reboot
        QByteArray mcDefault, appDefault; // answers to 15 / 18
        int mcWrites = 0, appWrites = 0, appNoStoreWrites = 0;
        bool silentOnWrites = false; // takes writes but never acknowledges
    };

    // One controller: the board itself (CAN id -1) or a node behind it.
    class Node
    {
    public:
        FW_RX_PARAMS firmware;
        QHash<int, Responder> responders;
        std::shared_ptr<ConfigStore> configs;

        // Makes this controller hold configurations: it answers reads of the
        // working, stored and default copies and takes writes (13 and 16
        // store, 149 changes the working app copy only), acknowledging each.
        ConfigStore &holdConfigs(const QByteArray &mcBody, const QByteArray &appBody);

        // Answers `commandId` with the payloads the responder returns.
        void respond(int commandId, Responder responder)
        {
            responders.insert(commandId, std::move(responder));
        }
        // Answers `commandId` with one fixed payload.
        void answer(int commandId, const QByteArray &payload, int delayMs = 0);
        // Never answers `commandId` (the default for ids without responder,
        // except the firmware version, which answers from `firmware`).
        void silence(int commandId)
        {
            responders.insert(commandId, [](const QByteArray &) { return Reply{}; });
        }
    };

    explicit FakeBoard(QObject *parent = nullptr);
    ~FakeBoard() override;

    bool listen();
    quint16 port() const;

    Node &board() { return mBoard; }
    // Adds (or returns) the controller with this id on the CAN bus.
    Node &canNode(int id);
    void removeCanNode(int id) { mCanNodes.remove(id); }
    QList<int> canNodeIds() const { return mCanNodes.keys(); }

    // Lines a REPL or terminal command answers with: the request's text is
    // looked up, unknown texts get `defaultReplLine`.
    QHash<QString, QString> replLines;
    QString defaultReplLine;

    // Cuts the link: closes the socket of the connected tool.
    void dropConnection();
    bool isConnected() const;

    // Every payload received, in order (forwarded ones with their prefix).
    QList<QByteArray> received;
    // Every byte received since the tool connected, as it came.
    QByteArray rawReceived;
    int receivedCount(int commandId) const;
    // The texts of the REPL commands the board itself received, in order.
    QStringList replCommands() const;
    // Payloads received in the raw login line area before framing, e.g. a
    // hub line "RUXOTOOL:id:pw\n" when `expectLoginLine` is set.
    bool expectLoginLine = false;
    QByteArray loginLine;

    // A firmware-version reply payload for `fw`.
    static QByteArray fwVersionPayload(const FW_RX_PARAMS &fw);
    // A default controller identity: 7.01, hardware "FAKE75", a fixed id.
    static FW_RX_PARAMS defaultFirmware();

    void sendPayload(const QByteArray &payload);
    // Bytes as they stand, unframed: line noise, a frame cut short.
    void sendRaw(const QByteArray &bytes);
    // The board behind a radio (FakeBleBackend::attach): bytes a central
    // wrote; the board's frames go out as dataToSend as well.
    void processData(const QByteArray &bytes);

Q_SIGNALS:
    void dataToSend(const QByteArray &frame);
    void payloadReceived(const QByteArray &payload);
    void clientConnected();
    void clientDisconnected();

private:
    void onNewConnection();
    void onReadyRead();
    void handlePayload(const QByteArray &payload);
    Reply replyOf(Node &node, const QByteArray &request) const;
    void deliver(const Reply &reply);

    QTcpServer mServer;
    QPointer<QTcpSocket> mSocket;
    Packet *mPacket;
    Node mBoard;
    QMap<int, Node> mCanNodes;
};

#endif // BRINDLOW_TESTS_FAKEBOARD_H
