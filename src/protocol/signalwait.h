#ifndef BRINDLOW_PROTOCOL_SIGNALWAIT_H
#define BRINDLOW_PROTOCOL_SIGNALWAIT_H

#include <QByteArray>
#include <QString>

class QObject;

// Waits that keep the event loop running, for procedures written as "send a
// request, wait for the reply, go on". Transports, timers and the user
// interface stay live while a wait runs, and waits may nest.
class SignalWait
{
public:
    // Waits until `sender` emits `signal` or `timeoutMs` passes; true when the
    // signal came first. `signal` is Qt's string form with the signal code in
    // front, e.g. "2ackReceived(QString)"; it is normalised first, so spaces,
    // const references and QVector still match.
    static bool waitSignal(QObject *sender, const QString &signal, int timeoutMs);
    // Handles events until `done` turns true or `timeoutMs` passes; returns
    // `done`. Whatever sets `done` (a handler of the reply, connected before
    // the request went out) ends the wait without waking the event loop, so
    // a round trip costs no system calls beyond the link's own.
    static bool waitUntil(const bool &done, int timeoutMs);
    static void sleepWithEventLoop(int timeMs);
    // Upper-case hexadecimal, two digits per byte, optionally space-separated.
    static QString uuid2Str(const QByteArray &uuid, bool space);

    // The signature `waitSignal` connects to; exposed for its tests.
    static QByteArray normalisedSignal(const QString &signal);
};

#endif // BRINDLOW_PROTOCOL_SIGNALWAIT_H
