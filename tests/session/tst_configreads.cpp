// Whether the session's motor and app sets hold the connected controller's
// values, and the configuration reads a page asks for, against the scripted
// fake board: a controller that answers, stays silent, sends what cannot be
// read or drops the link, and a node behind it on the bus.
#include "fakeboard.h"
#include "testhome.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/configreads.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

class TestConfigReads : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<FakeBoard> mBoard;
    std::unique_ptr<RuxoInterface> mRuxo;
    QByteArray mMcBody;
    QByteArray mAppBody;
    QString mName; // the board's hardware name

    ConfigReads *reads() const { return mRuxo->configReads(); }
    QTimer *timer(bool motor) const
    {
        return reads()->findChild<QTimer *>(motor ? QStringLiteral("motorReadTimer")
                                                  : QStringLiteral("appReadTimer"));
    }
    QString note(bool motor) const { return motor ? reads()->motorNote() : reads()->appNote(); }
    void connectBoard()
    {
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QVERIFY(QTest::qWaitFor([&] { return mRuxo->fwRx(); }, 5000));
    }
    QString notRead() const { return QStringLiteral("The values shown were not read from %1.").arg(mName); }
    QString named(QString text) const { return text.replace(QStringLiteral("%1"), mName); }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_configreads"));
        RuxoInterface ruxo;
        ruxo.parameterSets()->configLoadLatest();
        // The controller's own values differ from the parameter files'.
        ConfigParams mc;
        mc = *ruxo.mcConfig();
        mc.updateParamDouble(QStringLiteral("l_current_max"), 42);
        VByteArray vb;
        mc.serialize(vb);
        mMcBody = vb;
        VByteArray app;
        ruxo.appConfig()->serialize(app);
        mAppBody = app;
        mName = FakeBoard::defaultFirmware().hw;
    }

    void init()
    {
        mBoard = std::make_unique<FakeBoard>();
        QVERIFY(mBoard->listen());
        mBoard->board().holdConfigs(mMcBody, mAppBody);
        mRuxo = std::make_unique<RuxoInterface>();
        mRuxo->parameterSets()->configLoadLatest();
    }

    void cleanup()
    {
        mRuxo.reset();
        mBoard.reset();
    }

    // The sets hold the parameter files' defaults until the controller's
    // values are read; with no controller there is nothing to compare.
    void notesSayWhatWasNotRead()
    {
        QCOMPARE(reads()->motorNote(), QString());
        connectBoard();
        QCOMPARE(reads()->motorNote(), notRead());
        QCOMPARE(reads()->appNote(), notRead());

        QSignalSpy finished(reads(), &ConfigReads::readFinished);
        reads()->read(true, false);
        QCOMPARE(reads()->motorNote(), QStringLiteral("Reading from %1…").arg(mName));
        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.first(), (QList<QVariant>{true, true, QString()}));
        QCOMPARE(mRuxo->mcConfig()->getParamDouble(QStringLiteral("l_current_max")), 42.0);
        QCOMPARE(reads()->motorNote(), QString());
        QCOMPARE(reads()->appNote(), notRead());

        mRuxo->disconnectPort();
        QTRY_VERIFY(!mRuxo->isPortConnected());
        QCOMPARE(reads()->motorNote(), QString());
        // The next link's controller has not been read, whatever the last one's.
        connectBoard();
        QCOMPARE(reads()->motorNote(), notRead());
    }

    void readEndsWithItsCause_data()
    {
        QTest::addColumn<bool>("motor");
        QTest::addColumn<bool>("defaults");
        QTest::addColumn<QString>("board");     // "answers", "silent", "unreadable" or "drops"
        QTest::addColumn<QString>("why");       // %1: the controller's name
        QTest::addColumn<QString>("noteAfter"); // %1: the controller's name

        const QString notRead = QStringLiteral("The values shown were not read from %1.");
        QTest::newRow("motor answered") << true << false << "answers"
                                        << ""
                                        << "";
        QTest::newRow("app answered") << false << false << "answers"
                                      << ""
                                      << "";
        // Defaults are not the controller's values, and are said to be
        // defaults.
        const QString defaultsShown = QStringLiteral("The values shown are the defaults of %1.");
        QTest::newRow("motor defaults answered") << true << true << "answers"
                                                 << "" << defaultsShown;
        QTest::newRow("app defaults answered") << false << true << "answers"
                                               << "" << defaultsShown;
        QTest::newRow("motor silent") << true << false << "silent"
                                      << "No answer from %1"
                                      << "No answer from %1. The values shown were not read from it.";
        QTest::newRow("app silent") << false << false << "silent"
                                    << "No answer from %1"
                                    << "No answer from %1. The values shown were not read from it.";
        QTest::newRow("app defaults silent") << false << true << "silent"
                                             << "No answer from %1"
                                             << "No answer from %1. The values shown were not read from it.";
        QTest::newRow("motor unreadable")
            << true << false << "unreadable"
            << "%1 sent a configuration that could not be read."
            << "%1 sent a configuration that could not be read. The values shown were not read from it.";
        QTest::newRow("motor link lost") << true << false << "drops"
                                         << "Not connected"
                                         << "";
    }

    void readEndsWithItsCause()
    {
        QFETCH(bool, motor);
        QFETCH(bool, defaults);
        QFETCH(QString, board);
        QFETCH(QString, why);
        QFETCH(QString, noteAfter);

        const int id = motor ? (defaults ? COMM_GET_MCCONF_DEFAULT : COMM_GET_MCCONF)
                             : (defaults ? COMM_GET_APPCONF_DEFAULT : COMM_GET_APPCONF);
        FakeBoard::Node &node = mBoard->board();
        if (board == QLatin1String("silent") || board == QLatin1String("drops"))
            node.silence(id);
        if (board == QLatin1String("unreadable")) { // a layout no parameter files have
            node.answer(id, QByteArray(1, char(id)) + QByteArray::fromHex("0badf00d0102"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No parameter set with")));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Invalid signature")));
        }
        connectBoard();

        QSignalSpy finished(reads(), &ConfigReads::readFinished);
        QSignalSpy notes(reads(), &ConfigReads::notesChanged);
        reads()->read(motor, defaults);
        QVERIFY(timer(motor)->isActive());
        QVERIFY(QTest::qWaitFor([&] { return mBoard->receivedCount(id) == 1; }, 3000));
        if (board == QLatin1String("silent")) {
            // The time limit runs out.
            QCOMPARE(finished.size(), 0);
            QMetaObject::invokeMethod(timer(motor), "timeout", Qt::DirectConnection);
        } else if (board == QLatin1String("drops")) {
            mBoard->dropConnection();
        }
        QVERIFY(finished.size() == 1 || finished.wait(3000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toBool(), motor);
        QCOMPARE(finished.first().at(1).toBool(), why.isEmpty());
        QCOMPARE(finished.first().at(2).toString(), named(why));
        QVERIFY(!timer(motor)->isActive());
        QCOMPARE(note(motor), named(noteAfter));
        QVERIFY(notes.size() >= 1);
        // The other set was not asked for.
        QCOMPARE(note(!motor), board == QLatin1String("drops") ? QString() : notRead());
    }

    // A present-values reply that comes while the defaults are awaited
    // (another page's read, a write's check) does not end the defaults read:
    // only the defaults do, and the note then says that the set holds them
    // until present values come again.
    void defaultsReadEndsOnTheDefaultsOnly()
    {
        ConfigParams defaults;
        defaults = *mRuxo->mcConfig();
        defaults.updateParamDouble(QStringLiteral("l_current_max"), 17);
        VByteArray defaultsBody;
        defaults.serialize(defaultsBody);
        FakeBoard::Node &node = mBoard->board();
        node.configs->mcDefault = defaultsBody;
        const QByteArray present = QByteArray(1, char(COMM_GET_MCCONF)) + mMcBody;
        node.respond(COMM_GET_MCCONF_DEFAULT, [present, defaultsBody](const QByteArray &) {
            return FakeBoard::Reply{{present, QByteArray(1, char(COMM_GET_MCCONF_DEFAULT)) + defaultsBody}};
        });
        connectBoard();
        QSignalSpy finished(reads(), &ConfigReads::readFinished);
        reads()->read(true, false);
        QVERIFY(finished.wait(3000));
        QCOMPARE(reads()->motorNote(), QString());

        finished.clear();
        const auto currentMax = [this] {
            return mRuxo->mcConfig()->getParamDouble(QStringLiteral("l_current_max"));
        };
        QList<double> shownAtFinish;
        connect(reads(), &ConfigReads::readFinished, this, [&] { shownAtFinish << currentMax(); });
        reads()->read(true, true);
        QVERIFY(finished.wait(3000));
        QTest::qWait(100); // nothing more ends it
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first(), (QList<QVariant>{true, true, QString()}));
        QCOMPARE(shownAtFinish, QList<double>{17.0});
        QCOMPARE(reads()->motorNote(), QStringLiteral("The values shown are the defaults of %1.").arg(mName));

        // Present values again: the controller's, no note.
        reads()->read(true, false);
        QVERIFY(finished.wait(3000));
        QCOMPARE(currentMax(), 42.0);
        QCOMPARE(reads()->motorNote(), QString());
    }

    // Nothing is sent without a link, and the page hears why at once.
    void readWithoutLinkSaysSo()
    {
        QSignalSpy sent(mRuxo->commands(), &Commands::dataToSend);
        QSignalSpy finished(reads(), &ConfigReads::readFinished);
        reads()->read(true, false);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first(), (QList<QVariant>{true, false, QStringLiteral("Not connected")}));
        QCOMPARE(sent.size(), 0);
        QVERIFY(!timer(true)->isActive());
    }

    // A node's configuration read into the sets through the bus is not the
    // connected controller's.
    void anotherTargetsValuesAreNotTheControllers()
    {
        mBoard->canNode(3).holdConfigs(mMcBody, mAppBody);
        connectBoard();
        QSignalSpy finished(reads(), &ConfigReads::readFinished);
        reads()->read(true, false);
        QVERIFY(finished.wait(3000));
        QCOMPARE(reads()->motorNote(), QString());

        QSignalSpy read(mRuxo->commands(), &Commands::mcConfigReadFromDevice);
        mRuxo->canTmpOverride(true, 3);
        mRuxo->commands()->getMcconf();
        QVERIFY(read.wait(3000));
        mRuxo->canTmpOverrideEnd();
        QCOMPARE(reads()->motorNote(), notRead());
    }
};

QTEST_MAIN(TestConfigReads)
#include "tst_configreads.moc"
