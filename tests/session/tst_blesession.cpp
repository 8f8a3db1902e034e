// The session over Bluetooth LE through the scripted backend: the simulated
// controller behind a peripheral, the link kind and address remembered and
// reopened, a board paired with another installation refused, and the list
// of paired boards.
#include "fakeblebackend.h"
#include "testhome.h"

#include "config/configparams.h"
#include "fakeboard.h"
#include "links/blelink.h"
#include "links/bleuart.h"
#include "links/linkmanager.h"
#include "protocol/commandids.h"
#include "protocol/packet.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "virtual/virtualruxo.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString address = QStringLiteral("C1:22:33:44:55:66");

// A board behind the radio that answers only the firmware version, with
// the identity a test gives it.
class VersionOnlyBoard : public QObject
{
    Q_OBJECT

public:
    // The firmware record is copied into the member, so a test must finish changing it, such as
    // setting isPaired, before it constructs the board.
    explicit VersionOnlyBoard(const FW_RX_PARAMS &fw)
        : mFirmware(fw)
    {
        // Bytes given to processData() come out of the framer as whole payloads. A version request
        // is answered through the same framer, whose framed bytes leave by dataToSend. Any other
        // command gets no reply. The empty check must come first, because at(0) needs at least one
        // byte.
        connect(&mFramer, &Packet::packetReceived, this, [this](const QByteArray &payload) {
            if (!payload.isEmpty() && payload.at(0) == char(COMM_GET_FW_VERSION))
                mFramer.sendPacket(FakeBoard::fwVersionPayload(mFirmware));
        });
        connect(&mFramer, &Packet::dataToSend, this, &VersionOnlyBoard::dataToSend);
    }
    void processData(const QByteArray &bytes) { mFramer.processData(bytes); }

Q_SIGNALS:
    void dataToSend(const QByteArray &bytes);

private:
    FW_RX_PARAMS mFirmware;
    Packet mFramer;
};

// Records the title and the good flag of each message dialog the session raises, in order, so a
// test can wait for a dialog or check that none came. The same index in both lists means the same
// dialog.
struct Dialogs
{
    QStringList titles;
    QList<bool> good;
    explicit Dialogs(RuxoInterface &ruxo)
    {
        QObject::connect(&ruxo, &RuxoInterface::messageDialog,
                         [this](const QString &title, const QString &, bool isGood, bool) {
                             titles.append(title);
                             good.append(isGood);
                         });
    }
};

} // namespace

class TestBleSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    // Owned by the parent the factory receives, so use it only while that parent lives.
    FakeBleBackend *mBackend = nullptr; // the one the next session's transport takes
    // Run by the factory on each new backend before it is handed over. Tests set it before
    // newSession(), and it stays in place for a second session in the same test.
    std::function<void(FakeBleBackend &)> mScript;

    // Stands for one start of the application. Calling it again after destroying the first session
    // shows what was really stored, since nothing else carries over in memory.
    std::unique_ptr<RuxoInterface> newSession()
    {
        auto ruxo = std::make_unique<RuxoInterface>();
        ruxo->parameterSets()->configLoadLatest();
        ruxo->fwConfig()->loadParamsXml(QStringLiteral(":/res/config/fw.xml"));
        return ruxo;
    }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_blesession"));
        // Installed once for all tests; what differs between them goes through mScript, which is
        // looked up at each call.
        BleUart::setBackendFactory([this](QObject *parent) {
            mBackend = new FakeBleBackend;
            mBackend->setParent(parent);
            if (mScript)
                mScript(*mBackend);
            return mBackend;
        });
    }

    // Clearing the settings keeps one test's remembered link and paired boards out of the next.
    // The script is dropped because it may hold references to locals of the test that has ended.
    void init()
    {
        QSettings().clear();
        mScript = {};
    }

    void handshakeOverBluetoothAndReconnect()
    {
        // Declared before the session, so it is destroyed after it and the backend's pointer to it
        // stays good throughout.
        VirtualRuxo controller;
        mScript = [&](FakeBleBackend &backend) { backend.attach(address, &controller); };
        auto ruxo = newSession();
        QSignalSpy fw(ruxo.get(), &RuxoInterface::fwRxChanged);
        ruxo->connectBle(address);
        QTRY_VERIFY_WITH_TIMEOUT(ruxo->fwRx(), 5000);
        QCOMPARE(ruxo->getLastFwRxParams().major, 7);
        QCOMPARE(ruxo->getLastFwRxParams().minor, 1);
        QCOMPARE(ruxo->currentLinkKind(), Link::KindBle);
        QCOMPARE(ruxo->getConnectedPortName(), QStringLiteral("Connected (BLE) to ") + address);
        // The stored number is checked literally, not through the enum, because a later run has to
        // read back the same value.
        QCOMPARE(QSettings().value(QStringLiteral("connection_type")).toInt(), 4);
        QCOMPARE(QSettings().value(QStringLiteral("ble_addr")).toString(), address);
        // Every frame went out in writes of at most 20 bytes.
        QVERIFY(!mBackend->writes.isEmpty());
        // The check above that something was written keeps this loop from passing with nothing to
        // look at.
        for (const QByteArray &write : std::as_const(mBackend->writes))
            QVERIFY(write.size() <= BleUart::maxWriteBytes);

        ruxo->disconnectPort();
        QVERIFY(!ruxo->isPortConnected());
        // The port closes at once, but the firmware flag may clear later. Waiting for it here
        // ensures that the next wait sees a new handshake and not the old flag.
        QTRY_VERIFY(!ruxo->fwRx());
        QVERIFY(ruxo->reconnectLastPort());
        QTRY_VERIFY_WITH_TIMEOUT(ruxo->fwRx(), 5000);

        // After a restart the stored kind and address reconnect.
        ruxo.reset();
        auto again = newSession();
        QCOMPARE(again->rememberedLinks()->getLastBleAddr(), address);
        QVERIFY(again->reconnectLastPort());
        QTRY_VERIFY_WITH_TIMEOUT(again->fwRx(), 5000);
    }

    // The board reports itself as paired while this installation's list is empty, so the session
    // must show the dialog, close the port and never count the firmware as received. Adding the
    // board's UUID to the list is the only change before the second attempt succeeds.
    void boardPairedElsewhereIsRefused()
    {
        FW_RX_PARAMS fw = FakeBoard::defaultFirmware();
        fw.isPaired = true;
        VersionOnlyBoard board(fw);
        mScript = [&](FakeBleBackend &backend) { backend.attach(address, &board); };
        auto ruxo = newSession();
        Dialogs dialogs(*ruxo);
        ruxo->connectBle(address);
        QTRY_VERIFY_WITH_TIMEOUT(dialogs.titles.contains(QStringLiteral("Pairing")), 5000);
        QTRY_VERIFY(!ruxo->isPortConnected());
        QVERIFY(!ruxo->fwRx());

        // Paired with this installation, the same board is accepted.
        dialogs.titles.clear();
        // The list takes 24 hexadecimal digits, which is what toHex() makes of a 12-byte UUID.
        QVERIFY(ruxo->blePairings()->addPairedUuid(QString::fromLatin1(fw.uuid.toHex())));
        ruxo->connectBle(address);
        QTRY_VERIFY_WITH_TIMEOUT(ruxo->fwRx(), 5000);
        QVERIFY(!dialogs.titles.contains(QStringLiteral("Pairing")));
    }

    // Connecting another way, or disconnecting, abandons a pending attempt:
    // one controller at a time, and no time-out reported later.
    void otherLinksAbandonAPendingAttempt()
    {
        // A peripheral that never answers holds the attempt in its connecting state, so that
        // abandoning it can be observed.
        mScript = [](FakeBleBackend &backend) { backend.peripherals[address].answersConnect = false; };
        auto ruxo = newSession();
        ruxo->connectBle(address);
        QVERIFY(ruxo->bleDevice()->isConnecting());
        ruxo->disconnectPort();
        QVERIFY(!ruxo->bleDevice()->isConnecting());

        ruxo->connectBle(address);
        QVERIFY(ruxo->bleDevice()->isConnecting());
        FakeBoard board;
        QVERIFY(board.listen());
        // The pending attempt must be gone as soon as this call returns, before the TCP handshake
        // has run.
        ruxo->connectTcp(QStringLiteral("127.0.0.1"), board.port());
        QVERIFY(!ruxo->bleDevice()->isConnecting());
        QTRY_VERIFY_WITH_TIMEOUT(ruxo->fwRx(), 5000);
        QCOMPARE(ruxo->currentLinkKind(), Link::KindTcp);
    }

    void unintentionalDropIsRelayed()
    {
        VirtualRuxo controller;
        mScript = [&](FakeBleBackend &backend) { backend.attach(address, &controller); };
        auto ruxo = newSession();
        QSignalSpy dropped(ruxo.get(), &RuxoInterface::unintentionalBleDisconnect);
        ruxo->connectBle(address);
        QTRY_VERIFY_WITH_TIMEOUT(ruxo->fwRx(), 5000);
        mBackend->current()->drop();
        // Checked without running the event loop: the drop has to be relayed within the call
        // itself.
        QCOMPARE(dropped.count(), 1);
        QVERIFY(!ruxo->isPortConnected());
        // Called directly instead of waiting for the timer; after this pass the firmware flag must
        // be down.
        ruxo->timerSlot();
        QVERIFY(!ruxo->fwRx());
    }

    // The accepted row has 24 digits and two spaces, 26 characters in all, so spaces must not
    // count. The refused rows miss by one digit either way, or have the right length with one
    // character that is not hexadecimal.
    void pairedList_data()
    {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<bool>("added");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("groups in lower case") << "0a1b2c3d 4e5f6a7b 8c9d0e1f" << true << "";
        QTest::newRow("23 digits") << "0A1B2C3D4E5F6A7B8C9D0E1" << false
                                   << "The UUID must consist of 24 hexadecimal characters.";
        QTest::newRow("25 digits") << "0A1B2C3D4E5F6A7B8C9D0E1F0" << false
                                   << "The UUID must consist of 24 hexadecimal characters.";
        QTest::newRow("a G") << "0A1B2C3D4E5F6A7B8C9D0E1G" << false
                             << "The UUID must consist of 24 hexadecimal characters.";
    }

    void pairedList()
    {
        QFETCH(QString, uuid);
        QFETCH(bool, added);
        QFETCH(QString, dialog);
        auto ruxo = newSession();
        QStringList texts;
        connect(ruxo.get(), &RuxoInterface::messageDialog,
                [&](const QString &, const QString &msg, bool, bool) { texts << msg; });
        QSignalSpy updated(ruxo.get(), &RuxoInterface::pairingListUpdated);
        QCOMPARE(ruxo->blePairings()->addPairedUuid(uuid), added);
        // An empty dialog column means no dialog at all. Comparing the whole list also catches an
        // extra one.
        QCOMPARE(texts, dialog.isEmpty() ? QStringList() : QStringList{dialog});
        QCOMPARE(updated.count(), added ? 1 : 0);
        // The rest needs a stored entry, so refused rows end here.
        if (!added)
            return;
        QCOMPARE(ruxo->blePairings()->getPairedUuids(),
                 QStringList{QStringLiteral("0A1B2C3D4E5F6A7B8C9D0E1F")});
        // The entry is kept in upper case without spaces, so the same lower-case text counts as a
        // duplicate.
        QVERIFY(!ruxo->blePairings()->addPairedUuid(uuid));
        QCOMPARE(texts.last(), QStringLiteral("This RUXO already is in your paired UUID list."));
        QVERIFY(ruxo->blePairings()->hasPairedUuid(QStringLiteral("0a1b2c3d4e5f6a7b8c9d0e1f")));

        // The list survives a restart.
        QVERIFY(ruxo->storeSettings());
        ruxo.reset();
        ruxo = newSession();
        QCOMPARE(ruxo->blePairings()->getPairedUuids(),
                 QStringList{QStringLiteral("0A1B2C3D4E5F6A7B8C9D0E1F")});
        // The earlier spy watched the destroyed session, so the new one needs its own.
        QSignalSpy removed(ruxo.get(), &RuxoInterface::pairingListUpdated);
        QVERIFY(!ruxo->blePairings()->deletePairedUuid(QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFF")));
        QCOMPARE(removed.count(), 0);
        // Deleting normalises its input too: these 29 characters, in six groups of four, reduce to
        // the 24 digits stored.
        QVERIFY(ruxo->blePairings()->deletePairedUuid(QStringLiteral("0a1b 2c3d 4e5f 6a7b 8c9d 0e1f")));
        QCOMPARE(removed.count(), 1);
        QVERIFY(ruxo->blePairings()->getPairedUuids().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBleSession)
#include "tst_blesession.moc"
