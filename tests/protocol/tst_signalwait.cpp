/*
 * Checks waits that block the caller while a nested event loop keeps delivering timers and
 * signals. The waits live in SignalWait: one ends on a signal, one on a bool flag, one on time
 * alone, and a byte-to-text helper is tested beside them. Emitter supplies the signals, and
 * single-shot timers queued before a wait starts trigger them from inside it. The return value
 * tells signal or flag (true) from timeout (false), and elapsed-time bounds confirm which one
 * ended the wait.
 */
#include "protocol/signalwait.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QtTest>

class Emitter : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void ping();
    void pong();
    void listed(const QList<int> &ids, const QString &name);

public:
    // QObject::receivers() is protected, so the count has to be exposed from a subclass.
    int pingReceivers() const { return receivers(SIGNAL(ping())); }
};

class TestSignalWait : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs these slots in declaration order. A slot ending in _data is not a test itself:
    // it fills the table for the slot of the same name, which then runs once per row.
    void signalBeforeTimeout();
    void timeoutBeforeSignal();
    void nestedWaitsUnwindInOrder();
    void signaturesAreNormalised_data();
    void signaturesAreNormalised();
    void unknownSignalOrSenderTimesOut();
    void sleepKeepsEventsFlowing();
    void waitUntilEndsOnTheFlagOrItsTime();
    void uuid2Str_data();
    void uuid2Str();
};

void TestSignalWait::signalBeforeTimeout()
{
    Emitter e;
    QTimer::singleShot(50, &e, &Emitter::ping);
    QElapsedTimer clock;
    clock.start();
    // "2ping()" is the string that SIGNAL(ping()) expands to: the signal code 2, then the
    // signature.
    QVERIFY(SignalWait::waitSignal(&e, "2ping()", 1000));
    // The 50 ms timer starts before the clock does, so slightly less than 50 can be measured. The
    // upper bound stays under the 1000 ms limit to show that the signal ended the wait.
    QVERIFY(clock.elapsed() >= 45);
    QVERIFY(clock.elapsed() < 900);
}

void TestSignalWait::timeoutBeforeSignal()
{
    Emitter e;
    QTimer::singleShot(200, &e, &Emitter::ping);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!SignalWait::waitSignal(&e, "2ping()", 10));
    QVERIFY(clock.elapsed() >= 9);
    // Staying below the 200 ms emission shows that the 10 ms limit ended the wait.
    QVERIFY(clock.elapsed() < 190);
    // The wait is over: its connection must be gone, so the late emission
    // cannot quit anything.
    QCOMPARE(e.pingReceivers(), 0);
}

void TestSignalWait::nestedWaitsUnwindInOrder()
{
    Emitter e;
    QStringList order;
    // At 10 ms this handler blocks in its own wait on top of the outer one. pong at 40 ms releases
    // the inner wait, the handler returns, and ping at 80 ms then releases the outer wait.
    QTimer::singleShot(10, &e, [&] {
        // Runs inside the outer wait: the inner one must finish first.
        order << QStringLiteral("inner start");
        const bool inner = SignalWait::waitSignal(&e, "2pong()", 1000);
        order << (inner ? QStringLiteral("inner signal") : QStringLiteral("inner timeout"));
    });
    QTimer::singleShot(40, &e, &Emitter::pong);
    QTimer::singleShot(80, &e, &Emitter::ping);
    const bool outer = SignalWait::waitSignal(&e, "2ping()", 2000);
    order << (outer ? QStringLiteral("outer signal") : QStringLiteral("outer timeout"));
    QCOMPARE(order, QStringList({"inner start", "inner signal", "outer signal"}));
}

void TestSignalWait::signaturesAreNormalised_data()
{
    QTest::addColumn<QString>("signature");
    QTest::newRow("normal form") << "2listed(QList<int>,QString)";
    // In Qt 6 QVector is an alias of QList, so this row, like the others, has to resolve to
    // Emitter::listed.
    QTest::newRow("QVector and spaces") << "2listed( QVector<int> , QString )";
    QTest::newRow("const references") << "2listed(const QList<int> &, const QString &)";
    QTest::newRow("no signal code") << "listed(QList<int>,QString)";
}

void TestSignalWait::signaturesAreNormalised()
{
    QFETCH(QString, signature);
    Emitter e;
    QTimer::singleShot(5, &e, [&e] { Q_EMIT e.listed({1, 2}, QStringLiteral("x")); });
    QVERIFY(SignalWait::waitSignal(&e, signature, 2000));
}

void TestSignalWait::unknownSignalOrSenderTimesOut()
{
    Emitter e;
    // Must be set before the wait that prints the warning. The test also fails if the expected
    // message never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No such signal"));
    QVERIFY(!SignalWait::waitSignal(&e, "2nothing()", 10));
    QVERIFY(!SignalWait::waitSignal(nullptr, "2ping()", 10));
}

void TestSignalWait::sleepKeepsEventsFlowing()
{
    bool fired = false;
    // This timer can fire only if events are processed during the 30 ms sleep.
    QTimer::singleShot(5, [&] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    SignalWait::sleepWithEventLoop(30);
    QVERIFY(fired);
    QVERIFY(clock.elapsed() >= 28);
}

void TestSignalWait::waitUntilEndsOnTheFlagOrItsTime()
{
    // A handler that runs inside the wait ends it; a wait of its own
    // nested in that handler ends first.
    bool outerDone = false;
    bool innerDone = false;
    bool innerResult = false;
    // At about 10 ms this handler starts a second timer and waits on innerDone, which is set at
    // about 20 ms. outerDone is set only after the inner wait returns, so innerResult is already
    // written when the outer wait ends.
    QTimer::singleShot(10, [&] {
        QTimer::singleShot(10, [&] { innerDone = true; });
        innerResult = SignalWait::waitUntil(innerDone, 2000);
        outerDone = true;
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(SignalWait::waitUntil(outerDone, 2000));
    QVERIFY(innerResult);
    QVERIFY(clock.elapsed() < 1500);

    // Nothing sets it: the time runs out.
    const bool never = false;
    clock.restart();
    QVERIFY(!SignalWait::waitUntil(never, 20));
    QVERIFY(clock.elapsed() >= 19);

    // Already set: no wait at all.
    const bool already = true;
    QVERIFY(SignalWait::waitUntil(already, 2000));
}

void TestSignalWait::uuid2Str_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("space");
    QTest::addColumn<QString>("text");
    // The bytes 0A FF 00 cover a leading zero digit, upper-case letters and a zero byte that must
    // not cut the text short. With spacing on, the space stands between bytes only, with none at
    // the end.
    QTest::newRow("plain") << QByteArray::fromHex("0aff00") << false << "0AFF00";
    QTest::newRow("spaced") << QByteArray::fromHex("0aff00") << true << "0A FF 00";
    QTest::newRow("one byte") << QByteArray::fromHex("7b") << true << "7B";
    QTest::newRow("empty") << QByteArray() << true << "";
}

void TestSignalWait::uuid2Str()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, space);
    QFETCH(QString, text);
    QCOMPARE(SignalWait::uuid2Str(bytes, space), text);
}

// Creates the application object that the timers and event loops need. The moc include after it
// supplies the meta-object code for the Q_OBJECT classes defined in this .cpp.
QTEST_MAIN(TestSignalWait)
#include "tst_signalwait.moc"
