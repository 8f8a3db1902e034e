/*
 * Holds the caller in a local event loop until a signal, a flag or a single-shot timer ends the
 * wait, and formats bytes as hexadecimal. Each wait keeps its loop and timer on its own stack, so
 * nested waits share no state here.
 */
#include "signalwait.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

QByteArray SignalWait::normalisedSignal(const QString &signal)
{
    QByteArray text = signal.toLocal8Bit().trimmed();
    QByteArray code = "2";
    // A leading digit is taken as the signal code; otherwise "2", which SIGNAL() also puts in
    // front, is used. Both " ready( int )" and "2ready(int)" give "2ready(int)".
    if (!text.isEmpty() && text.at(0) >= '0' && text.at(0) <= '9') {
        code = text.left(1);
        text.remove(0, 1);
    }
    return code + QMetaObject::normalizedSignature(text.constData());
}

bool SignalWait::waitSignal(QObject *sender, const QString &signal, int timeoutMs)
{
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::PreciseTimer);
    timeout.start(timeoutMs);

    const QByteArray sig = normalisedSignal(signal);
    QMetaObject::Connection viaSignal;
    // With a null sender only the timer can end the loop, and the result is false.
    if (sender)
        viaSignal = QObject::connect(sender, sig.constData(), &loop, SLOT(quit()));
    QMetaObject::Connection viaTimer = QObject::connect(&timeout, SIGNAL(timeout()), &loop, SLOT(quit()));

    loop.exec();

    QObject::disconnect(viaSignal);
    QObject::disconnect(viaTimer);
    // A single-shot timer turns inactive when it fires, so one still active means the timeout did
    // not come first.
    return timeout.isActive();
}

bool SignalWait::waitUntil(const bool &done, int timeoutMs)
{
    bool expired = false;
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::PreciseTimer);
    // The timeout also wakes processEvents, which could otherwise block with no event left to
    // come.
    QObject::connect(&timeout, &QTimer::timeout, &timeout, [&expired] { expired = true; });
    timeout.start(timeoutMs);
    QEventLoop loop;
    // A flag already set returns at once, without handling events.
    while (!done && !expired)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    return done;
}

void SignalWait::sleepWithEventLoop(int timeMs)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QMetaObject::Connection c = QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeMs);
    loop.exec();
    QObject::disconnect(c);
}

QString SignalWait::uuid2Str(const QByteArray &uuid, bool space)
{
    QString result;
    for (int i = 0; i < uuid.size(); i++) {
        if (space && i > 0)
            result += QLatin1Char(' ');
        // The quint8 cast keeps bytes from 0x80 up from turning negative; 0x0A and 0xFF give
        // "0AFF", or "0A FF" with spaces.
        result += QStringLiteral("%1").arg(quint8(uuid.at(i)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return result;
}
