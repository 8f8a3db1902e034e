// Pairing and inviting a bridge board over Bluetooth LE through the "Hub"
// operations, against the scripted fake board: the dialogue's steps, the
// stored record, the board's hub switched on, every failure and time-out,
// the refusal line, the rules of who may provision over which link, and the
// board's list of who may connect.
#include "fakeblebackend.h"
#include "fakeboard.h"
#include "fakeboardcontent.h"
#include "fakeboardhub.h"
#include "hubpeer.h"
#include "testhome.h"

#include "commands/commands.h"
#include "hub/crashseal.h"
#include "hub/hubdevicesetup.h"
#include "hub/hubidentity.h"
#include "hub/hubpairing.h"
#include "hub/hubpairings.h"
#include "hub/hubpairingsession.h"
#include "hub/relayhub.h"
#include "links/bleuart.h"
#include "links/linkmanager.h"
#include "protocol/commandids.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "virtual/virtualruxolink.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// The fake backend offers the board under this address and connectBle() asks for it, so both have
// to use the same constant.
const QString address = QStringLiteral("C1:22:33:44:55:77");
const QString relayHost = QStringLiteral("127.0.0.1");
constexpr int relayPort = 4001;

// Builds a payload as the board sends it: the command byte, the sub-command, then the body.
// provision(2, "\x01") gives three bytes, the last two being 02 and 01.
QByteArray provision(int sub, const QByteArray &rest = {})
{
    return QByteArray(1, char(COMM_HUB_PROVISION)) + char(sub) + rest;
}

// An answer of exactly one payload. An empty Reply, used further down, stands for a board that
// stays silent.
FakeBoard::Reply once(const QByteArray &payload)
{
    return FakeBoard::Reply{{payload}};
}

} // namespace

