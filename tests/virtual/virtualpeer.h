#ifndef BRINDLOW_TESTS_VIRTUALPEER_H
#define BRINDLOW_TESTS_VIRTUALPEER_H

#include "protocol/packet.h"
#include "protocol/vbytearray.h"
#include "virtual/virtualruxo.h"

#include <QList>
#include <QMetaObject>
#include <QTimer>

#include <memory>

// The tool's side of a link to the simulated controller: frames requests,
// writes them into it and unframes what it answers.
class VirtualPeer
{
public:
    VirtualPeer()
    {
        QObject::connect(&reader, &Packet::packetReceived,
                         [this](const QByteArray &p) { replies.append(p); });
        reset();
    }

    // A fresh controller, as after a restart of the application.
    void reset()
    {
        ruxo.reset();
        ruxo = std::make_unique<VirtualRuxo>();
        QObject::connect(ruxo.get(), &VirtualRuxo::dataToSend, &reader, &Packet::processData);
    }

    static QByteArray frame(const QByteArray &payload)
    {
        Packet framer;
        QByteArray out;
        QObject::connect(&framer, &Packet::dataToSend, [&](const QByteArray &f) { out = f; });
        framer.sendPacket(payload);
        return out;
    }

    // Sends one request; returns its one reply, or empty when none came.
    QByteArray request(const QByteArray &payload)
    {
        replies.clear();
        ruxo->processData(frame(payload));
        return replies.size() == 1 ? replies.constFirst() : QByteArray();
    }

    static VByteArray payload(int commandId)
    {
        VByteArray p;
        p.vbAppendUint8(uchar(commandId));
        return p;
    }

    // A code-slot container as the uploader writes it.
    static QByteArray container(const QByteArray &payload, quint16 mode = 1)
    {
        VByteArray checked;
        checked.vbAppendUint16(mode);
        checked.append(payload);
        VByteArray out;
        out.vbAppendUint32(quint32(payload.size()));
        out.vbAppendUint16(
            Packet::crc16(reinterpret_cast<const uchar *>(checked.constData()), checked.size()));
        out.append(checked);
        return out;
    }

    // Writes bytes into a code slot in chunks; false when a chunk failed.
    bool upload(int commandId, const QByteArray &data, int chunk = 300)
    {
        for (qsizetype at = 0; at < data.size(); at += chunk) {
            VByteArray w = payload(commandId);
            w.vbAppendUint32(quint32(at));
            w.append(data.mid(at, chunk));
            const QByteArray reply = request(w);
            if (reply.size() != 6 || reply.at(1) != 1)
                return false;
        }
        return true;
    }

    QTimer *timer(const char *name) const { return ruxo->findChild<QTimer *>(QLatin1String(name)); }
    static void fire(QTimer *timer) { QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection); }

    std::unique_ptr<VirtualRuxo> ruxo;
    Packet reader;
    QList<QByteArray> replies;
};

#endif // BRINDLOW_TESTS_VIRTUALPEER_H
