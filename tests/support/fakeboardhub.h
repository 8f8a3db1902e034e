#ifndef BRINDLOW_TESTS_FAKEBOARDHUB_H
#define BRINDLOW_TESTS_FAKEBOARDHUB_H

#include "fakeboard.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

// A bridge board's side of hub provisioning (command 160) on a FakeBoard
// node: its identity (a certificate the test made), KEYGEN, the certificate
// handed out in chunks, the rendezvous secret, the tools it lets connect
// (owners and friends, added from chunked certificates, listed and
// removed) and the crash-report owner keys, with the refusals a board
// gives. A test scripts misbehaviour per sub-command with `overrides`.
struct FakeBoardHub
{
    struct Tool
    {
        bool isFriend = false;
        QByteArray fingerprint; // SHA-256 of the certificate's DER form
    };

    QByteArray cert;               // the board's certificate (PEM); empty: no identity
    QList<QByteArray> keygenCerts; // what each KEYGEN makes, in order
    QByteArray secret = QByteArray(32, 'r');
    QList<Tool> tools;
    int maxTools = 8;
    QList<QByteArray> ownerKeys;            // the 65-byte points received
    int ownerRefusal = 0;                   // 0 takes the key; else the reason byte sent
    bool ownerRefusalWithoutReason = false; // refuses in a 3-byte reply
    int certChunkBytes = 400;               // per DEVICE_CERT reply
    // Prints "hub_prov: <what> refused on this link" instead of answering.
    bool refusedOnThisLink = false;
    int delayMs = 0;
    // Answers this many requests of a sub-command, then no more.
    QHash<int, int> answersBeforeSilence;
    // Answers a sub-command the test's way instead.
    QHash<int, FakeBoard::Responder> overrides;
    // Every provisioning request (after 160), in order.
    QList<QByteArray> requests;

    static std::shared_ptr<FakeBoardHub> install(FakeBoard::Node &node);

    // The sub-commands received, in order.
    QList<int> subCommands() const;
    static QByteArray fingerprintOf(const QByteArray &pem);

    // A custom configuration holding the hub client's settings: the
    // compressed description and serialized values, for FakeBoardContent.
    static QByteArray hubConfigDescription();
    static QByteArray hubConfigValues(bool useHub, const QString &url, int port);

private:
    FakeBoard::Reply answer(const QByteArray &request);
    QByteArray status() const;
    QByteArray takeToolChunk(int sub, const QByteArray &request);

    QByteArray mPendingTool; // the certificate being received
};

#endif // BRINDLOW_TESTS_FAKEBOARDHUB_H
