// The LispBM console's exchange against the fake board over loopback TCP:
// a command as sent, the controller's answer after it, and a word when none
// came in time. The wait's end is driven by the test.
#include "fakeboard.h"
#include "testhome.h"

#include "packages/transfer/lisprepl.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestLispRepl : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;

    static QStringList lines(const QSignalSpy &spy)
    {
        QStringList out;
        for (const QList<QVariant> &args : spy)
            out.append(args.at(0).toString());
        return out;
    }

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_lisprepl")); }

    void exchange_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("answer"); // what the board prints, empty: nothing
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("sent"); // the REPL commands the board received

        QTest::newRow("answered") << true << "(+ 1 2)"
                                  << "3" << QStringList{"> (+ 1 2)", "3"} << QStringList{"(+ 1 2)"};
        QTest::newRow("no answer") << true << "(loopforever)"
                                   << "" << QStringList{"> (loopforever)", "No answer from the controller."}
                                   << QStringList{"(loopforever)"};
        QTest::newRow("blank") << true << "   "
                               << "" << QStringList{} << QStringList{};
        QTest::newRow("not connected")
            << false << "(+ 1 2)"
            << "3" << QStringList{"> (+ 1 2)", "Not connected to a controller: nothing was sent."}
            << QStringList{};
    }
    void exchange()
    {
        QFETCH(bool, connected);
        QFETCH(QString, command);
        QFETCH(QString, answer);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, sent);
        FakeBoard board;
        QVERIFY(board.listen());
        if (!answer.isEmpty())
            board.replLines.insert(command, answer);
        RuxoInterface session;
        session.parameterSets()->configLoadLatest();
        if (connected) {
            session.connectTcp(QStringLiteral("127.0.0.1"), board.port());
            QTRY_VERIFY(session.fwRx());
        }
        LispRepl repl;
        repl.setRuxo(&session);
        QSignalSpy said(&repl, &LispRepl::line);

        QCOMPARE(repl.send(command), !sent.isEmpty());
        QTRY_COMPARE(board.replCommands(), sent);
        if (!answer.isEmpty() && connected)
            QTRY_COMPARE(said.size(), 2);
        // The time runs out: said once for a command nothing answered.
        repl.answerWaitExpired();
        repl.answerWaitExpired();
        QCOMPARE(lines(said), shown);
        session.disconnectPort();
    }

    // A second command sent after the first was answered waits afresh: the
    // first's answer does not end the second's wait.
    void eachCommandWaitsForItsAnswer()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        board.replLines.insert(QStringLiteral("(first)"), QStringLiteral("1"));
        RuxoInterface session;
        session.parameterSets()->configLoadLatest();
        session.connectTcp(QStringLiteral("127.0.0.1"), board.port());
        QTRY_VERIFY(session.fwRx());
        LispRepl repl;
        repl.setRuxo(&session);
        QSignalSpy said(&repl, &LispRepl::line);
        QVERIFY(repl.send(QStringLiteral("(first)")));
        QTRY_COMPARE(said.size(), 2);
        QVERIFY(repl.send(QStringLiteral("(second)")));
        QTRY_COMPARE(board.replCommands().size(), 2);
        repl.answerWaitExpired();
        QCOMPARE(lines(said),
                 QStringList({"> (first)", "1", "> (second)", "No answer from the controller."}));
        session.disconnectPort();
    }
};

QTEST_GUILESS_MAIN(TestLispRepl)
#include "tst_lisprepl.moc"