// RelayHub runs the dialogue through RuxoInterface, whose Bluetooth link ends in a fake backend
// attached to a FakeBoard; FakeBoardHub answers the provisioning command there and
// FakeBoardContent the configuration commands. Tests script those two, start an operation on the
// hub, then compare the hub's signals with the requests the board recorded. The usual order is
// makeBoard(), scripting, connectBle(), spies, operation.
class TestHubPairingSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    QTemporaryDir mDir;
    // The board's identity, a second identity for it to generate in its place, and the certificate
    // of a friend to invite.
    QByteArray mBoardPem, mOtherPem, mFriendPem;

    std::unique_ptr<FakeBoard> mBoard;
    // The board's provisioning side. Its requests are kept without the command byte, so byte 0 of
    // an entry is the sub-command.
    std::shared_ptr<FakeBoardHub> mHubSide;
    std::shared_ptr<FakeBoardContent> mContent;
    std::unique_ptr<RuxoInterface> mRuxo;
    std::unique_ptr<RelayHub> mHub;

    // The board behind the radio: a bridge with its hub settings as
    // custom configuration 0.
    void makeBoard(bool withIdentity)
    {
        mBoard = std::make_unique<FakeBoard>();
        mBoard->board().firmware.hwType = HW_TYPE_CUSTOM_MODULE;
        mHubSide = FakeBoardHub::install(mBoard->board());
        // With an identity the first STATUS finds a certificate. Without one the certificate waits
        // in keygenCerts, and the board has it only after a KEYGEN.
        if (withIdentity)
            mHubSide->cert = mBoardPem;
        else
            mHubSide->keygenCerts = {mBoardPem};
        // The hub starts switched off, with no host and another port than relayPort, so a first
        // pairing has something to write and the write can be counted.
        mContent = FakeBoardContent::install(mBoard->board(), {FakeBoardHub::hubConfigDescription()},
                                             {FakeBoardHub::hubConfigValues(false, QString(), 65101)}, {}, {},
                                             0x4855);
    }

    // Waits for the firmware reply and for the custom configurations. With both in, the hub
    // settings can be written right after pairing, without the delay that
    // hubSwitchedOnAfterTheConfigurationsArrive() sets up. It builds a new interface and hub on
    // each call, so spies made earlier do not follow it.
    bool connectBle()
    {
        mRuxo = std::make_unique<RuxoInterface>();
        mRuxo->parameterSets()->configLoadLatest();
        mHub = std::make_unique<RelayHub>(mRuxo.get());
        mRuxo->connectBle(address);
        return QTest::qWaitFor([&] { return mRuxo->fwRx() && mRuxo->customConfigRxDone(); }, 10000);
    }

    // Pairs as the session's owner; the dialogue's outcome.
    QList<QVariant> pair(const QString &name = QStringLiteral("Shed"), bool regenerate = false)
    {
        // The spy has to exist before the start, or a quick outcome would be lost.
        QSignalSpy finished(mHub.get(), &RelayHub::hubPairingFinished);
        // hubStartPairing() returns the reason for a refusal, and an empty string when the
        // dialogue has begun. A refusal or a wait that runs out gives an empty list here, which is
        // why callers read value(0): it turns into false where at(0) would assert.
        if (!mHub->hubStartPairing(name, relayHost, relayPort, regenerate).isEmpty())
            return {};
        if (!finished.wait(10000))
            return {};
        // Three values: success, the text for the user, and the board's fingerprint in hex, which
        // is empty on failure.
        return finished.takeFirst();
    }

    QString friendId(const QByteArray &pem) const { return HubPairing::friendIdText(pem); }
    // This installation's certificate fingerprint as the board's tool list shows it. It reads the
    // hub's identity, so connectBle() must have run.
    QString ownToolHex() const
    {
        return QString::fromLatin1(HubPairing::certFingerprint(mHub->identity()->certPem()).toHex());
    }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_hubpairingsession"));
        // linkRules() connects to the simulated controller, which needs its link kind registered
        // first.
        LinkManager::registerKind(Link::KindVirtual, &VirtualRuxoLink::create);
        mBoardPem = HubPeer::makeCert(mDir.filePath(QStringLiteral("b.pem")),
                                      mDir.filePath(QStringLiteral("b.key")), QStringLiteral("shed"));
        mOtherPem =
            HubPeer::makeCert(mDir.filePath(QStringLiteral("o.pem")), mDir.filePath(QStringLiteral("o.key")));
        mFriendPem = HubPeer::makeCert(mDir.filePath(QStringLiteral("f.pem")),
                                       mDir.filePath(QStringLiteral("f.key")), QStringLiteral("friend"));
        QVERIFY(!mBoardPem.isEmpty() && !mFriendPem.isEmpty());
        // The factory reads mBoard when it runs, not when it is installed. A board therefore has
        // to be made before connecting; otherwise the backend has no device at the address.
        BleUart::setBackendFactory([this](QObject *parent) {
            auto *backend = new FakeBleBackend;
            backend->setParent(parent);
            if (mBoard)
                backend->attach(address, mBoard.get());
            return backend;
        });
    }

    void init()
    {
        // Each test starts like a new installation. The owner key is removed too, because one row
        // of failures() leaves an unusable one of 31 bytes, which would spoil the pairings after
        // it.
        QSettings().clear();
        QFile::remove(HubPairings::filePath());
        QFile::remove(CrashSeal::keyPath());
    }

    void cleanup()
    {
        // The order matters: the hub was built on a plain pointer to the interface, and the
        // Bluetooth backend on a plain pointer to the board. Whoever holds such a pointer goes
        // first, so the board is released last.
        mHub.reset();
        mRuxo.reset();
        mContent.reset();
        mHubSide.reset();
        mBoard.reset();
    }

    // The full dialogue from a board without an identity to a stored record and a switched-on hub,
    // followed by a second pairing that must find everything in place.
    void pairingAnEmptyBoard()
    {
        makeBoard(false);
        QVERIFY(connectBle());
        QSignalSpy progress(mHub.get(), &RelayHub::hubPairingProgress);
        QSignalSpy setUp(mHub.get(), &RelayHub::hubDeviceSetUp);
        QSignalSpy status(mRuxo.get(), &RuxoInterface::statusMessage);
        const QList<QVariant> result = pair();
        QCOMPARE(result.size(), 3);
        const QString boardHex = QString::fromLatin1(HubPairing::certFingerprint(mBoardPem).toHex());
        QCOMPARE(result.at(0).toBool(), true);
        QCOMPARE(result.at(1).toString(), QStringLiteral("Paired with Shed."));
        QCOMPARE(result.at(2).toString(), boardHex);
        // A fingerprint is 32 bytes, so 64 hex digits.
        QCOMPARE(result.at(2).toString().size(), 64);
        QVERIFY(!mHub->isHubPairing());

        // STATUS, KEYGEN, STATUS, the certificate in chunks, the secret, this
        // installation's certificate in chunks, the owner key, STATUS.
        QList<int> subs = mHubSide->subCommands();
        QCOMPARE(subs.mid(0, 3), QList<int>({0, 1, 0}));
        // The board hands over its certificate 400 bytes at a time, and the count is rounded up:
        // 1000 bytes give (1000 + 399) / 400 = 3 chunks.
        const int certChunks = int((mBoardPem.size() + 399) / 400);
        // The other way the chunks hold 506 bytes, again rounded up. The last byte of certPem() is
        // not sent, hence the minus 1: a size of 1013 leaves 1012 bytes and gives 2 chunks.
        const int toolChunks = int((mHub->identity()->certPem().size() - 1 + 505) / 506);
        QCOMPARE(subs.mid(3, certChunks), QList<int>(certChunks, 2));
        // One request for the secret follows the certificate chunks. From here on the positions
        // are 3 opening requests, plus the chunks, plus this one, which makes the 4 used below.
        QCOMPARE(subs.at(3 + certChunks), 5);
        QCOMPARE(subs.mid(4 + certChunks, toolChunks), QList<int>(toolChunks, 3));
        QCOMPARE(subs.mid(4 + certChunks + toolChunks), QList<int>({7, 0}));
        // mid(1) drops the sub-command and leaves the key itself.
        const QByteArray owner = mHubSide->requests.at(4 + certChunks + toolChunks).mid(1);
        QCOMPARE(owner.size(), 65);
        QCOMPARE(owner, QByteArray::fromHex(CrashSeal::ownerPublicHex().toLatin1()));
        QCOMPARE(mHubSide->tools.size(), 1);
        QCOMPARE(QString::fromLatin1(mHubSide->tools.at(0).fingerprint.toHex()), ownToolHex());

        QStringList steps;
        for (const QList<QVariant> &args : std::as_const(progress))
            steps << args.at(0).toString();
        // One message per step, however many chunks the step takes.
        QCOMPARE(steps,
                 QStringList({"Asking the device what it already has...",
                              "The device has no identity yet. Generating one...",
                              "Identity generated. Checking it...", "Reading the device's certificate...",
                              "Exchanging the rendezvous secret...",
                              "Giving the device this computer's certificate...",
                              "Sending the crash-report key...", "Confirming..."}));

        // The record is stored with the whole secret (the session wiped its own copy).
        HubPairings stored;
        QVERIFY(stored.load());
        const HubPairedDevice device = stored.find(HubPairing::certFingerprint(mBoardPem));
        QVERIFY(device.isValid());
        QCOMPARE(device.name, QStringLiteral("Shed"));
        // The stored secret has to equal the board's own, or the two could not meet at the relay.
        QCOMPARE(device.secret, mHubSide->secret);
        QCOMPARE(device.relayHost, relayHost);
        QCOMPARE(device.relayPort, relayPort);
        QVERIFY(!device.isFriend);
        QCOMPARE(mHub->hubPairedDevices().size(), 1);

        // The board's hub is switched on once it confirmed the write.
        QVERIFY(setUp.wait(5000));
        QCOMPARE(setUp.at(0).at(0).toBool(), true);
        QCOMPARE(
            setUp.at(0).at(1).toString(),
            QStringLiteral("Turned the device's hub on, waiting at 127.0.0.1:4001. It takes effect when the "
                           "device restarts."));
        // A single write carries the switch, the host and the port together.
        QCOMPARE(mContent->customWrites, 1);
        QCOMPARE(mContent->values.at(0), FakeBoardHub::hubConfigValues(true, relayHost, relayPort));
        // The outcome is the page's to show, from the signal.
        QVERIFY(!status.contains({QStringLiteral("Paired with Shed."), true}));

        // Paired again: the board keeps its identity (no KEYGEN) and its hub
        // is already on.
        mHubSide->requests.clear();
        // Without clearing the spy, the checks below would read the first pairing's entry at
        // position 0.
        setUp.clear();
        const QList<QVariant> again = pair(QStringLiteral("Shed"));
        QCOMPARE(again.value(0).toBool(), true);
        subs = mHubSide->subCommands();
        // Sub-command 1 is KEYGEN; a new identity here would make the record just stored useless.
        QVERIFY(!subs.contains(1));
        // Straight after STATUS the certificate is asked for: sub-command 2 and two zero bytes,
        // the offset it starts from.
        QCOMPARE(mHubSide->requests.at(1), QByteArray::fromHex("020000"));
        QTRY_COMPARE(setUp.size(), 1);
        // False means that nothing was changed, not that something failed; the text tells the user
        // which.
        QCOMPARE(setUp.at(0).at(0).toBool(), false);
        QCOMPARE(setUp.at(0).at(1).toString(),
                 QStringLiteral("The device's hub was already on, waiting at 127.0.0.1:4001."));
        // The count from the first pairing still stands, so the second one wrote no settings.
        QCOMPARE(mContent->customWrites, 1);
        QCOMPARE(mHub->hubPairedDevices().size(), 1);
    }

    // The board already has mBoardPem, and only the regenerate flag makes the session ask for a
    // new identity. The record must then carry the new certificate's fingerprint.
    void regeneratingAnIdentity()
    {
        makeBoard(true);
        mHubSide->keygenCerts = {mOtherPem};
        QVERIFY(connectBle());
        const QList<QVariant> result = pair(QStringLiteral("Shed"), true);
        QCOMPARE(result.value(0).toBool(), true);
        QCOMPARE(mHubSide->subCommands().mid(0, 4), QList<int>({0, 1, 0, 2}));
        // The STATUS after KEYGEN goes through the same step as the first one, so the flag must
        // not start a second KEYGEN there.
        QCOMPARE(mHubSide->subCommands().count(1), 1);
        QCOMPARE(result.at(2).toString(),
                 QString::fromLatin1(HubPairing::certFingerprint(mOtherPem).toHex()));
    }

    // Pairing and switching the hub on are separate outcomes: the pairing succeeds even though the
    // settings write that follows is not acknowledged.
    void unconfirmedHubSettings()
    {
        makeBoard(false);
        // The board still counts the write but does not confirm it.
        mContent->silentOnCustomWrites = true;
        QVERIFY(connectBle());
        QSignalSpy setUp(mHub.get(), &RelayHub::hubDeviceSetUp);
        QCOMPARE(pair().value(0).toBool(), true);
        QTRY_COMPARE(mContent->customWrites, 1);
        QVERIFY(mHub->deviceSetup()->isWaitingForAck());
        QVERIFY(setUp.isEmpty());
        QSignalSpy status(mRuxo.get(), &RuxoInterface::statusMessage);
        // The time-out is called directly, so the test need not sit through the real wait. The
        // status spy was made just before it, so its first entry belongs to this time-out.
        mHub->deviceSetup()->onAckTimeout();
        QCOMPARE(setUp.size(), 1);
        QCOMPARE(setUp.at(0).at(0).toBool(), false);
        QCOMPARE(setUp.at(0).at(1).toString(),
                 QStringLiteral("The device did not confirm its hub settings."));
        QCOMPARE(status.at(0).at(1).toBool(), false);
    }

    // Paired while the board's custom configurations are still on their
    // way: the hub is switched on once they are all in, once.
    void hubSwitchedOnAfterTheConfigurationsArrive()
    {
        makeBoard(true);
        // Configuration replies come three seconds late, while the provisioning dialogue has no
        // such delay. That lets a pairing finish before the configurations are in.
        mContent->delayMs = 3000;
        // A layout no earlier connection cached, so it is read now.
        mBoard->board().firmware.hwConfCrc = 0x4857;
        mRuxo = std::make_unique<RuxoInterface>();
        mRuxo->parameterSets()->configLoadLatest();
        mHub = std::make_unique<RelayHub>(mRuxo.get());
        QSignalSpy finished(mHub.get(), &RelayHub::hubPairingFinished);
        QSignalSpy setUp(mHub.get(), &RelayHub::hubDeviceSetUp);
        // The user pairs, twice, while the session still reads the board's
        // description of its configuration.
        bool started = false;
        // The first request for a chunk of the description proves that reading is under way; later
        // ones are ignored through the started flag.
        connect(mBoard.get(), &FakeBoard::payloadReceived, this, [&](const QByteArray &payload) {
            if (started || payload.isEmpty() || quint8(payload.at(0)) != COMM_CUSTOM_CONFIG_GET_CHUNK)
                return;
            started = true;
            // The zero timer starts the pairing from the event loop, not from inside the board's
            // handling of a payload.
            QTimer::singleShot(0, this, [&] {
                QCOMPARE(mHub->hubStartPairing(QStringLiteral("Shed"), relayHost, relayPort), QString());
            });
        });
        // What had happened when each pairing finished.
        QList<bool> loaded;
        QList<int> writes;
        QList<qsizetype> setUps;
        connect(mHub.get(), &RelayHub::hubPairingFinished, this, [&] {
            // These values are taken during the signal, as they may have changed by the time the
            // test looks at them.
            loaded.append(mRuxo->customConfigRxDone());
            writes.append(mContent->customWrites);
            setUps.append(setUp.size());
            mContent->delayMs = 0; // the write's acknowledgement comes at once
            // The finished spy was connected before this handler, so it has already counted the
            // present signal. A size of 1 means the first pairing has just ended and a second is
            // due; at 2 nothing more is started. The timer lets the first session finish its own
            // work before the next begins.
            if (finished.size() == 1)
                QTimer::singleShot(0, this, [&] {
                    QCOMPARE(mHub->hubStartPairing(QStringLiteral("Shed"), relayHost, relayPort), QString());
                });
        });
        mRuxo->connectBle(address);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
        QCOMPARE(finished.at(1).at(0).toBool(), true);
        // Both pairings ended while the configurations were still being read, which is the
        // situation this test is about. Without this check it could pass for the wrong reason.
        QCOMPARE(loaded, QList<bool>({false, false}));
        QCOMPARE(writes, QList<int>({0, 0}));
        QCOMPARE(setUps, QList<qsizetype>({0, 0}));
        QTRY_COMPARE_WITH_TIMEOUT(setUp.size(), 1, 15000);
        QVERIFY(mRuxo->customConfigRxDone());
        // Two pairings are waiting for the same configurations, so a second switch-on would show
        // up in this pause.
        QTest::qWait(200);
        QCOMPARE(setUp.size(), 1);
        QCOMPARE(setUp.at(0).at(0).toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(mContent->customWrites, 1, 5000);
    }

    // Each row has a script that changes how the fake board behaves and the text the user must
    // then see. The scripts run on a board that already has an identity, so rows about KEYGEN
    // clear it first.
    void failures_data()
    {
        using Script = std::function<void(FakeBoardHub &)>;
        // QFETCH checks the type of a column, so the function type spelled out in failures() has
        // to stay the same as this alias.
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("text");

        QTest::newRow("unreadable status") << Script([](FakeBoardHub &h) {
            // One byte after the sub-command, where a status reply has four.
            h.overrides[HUB_PROV_STATUS] = [](const QByteArray &) { return once(provision(0, "\x01")); };
        }) << "The device sent a status reply that could not be read.";
        QTest::newRow("tool not recorded") << Script([](FakeBoardHub &h) {
            h.overrides[HUB_PROV_STATUS] = [&h](const QByteArray &) {
                // The count includes the request being answered. This board has an identity, so
                // STATUS is sent twice, at the start and to confirm. The answers differ in the
                // third byte, which falls to 0 on the second and says that the tool is not on
                // record.
                const bool confirm = h.subCommands().count(HUB_PROV_STATUS) > 1;
                return once(provision(0, QByteArray::fromHex(confirm ? "01010001" : "01010101")));
            };
        }) << "The device did not record this tool.";
        QTest::newRow("no identity after KEYGEN") << Script([](FakeBoardHub &h) {
            // KEYGEN is answered as a success, but the fake's certificate stays empty, so the next
            // STATUS reports no identity. The session must stop here and not ask for another one.
            h.cert.clear();
            h.overrides[HUB_PROV_KEYGEN] = [](const QByteArray &) { return once(provision(1, "\x01")); };
        }) << "The device still reports no identity after generating one.";
        QTest::newRow("KEYGEN refused") << Script([](FakeBoardHub &h) {
            h.cert.clear();
            // With no certificate waiting, the fake has nothing to generate and refuses.
            h.keygenCerts.clear();
        }) << "The device could not generate an identity.";
        QTest::newRow("certificate refused") << Script([](FakeBoardHub &h) {
            h.overrides[HUB_PROV_DEVICE_CERT] = [](const QByteArray &) {
                // A first body byte of 0 is the refusal; 1 would be followed by offset, total and
                // data.
                return once(provision(2, QByteArray(1, 0)));
            };
        }) << "The device would not hand over its certificate.";
        QTest::newRow("chunk repeated") << Script([](FakeBoardHub &h) {
            h.overrides[HUB_PROV_DEVICE_CERT] = [](const QByteArray &) {
                // The body reads 01 for success, offset 0000, total 03e8, which is 1000, and ten
                // bytes of data. The first reply is fine and moves the session on to offset 10;
                // the second claims offset 0 again and is turned down.
                return once(provision(2, QByteArray::fromHex("01000003e8") + "0123456789"));
            };
        }) << "The device's certificate arrived out of order.";
        QTest::newRow("empty chunk") << Script([](FakeBoardHub &h) {
            h.overrides[HUB_PROV_DEVICE_CERT] = [](const QByteArray &) {
                // The same header without data. The offset could not advance, and asking again
                // would go on without end.
                return once(provision(2, QByteArray::fromHex("01000003e8")));
            };
        }) << "The device stopped sending its certificate early.";
        QTest::newRow("total 0") << Script([](FakeBoardHub &h) {
            h.overrides[HUB_PROV_DEVICE_CERT] = [](const QByteArray &) {
                return once(provision(2, QByteArray::fromHex("0100000000")));
            };
        }) << "The device's certificate could not be read.";
        QTest::newRow("secret refused") << Script([](FakeBoardHub &h) {
            h.overrides[HUB_PROV_RENDEZVOUS_SECRET] = [](const QByteArray &) {
                // The 32 bytes look like a usable secret, but the leading 0 refuses it, and that
                // flag decides.
                return once(provision(5, QByteArray(1, 0) + QByteArray(32, 's')));
            };
        }) << "The device would not share a rendezvous secret.";
        QTest::newRow("tool list full")
            << Script([](FakeBoardHub &h) { h.maxTools = 0; })
            << "The device would not accept this computer's certificate. Its list of "
               "paired tools may be full.";
        QTest::newRow("no progress") << Script([](FakeBoardHub &h) {
            h.overrides[HUB_PROV_ADD_TOOL] = [](const QByteArray &) {
                // The acknowledgement says success but gives 0 bytes taken, so the next chunk
                // would be the first one again. The session gives up instead of repeating it.
                return once(provision(3, QByteArray::fromHex("010000")));
            };
        }) << "The device stopped accepting the certificate part way.";
        QTest::newRow("short acknowledgement") << Script([](FakeBoardHub &h) {
            // Here the two bytes with the count are absent, which ends the step the same way.
            h.overrides[HUB_PROV_ADD_TOOL] = [](const QByteArray &) { return once(provision(3, "\x01")); };
        }) << "The device stopped accepting the certificate part way.";
        // In the order of the board's reason codes, which start at 1: code 3 is entry 2, the full
        // NVS.
        const QStringList reasons{
            "the key is not a point on secp256r1",
            "its owner list is full",
            "it could not store the list -- its NVS is full",
            "its firmware was built without the crash seal",
            "it ran out of memory checking the key, which pairing itself had just used up",
            "the packet was the wrong length"};
        for (int reason = 1; reason <= 6; ++reason) {
            QTest::addRow("owner refused, reason %d", reason)
                << Script([reason](FakeBoardHub &h) { h.ownerRefusal = reason; })
                << QStringLiteral("The device would not accept the crash-report key: %1.")
                       .arg(reasons.at(reason - 1));
        }
        // A code outside 1 to 6 has no text of its own and is shown like a refusal without a
        // reason.
        QTest::newRow("owner refused, reason 9")
            << Script([](FakeBoardHub &h) { h.ownerRefusal = 9; })
            << "The device would not accept the crash-report key: it gave no reason.";
        QTest::newRow("owner refused in 3 bytes")
            << Script([](FakeBoardHub &h) { h.ownerRefusalWithoutReason = true; })
            << "The device would not accept the crash-report key: it gave no reason.";
        QTest::newRow("unusable owner key")
            << Script([](FakeBoardHub &) {
                   QDir().mkpath(QFileInfo(CrashSeal::keyPath()).absolutePath());
                   // The file gets 31 bytes, one too few for a private key. No public key comes of
                   // it, which is why the message speaks of 0 bytes instead of 65, and nothing is
                   // sent to the board.
                   QFile key(CrashSeal::keyPath());
                   key.open(QIODevice::WriteOnly);
                   key.write(QByteArray(31, 1));
                   key.close();
                   key.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
               })
            << QStringLiteral(
                   "The owner key is 0 bytes, not 65 (0 hex characters). Not sending it. %1 is not a "
                   "32-byte key")
                   .arg(CrashSeal::keyPath());
        QTest::newRow("record not saved") << Script([](FakeBoardHub &h) {
            h.overrides[HUB_PROV_ADD_OWNER] = [](const QByteArray &) {
                // The store's file cannot be replaced any more.
                QFile::remove(HubPairings::filePath());
                // A directory with something in it cannot be replaced by a file, so saving fails.
                // It is put there when the owner key arrives, late in the dialogue and before the
                // record is written.
                QDir().mkpath(HubPairings::filePath() + QStringLiteral("/blocked"));
                return once(provision(7, QByteArray::fromHex("010100")));
            };
        }) << "The device was paired but the record could not be saved.";
        QTest::newRow("refused on this link")
            << Script([](FakeBoardHub &h) { h.refusedOnThisLink = true; })
            << "The board takes this only from a device in hand, not over WiFi, "
               "its access point or CAN. Pair over USB or Bluetooth.";
    }

    void failures()
    {
        QFETCH(std::function<void(FakeBoardHub &)>, script);
        QFETCH(QString, text);
        makeBoard(true);
        // The script runs before the connection, so the board behaves this way from its first
        // provisioning reply.
        script(*mHubSide);
        QVERIFY(connectBle());
        QSignalSpy status(mRuxo.get(), &RuxoInterface::statusMessage);
        const QList<QVariant> result = pair();
        // The row with the blocked store leaves a directory where the file belongs, and the
        // QFile::remove() in init() cannot delete one. It is cleared before the comparisons
        // because a failed QCOMPARE leaves the function at once.
        QDir(HubPairings::filePath()).removeRecursively();
        QCOMPARE(result.size(), 3);
        QCOMPARE(result.at(0).toBool(), false);
        QCOMPARE(result.at(1).toString(), text);
        QVERIFY(result.at(2).toString().isEmpty());
        // The failure is reported through the signal alone; a status message as well would show it
        // twice.
        QVERIFY(!status.contains({text, false}));
        // A store that could not be written keeps the record for this run.
        if (!text.contains(u"could not be saved"))
            QVERIFY(mHub->hubPairedDevices().isEmpty());
        QVERIFY(!mHub->isHubPairing());
    }

    void timeouts_data()
    {
        QTest::addColumn<int>("silentSub");
        // The certificate row answers the first chunk and drops the second, so it needs a
        // certificate longer than 400 bytes. The confirm row answers the opening STATUS and drops
        // the closing one.
        QTest::addColumn<int>("silentAfter"); // answers before it falls silent
        QTest::addColumn<bool>("identity");
        QTest::addColumn<QString>("text");
        const QString status = QStringLiteral("The device did not answer. Firmware older than this feature "
                                              "will not, and that is the likeliest reason.");
        QTest::newRow("status") << 0 << 0 << true << status;
        // A board with an identity is not asked to generate one, so this row starts without it.
        QTest::newRow("keygen") << 1 << 0 << false << "The device did not finish generating an identity.";
        QTest::newRow("certificate") << 2 << 1 << true << "The device stopped sending its certificate.";
        QTest::newRow("secret") << 5 << 0 << true << "The device did not answer about the rendezvous secret.";
        QTest::newRow("tool certificate")
            << 3 << 0 << true << "The device stopped acknowledging its certificate.";
        QTest::newRow("owner key") << 7 << 0 << true
                                   << "The device did not answer with the crash-report key.";
        QTest::newRow("confirm") << 0 << 1 << true << status;
    }

    void timeouts()
    {
        QFETCH(int, silentSub);
        QFETCH(int, silentAfter);
        QFETCH(bool, identity);
        QFETCH(QString, text);
        makeBoard(identity);
        mHubSide->answersBeforeSilence.insert(silentSub, silentAfter);
        QVERIFY(connectBle());
        QSignalSpy finished(mHub.get(), &RelayHub::hubPairingFinished);
        QCOMPARE(mHub->hubStartPairing(QStringLiteral("Shed"), relayHost, relayPort), QString());
        // Waits for the first request that gets no answer. In the certificate row that is the
        // second with sub-command 2, a count of 2 against a silentAfter of 1.
        QTRY_VERIFY(mHubSide->subCommands().count(silentSub) > silentAfter);
        // Time for a reply to arrive, if one were sent; the dialogue must still be open after it.
        QTest::qWait(50);
        QVERIFY(finished.isEmpty());
        QVERIFY(mHub->isHubPairing());
        // The step timer runs out.
        mHub->hubSession()->onTimeout();
        QCOMPARE(finished.size(), 1);
        // The fingerprint stays empty even where the certificate had been read before the silence.
        QCOMPARE(finished.at(0), QList<QVariant>({false, text, QString()}));
        QVERIFY(!mHub->isHubPairing());
        // Idle, it does nothing.
        mHub->hubSession()->onTimeout();
        // With the dialogue over, neither a late timer nor a cancel may report a second outcome,
        // as the unchanged count shows.
        mHub->hubCancelPairing();
        QCOMPARE(finished.size(), 1);
    }

    void cancelling()
    {
        makeBoard(true);
        // Zero answers before silence: the first STATUS stays open, which keeps the dialogue
        // running while the other starts are tried.
        mHubSide->answersBeforeSilence.insert(HUB_PROV_STATUS, 0);
        QVERIFY(connectBle());
        QSignalSpy finished(mHub.get(), &RelayHub::hubPairingFinished);
        QCOMPARE(mHub->hubStartPairing(QStringLiteral("Shed"), relayHost, relayPort), QString());
        // One dialogue at a time.
        QVERIFY(!mHub->hubStartPairing(QStringLiteral("Other"), relayHost, relayPort).isEmpty());
        QVERIFY(!mHub->hubStartInvite(friendId(mFriendPem), QStringLiteral("Board"), relayHost, relayPort)
                     .isEmpty());
        // The refused starts must not end the running dialogue or report in its place.
        QVERIFY(finished.isEmpty());
        mHub->hubCancelPairing();
        // Cancelling reports its outcome before the call returns, so no wait is needed.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0), QList<QVariant>({false, QStringLiteral("Pairing cancelled."), QString()}));
    }

    // An owner invites a friend, the invitation is read back as the friend would see it, and then
    // the board's list of tools is fetched and trimmed.
    void inviting()
    {
        makeBoard(true);
        QVERIFY(connectBle());
        // A board that is paired with nobody takes no invitations, so this installation becomes
        // its owner first. The spies come after it and see the invitation alone.
        QCOMPARE(pair().value(0).toBool(), true);
        QSignalSpy finished(mHub.get(), &RelayHub::hubPairingFinished);
        QSignalSpy ready(mHub.get(), &RelayHub::hubInviteReady);
        QCOMPARE(mHub->hubStartInvite(friendId(mFriendPem), QStringLiteral("Board"), relayHost, relayPort),
                 QString());
        QVERIFY(mHub->isHubPairing());
        QVERIFY(ready.wait(10000));
        const QString boardHex = QString::fromLatin1(HubPairing::certFingerprint(mBoardPem).toHex());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0),
                 QList<QVariant>({true, QStringLiteral("Your friend can now connect to Board."), boardHex}));
        const QString text = ready.at(0).at(0).toString();
        const QString code = ready.at(0).at(1).toString();
        // The code comes from the board's certificate, not the friend's, so both people can
        // compare the same characters.
        QCOMPARE(code, HubPairing::checkCode(HubPairing::certFingerprint(mBoardPem)));
        // What the friend pastes shows the same check code.
        const QVariantMap preview = mHub->hubPreviewInvite(text);
        QCOMPARE(preview.value(QStringLiteral("name")).toString(), QStringLiteral("Board"));
        QCOMPARE(preview.value(QStringLiteral("checkCode")).toString(), code);
        QCOMPARE(preview.value(QStringLiteral("relayPort")).toInt(), relayPort);
        // The invitation carries the rendezvous secret itself, so the text has to be treated as
        // one.
        QCOMPARE(HubPairing::parseInvite(text).secret, mHubSide->secret);
        // ADD_FRIEND in chunks, then LIST_TOOLS; nothing stored here.
        QVERIFY(mHubSide->subCommands().contains(HUB_PROV_ADD_FRIEND));
        // The closing LIST_TOOLS is how the session makes sure that the friend was really recorded
        // before it calls the invitation ready.
        QCOMPARE(mHubSide->subCommands().last(), int(HUB_PROV_LIST_TOOLS));
        QCOMPARE(mHub->hubPairedDevices().size(), 1);
        // The owner from the pairing comes first and the friend second; the checks below rely on
        // that order.
        QCOMPARE(mHubSide->tools.size(), 2);
        QVERIFY(mHubSide->tools.at(1).isFriend);

        // The board's list, with this installation marked.
        QSignalSpy listed(mHub.get(), &RelayHub::hubToolListRx);
        mHub->hubRequestToolList();
        QVERIFY(listed.wait(5000));
        // True means that the board answered. False comes with a text, as in
        // silentBoardAboutItsTools().
        QVERIFY(listed.at(0).at(1).toBool());
        const QVariantList tools = listed.at(0).at(0).toList();
        QCOMPARE(tools.size(), 2);
        const QVariantMap owner = tools.at(0).toMap();
        QCOMPARE(owner.value(QStringLiteral("fingerprint")).toString(), ownToolHex());
        QVERIFY(owner.value(QStringLiteral("isThis")).toBool());
        QVERIFY(!owner.value(QStringLiteral("isFriend")).toBool());
        QCOMPARE(owner.value(QStringLiteral("checkCode")).toString(),
                 HubPairing::checkCode(HubPairing::certFingerprint(mHub->identity()->certPem())));
        const QVariantMap friendEntry = tools.at(1).toMap();
        QVERIFY(friendEntry.value(QStringLiteral("isFriend")).toBool());
        QVERIFY(!friendEntry.value(QStringLiteral("isThis")).toBool());

        // Removing the friend works; the last owner stays.
        QSignalSpy removed(mHub.get(), &RelayHub::hubToolRemoved);
        mHub->hubRemoveTool(friendEntry.value(QStringLiteral("fingerprint")).toString());
        QVERIFY(removed.wait(5000));
        QCOMPARE(removed.takeFirst().at(0).toBool(), true);
        // This installation is now the one owner left, so the board must turn the request down and
        // the list must keep its single entry.
        mHub->hubRemoveTool(ownToolHex());
        QVERIFY(removed.wait(5000));
        QCOMPARE(
            removed.takeFirst(),
            QList<QVariant>({false, QStringLiteral("The board did not remove it. The last owner cannot be "
                                                   "removed, and a friend cannot remove anyone.")}));
        QCOMPARE(mHubSide->tools.size(), 1);
        // A fingerprint that is not 32 bytes is not sent.
        mHub->hubRemoveTool(QStringLiteral("abcd"));
        // The refusal is emitted within the call, so the entry is there without waiting.
        QCOMPARE(removed.takeFirst().at(0).toBool(), false);
    }

    // A board that does not answer about its tools is said not to, once;
    // one that answers ends the wait.
    void silentBoardAboutItsTools()
    {
        makeBoard(true);
        const QByteArray ownerPrint(32, 'o');
        mHubSide->tools.append(FakeBoardHub::Tool{false, ownerPrint});
        QVERIFY(connectBle());
        // The timer is looked up by its object name, so renaming it in the hub breaks this test.
        auto *wait = mHub->findChild<QTimer *>(QStringLiteral("hubToolAnswerWait"));
        QVERIFY(wait);
        QSignalSpy listed(mHub.get(), &RelayHub::hubToolListRx);
        QSignalSpy removed(mHub.get(), &RelayHub::hubToolRemoved);
        // Calls the hub's handler by name in place of waiting for the timer. The result is true if
        // such a method exists, which keeps a renamed one from passing unnoticed.
        const auto expire = [this] { return QMetaObject::invokeMethod(mHub.get(), "toolAnswerWaitExpired"); };

        mHub->hubRequestToolList();
        QVERIFY(wait->isActive());
        QCOMPARE(wait->interval(), RelayHub::toolAnswerWaitMs);
        QVERIFY(listed.wait(5000));
        QVERIFY(!wait->isActive());
        // The request has been answered, so an expiry now has nothing to report and the list count
        // stays at 1.
        QVERIFY(expire());
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.at(0).at(1).toBool(), true);

        // Silent now: both requests reach the board, no answer comes.
        const auto silent = [](const QByteArray &) { return FakeBoard::Reply{}; };
        mHubSide->overrides[HUB_PROV_LIST_TOOLS] = silent;
        mHubSide->overrides[HUB_PROV_REMOVE_TOOL] = silent;
        mHub->hubRemoveTool(QString::fromLatin1(ownerPrint.toHex()));
        mHub->hubRequestToolList();
        // One request from the answered round and one now. The removal was sent before this list
        // request, so once the second one is in, the removal can be counted too.
        QTRY_COMPARE(mHubSide->subCommands().count(HUB_PROV_LIST_TOOLS), 2);
        QCOMPARE(mHubSide->subCommands().count(HUB_PROV_REMOVE_TOOL), 1);
        QCOMPARE(listed.size(), 1);
        QVERIFY(removed.isEmpty());
        // One expiry closes both open requests, each through its own signal and with its own text.
        QVERIFY(expire());
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0), QList<QVariant>({false, QStringLiteral("The board did not answer.")}));
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed.at(1),
                 QList<QVariant>({QVariantList(), false,
                                  QStringLiteral("The board did not answer. Firmware older than "
                                                 "friend invites will not.")}));
        // Nothing is open any more, so a further expiry adds no signal.
        QVERIFY(expire());
        QCOMPARE(listed.size(), 2);
        QCOMPARE(removed.size(), 1);

        // The board's refusal to take provisioning over this link is its answer.
        mHubSide->overrides.clear();
        // The overrides are gone, so the fake is able to answer again and refuses because of this
        // flag.
        mHubSide->refusedOnThisLink = true;
        QSignalSpy refused(mHub.get(), &RelayHub::hubProvisionRefused);
        mHub->hubRequestToolList();
        QVERIFY(refused.wait(5000));
        QVERIFY(!wait->isActive());
        QVERIFY(expire());
        // The refusal has ended the wait. Without that, the expiry would report a silent board
        // after the user had already been given the reason.
        QCOMPARE(listed.size(), 2);
    }

    // The wire carries a certificate's length in 16 bits.
    void overlongFriendCertificate()
    {
        const QByteArray big =
            HubPeer::makeCert(mDir.filePath(QStringLiteral("big.pem")),
                              mDir.filePath(QStringLiteral("big.key")), QStringLiteral("big"), 50000);
        // 65535 is the largest length that 16 bits can hold. The next check shows that the
        // certificate still parses, so its length is the one thing that can have it refused.
        QVERIFY(big.size() > 65535);
        QVERIFY(!HubPairing::certFingerprint(big).isEmpty());
        makeBoard(true);
        // With an owner on the list, the board would not turn the invitation down for being
        // unpaired.
        mHubSide->tools.append(FakeBoardHub::Tool{false, QByteArray(32, 'o')});
        QVERIFY(connectBle());
        QSignalSpy finished(mHub.get(), &RelayHub::hubPairingFinished);
        QVERIFY(
            !mHub->hubStartInvite(friendId(big), QStringLiteral("Board"), relayHost, relayPort).isEmpty());
        QVERIFY(!mHub->isHubPairing());
        // The refusal comes before the first packet; a length cut to 16 bits would have the board
        // wait for the wrong number of bytes.
        QVERIFY(mHubSide->requests.isEmpty());
        QVERIFY(finished.isEmpty());
        // The session is used directly here, past the hub, to show that it checks the length
        // itself. The next start on the same object succeeds, so a refused one leaves no dialogue
        // behind.
        HubPairingSession session;
        QVERIFY(!session.startInvite(mRuxo->commands(), big, QStringLiteral("Board"), relayHost, relayPort));
        QVERIFY(session.startInvite(mRuxo->commands(), mFriendPem, QStringLiteral("Board"), relayHost,
                                    relayPort));
        session.cancel();
    }

    // As in failures_data(), with the friend's fingerprint passed along for scripts that need it.
    // The board begins with one owner, put there by invitationFailures().
    void invitationFailures_data()
    {
        using Script = std::function<void(FakeBoardHub &, const QByteArray &friendPrint)>;
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("text");
        QTest::newRow("board paired with nobody")
            << Script([](FakeBoardHub &h, const QByteArray &) { h.tools.clear(); })
            << "This device is not paired with anyone yet. Pair it with your own computer or phone first, "
               "then "
               "invite friends.";
        QTest::newRow("friend is an owner") << Script([](FakeBoardHub &h, const QByteArray &print) {
            // False marks an owner, so the board already knows this certificate in the higher role
            // and must not turn it into a friend.
            h.tools.append(FakeBoardHub::Tool{false, print});
        })
                                            << "That certificate is one of this device's owners already, and "
                                               "the last owner cannot become a friend.";
        QTest::newRow("friend not recorded") << Script([](FakeBoardHub &h, const QByteArray &) {
            h.overrides[HUB_PROV_LIST_TOOLS] = [](const QByteArray &) {
                // A single 0 byte is a readable list with nobody in it, so the friend just added
                // is not found.
                return once(provision(10, QByteArray(1, 0)));
            };
        }) << "The device did not record your friend.";
        QTest::newRow("list unreadable") << Script([](FakeBoardHub &h, const QByteArray &) {
            h.overrides[HUB_PROV_LIST_TOOLS] = [](const QByteArray &) {
                // Two bytes of 1: the list announces an entry and breaks off before it is
                // complete.
                return once(provision(10, QByteArray(2, 1)));
            };
        }) << "The device's list of tools could not be read.";
        QTest::newRow("friend refused")
            << Script([](FakeBoardHub &h, const QByteArray &) { h.maxTools = 1; })
            << "The device would not accept your friend's certificate. Its list of "
               "paired tools may be full, or this connection is a friend's rather than "
               "an owner's.";
        QTest::newRow("list times out") << Script([](FakeBoardHub &h, const QByteArray &) {
            h.overrides[HUB_PROV_LIST_TOOLS] = [](const QByteArray &) { return FakeBoard::Reply{}; };
        }) << "The device did not list who may connect. Firmware older than friend invites will not.";
    }

    void invitationFailures()
    {
        QFETCH(std::function<void(FakeBoardHub &, const QByteArray &)>, script);
        QFETCH(QString, text);
        makeBoard(true);
        mHubSide->tools.append(FakeBoardHub::Tool{false, QByteArray(32, 'o')});
        // The owner is added before the script runs, because the first row has to be able to clear
        // it again.
        script(*mHubSide, HubPairing::certFingerprint(mFriendPem));
        QVERIFY(connectBle());
        QSignalSpy finished(mHub.get(), &RelayHub::hubPairingFinished);
        QSignalSpy ready(mHub.get(), &RelayHub::hubInviteReady);
        QCOMPARE(mHub->hubStartInvite(friendId(mFriendPem), QStringLiteral("Board"), relayHost, relayPort),
                 QString());
        if (text.contains(u"did not list")) {
            // The time-out must hit the listing step. Fired earlier, it would report the text of
            // whatever step was then open.
            QTRY_COMPARE(mHub->hubSession()->step(), HubPairingSession::ListTools);
            mHub->hubSession()->onTimeout();
        }
        // wait() sees new signals only, while in the time-out row the signal has come before this
        // line. The size check accepts that case.
        QVERIFY(finished.wait(10000) || finished.size() == 1);
        QCOMPARE(finished.at(0), QList<QVariant>({false, text, QString()}));
        // A failed invitation hands out no text, or the user could send a friend something that
        // does not work.
        QVERIFY(ready.isEmpty());
    }

    // The board refuses provisioning on a link by printing a line, not by a reply. With no
    // dialogue running, that line must still reach the page as hubProvisionRefused.
    void refusalLineOutsideADialogue()
    {
        makeBoard(true);
        QVERIFY(connectBle());
        QSignalSpy dialogs(mRuxo.get(), &RuxoInterface::messageDialog);
        QSignalSpy refused(mHub.get(), &RelayHub::hubProvisionRefused);
        mHub->hubRequestToolList(); // wires the print watcher
        mBoard->sendPayload(QByteArray(1, char(COMM_PRINT)) + "hub_prov: LIST_TOOLS refused on this link");
        QVERIFY(refused.wait(5000));
        QCOMPARE(
            refused.at(0).at(0).toString(),
            QStringLiteral("The board takes this only from a device in hand, not over WiFi, its access point "
                           "or CAN. Pair over USB or Bluetooth."));
        // Other lines, and the words in another case, are not the refusal.
        mBoard->sendPayload(QByteArray(1, char(COMM_PRINT)) + "HUB_PROV: refused on this link");
        mBoard->sendPayload(QByteArray(1, char(COMM_PRINT)) + "hub_prov: ready");
        // Gives both lines time to arrive before the count is checked again; the match is on the
        // exact lower-case words.
        QTest::qWait(100);
        QCOMPARE(refused.size(), 1);
        QVERIFY(dialogs.isEmpty());
    }

    // Takes the same operations through no link, TCP, Bluetooth with and without CAN forwarding,
    // and the simulated controller. A refused start returns its reason to the caller; the tool
    // requests answer through their signals.
    void linkRules()
    {
        const QString inHand =
            QStringLiteral("The board takes this only from a device in hand, not over WiFi, its "
                           "access point or CAN. Pair over USB or Bluetooth.");
        const QString friendIdText = friendId(mFriendPem);
        // 64 hex digits make a well-formed fingerprint of 32 bytes, so a refusal below is about
        // the link and not about the value.
        const QString tool(64, u'c');
        mRuxo = std::make_unique<RuxoInterface>();
        mRuxo->parameterSets()->configLoadLatest();
        mHub = std::make_unique<RelayHub>(mRuxo.get());
        QSignalSpy dialogs(mRuxo.get(), &RuxoInterface::messageDialog);
        QSignalSpy listed(mHub.get(), &RelayHub::hubToolListRx);
        QSignalSpy removed(mHub.get(), &RelayHub::hubToolRemoved);
        const QString notConnected = QStringLiteral("Not connected to a board.");

        // No link.
        QCOMPARE(mHub->hubStartPairing(QStringLiteral("Shed"), relayHost, relayPort),
                 QStringLiteral("Connect to the device first, over USB or Bluetooth."));
        QCOMPARE(mHub->hubStartInvite(friendIdText, QStringLiteral("Board"), relayHost, relayPort),
                 QStringLiteral("Connect to the board first."));
        // The ID is checked before the link: a cut one is reported as such even with no board
        // connected.
        QCOMPARE(
            mHub->hubStartInvite(friendIdText.chopped(12), QStringLiteral("Board"), relayHost, relayPort),
            QStringLiteral(
                "That is not a friend ID. Ask your friend to copy it again from their app, all of it."));
        mHub->hubRequestToolList();
        // With no link the answer is emitted inside the call, so it can be read without a wait.
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.at(0), QList<QVariant>({QVariantList(), false, notConnected}));
        mHub->hubRemoveTool(tool);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0), QList<QVariant>({false, notConnected}));

        // Over TCP the board is not in hand.
        makeBoard(true);
        QVERIFY(mBoard->listen());
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        // Waits for the firmware reply, so that what follows is refused for the kind of link and
        // not for an unfinished connection.
        QTRY_VERIFY_WITH_TIMEOUT(mRuxo->fwRx(), 10000);
        QCOMPARE(mHub->hubStartPairing(QStringLiteral("Shed"), relayHost, relayPort), inHand);
        QCOMPARE(mHub->hubStartInvite(friendIdText, QStringLiteral("Board"), relayHost, relayPort),
                 QStringLiteral("The board takes invites only from a device in hand or from its owner "
                                "through the hub, not over WiFi, its access point or CAN. Connect over "
                                "USB or Bluetooth, or through the hub."));
        mHub->hubRemoveTool(tool);
        QCOMPARE(removed.size(), 2);
        QCOMPARE(removed.at(1).at(1).toString(),
                 QStringLiteral("The board removes tools only for a device in hand or its owner through the "
                                "hub, not over WiFi, its access point or CAN. Connect over USB or Bluetooth, "
                                "or through the hub."));
        // The refusals were decided on this side: neither the pairing, the invitation nor the
        // removal sent the board anything.
        QVERIFY(mHubSide->requests.isEmpty());
        // The list may be read over any link.
        mHub->hubRequestToolList();
        QVERIFY(listed.wait(5000));
        QCOMPARE(listed.last().at(1).toBool(), true);
        // Each refusal went back to the caller; the window's message is the page's.
        QVERIFY(dialogs.isEmpty());
        mRuxo->disconnectPort();

        // Bluetooth LE with CAN forwarding on is not the board in hand either.
        QVERIFY(connectBle());
        mRuxo->commands()->setSendCan(true, 5);
        // The connection itself is fine; with forwarding on, commands go to another device on the
        // bus, which is not the one in the user's hand. The start two lines down succeeds with
        // forwarding off as the one change.
        QCOMPARE(mHub->hubStartPairing(QStringLiteral("Shed"), relayHost, relayPort), inHand);
        mRuxo->commands()->setSendCan(false);
        QCOMPARE(mHub->hubStartPairing(QStringLiteral("Shed"), relayHost, relayPort), QString());
        mHub->hubCancelPairing();
        mRuxo->disconnectPort();

        // The simulated controller counts as in hand (it does not answer).
        mRuxo->connectVirtual();
        QTRY_VERIFY(mRuxo->isPortConnected());
        QCOMPARE(mHub->hubStartPairing(QStringLiteral("Shed"), relayHost, relayPort), QString());
        QVERIFY(mHub->isHubPairing());
        // The simulated controller leaves STATUS unanswered, so the dialogue has to be ended by
        // hand before the link is closed.
        mHub->hubCancelPairing();
        mRuxo->disconnectPort();
    }

    void limitedModeWithoutProvisioning()
    {
        makeBoard(true);
        // An old bridge firmware: limited, and 160 not among its commands.
        mBoard->board().firmware.major = 1;
        mBoard->board().firmware.minor = 5;
        // Waiting for the custom configurations may fail with this firmware, so having its
        // firmware reply is enough to go on.
        QVERIFY(connectBle() || mRuxo->fwRx());
        QTRY_VERIFY(mRuxo->fwRx());
        // These two conditions together cause the refusal: limited mode, and the command not being
        // among those the firmware still offers. Checking them first shows that the texts below
        // come from there.
        QVERIFY(mRuxo->commands()->isLimitedMode());
        QVERIFY(!mRuxo->commands()->getLimitedCompatibilityCommands().contains(COMM_HUB_PROVISION));
        QCOMPARE(
            mHub->hubStartPairing(QStringLiteral("Shed"), relayHost, relayPort),
            QStringLiteral("This firmware is running in limited mode and did not list the pairing command as "
                           "supported, so it cannot be paired."));
        QCOMPARE(
            mHub->hubStartInvite(friendId(mFriendPem), QStringLiteral("Board"), relayHost, relayPort),
            QStringLiteral("This firmware is running in limited mode and did not list the pairing command as "
                           "supported."));
        // Both starts were turned down before sending, so the old firmware does not see a command
        // it does not know.
        QVERIFY(mHubSide->requests.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHubPairingSession)
#include "tst_hubpairingsession.moc"
