// The relay hub's page in the running application: the start page's and
// the connect screen's "Hub" dialogs, the paired boards with a friend,
// renaming and forgetting, an invitation's preview, and pairing the scripted
// bridge board over Bluetooth LE with its list of who may connect.

#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeblebackend.h"
#include "fakeboard.h"
#include "fakeboardcontent.h"
#include "fakeboardhub.h"
#include "hubpeer.h"

#include "app/qmlui.h"
#include "hub/hubidentity.h"
#include "hub/hubpairing.h"
#include "hub/hubpairings.h"
#include "hub/relayhub.h"
#include "links/bleuart.h"
#include "session/ruxointerface.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestHubPage : public QObject
{
    Q_OBJECT

    QmlUi *mUi = nullptr;
    AppWindowProbe mProbe{mUi};
    QTemporaryDir mCerts;
    QList<QByteArray> mPems;
    // The bridge board behind the radio.
    FakeBoard mBoard;
    std::shared_ptr<FakeBoardHub> mBoardHub;
    std::shared_ptr<FakeBoardContent> mBoardContent;
    const QString mBoardAddress = QStringLiteral("C1:22:33:44:55:88");

    // The texts of the tool rows shown.
    static QStringList toolRows(QObject *box)
    {
        QStringList found;
        QList<QQuickItem *> items{qobject_cast<QQuickItem *>(box)};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeFirst();
            if (item->objectName() == u"hubToolRow" && item->isVisible())
                found.append(item->property("label").toString());
            items.append(item->childItems());
        }
        return found;
    }
    // Scrolls the dialog so that `item` shows near its top.
    static void scrollTo(QObject *itemObject)
    {
        auto *item = qobject_cast<QQuickItem *>(itemObject);
        QQuickItem *flickable = item ? item->parentItem() : nullptr;
        while (flickable && !flickable->inherits("QQuickFlickable"))
            flickable = flickable->parentItem();
        if (!flickable)
            return;
        QQuickItem *content = flickable->property("contentItem").value<QQuickItem *>();
        const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
        const qreal most =
            qMax<qreal>(0, flickable->property("contentHeight").toReal() - flickable->height());
        flickable->setProperty("contentY", qBound<qreal>(0, y - 20, most));
    }
    static QQuickItem *toolRow(QObject *box, const QString &label)
    {
        QList<QQuickItem *> items{qobject_cast<QQuickItem *>(box)};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeFirst();
            if (item->objectName() == u"hubToolRow" && item->property("label").toString() == label)
                return item;
            items.append(item->childItems());
        }
        return nullptr;
    }

    QObject *dialog(const char *name) const { return mProbe.object(name); }
    // The dialog's box, made when the dialog first opens.
    QObject *box(QObject *dialog) const
    {
        QObject *made = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] { return (made = dialog->property("box").value<QObject *>()) != nullptr; }, 20000);
        return shown ? made : nullptr;
    }
    QObject *boxChild(QObject *box, const char *name) const
    {
        return box->findChild<QObject *>(QLatin1String(name));
    }
    int rows(QObject *box) const { return boxChild(box, "hubDeviceModel")->property("count").toInt(); }
    // The visible rows of the list (delegates are items, not QObject children).
    static QList<QQuickItem *> rowItems(QObject *box)
    {
        QList<QQuickItem *> found;
        QList<QQuickItem *> items{qobject_cast<QQuickItem *>(box)};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeFirst();
            if (item->objectName() == u"hubDeviceRow" && item->isVisible())
                found.append(item);
            items.append(item->childItems());
        }
        return found;
    }
    QVariantList devices() const { return QmlUi::hub()->hubPairedDevices(); }

    // Opens the dialog, through the button that opens it where one is
    // named (the start page makes its dialogs when first opened).
    QObject *openDialog(const char *name, const char *button = nullptr)
    {
        // The pages are built in the background after start-up.
        QObject *d = nullptr;
        if (button) {
            QObject *b = nullptr;
            if (!QTest::qWaitFor([&] { return (b = dialog(button)) != nullptr; }, 20000))
                return nullptr;
            QMetaObject::invokeMethod(b, "clicked");
        }
        if (!QTest::qWaitFor([&] { return (d = dialog(name)) != nullptr; }, 20000))
            return nullptr;
        if (!button)
            QMetaObject::invokeMethod(d, "open");
        if (!QTest::qWaitFor([&] { return d->property("opened").toBool(); }))
            return nullptr;
        return d;
    }
    void closeDialog(QObject *d)
    {
        QMetaObject::invokeMethod(d, "close");
        QTRY_VERIFY(!d->property("visible").toBool());
    }
    void save(const QString &name)
    {
        QVERIFY(mProbe.saveScreenshot(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), name));
    }
    QStringList names() const
    {
        QStringList list;
        for (const QVariant &d : devices())
            list << d.toMap().value(QStringLiteral("name")).toString();
        return list;
    }

private Q_SLOTS:
    void initTestCase()
    {
        mBoard.board().firmware.hwType = HW_TYPE_CUSTOM_MODULE;
        mBoardHub = FakeBoardHub::install(mBoard.board());
        mBoardContent = FakeBoardContent::install(mBoard.board(), {FakeBoardHub::hubConfigDescription()},
                                                  {FakeBoardHub::hubConfigValues(false, QString(), 65101)},
                                                  {}, {}, 0x4856);
        BleUart::setBackendFactory([this](QObject *parent) {
            auto *backend = new FakeBleBackend;
            backend->setParent(parent);
            backend->attach(mBoardAddress, &mBoard);
            return backend;
        });
        for (int i = 0; i < 3; ++i) {
            mPems.append(HubPeer::makeCert(mCerts.filePath(QStringLiteral("b%1.pem").arg(i)),
                                           mCerts.filePath(QStringLiteral("b%1.key").arg(i))));
        }
        mUi = new QmlUi;
        QVERIFY(mUi->startQmlUi());
        QTRY_VERIFY(mProbe.window() && mProbe.window()->isExposed());
        mProbe.window()->resize(500, 900);
    }

    void emptyList()
    {
        QObject *d = openDialog("startHubRelayDialog", "startHubButton");
        QVERIFY(d);
        QObject *b = box(d);
        QVERIFY(b);
        QCOMPARE(rows(b), 0);
        QVERIFY(boxChild(b, "hubEmptyText")->property("visible").toBool());
        QCOMPARE(boxChild(b, "hubOwnFingerprint")->property("text").toString().size(), 95);
        QCOMPARE(boxChild(b, "hubOwnFingerprint")->property("text").toString(),
                 QmlUi::hub()->identity()->fingerprintText());
        save(QStringLiteral("hub-empty.png"));
        closeDialog(d);
    }

    // The dialog scrolls down to its last control on a phone: the box is
    // longer than the window, and longer again once an invitation is made
    // while the dialog is open.
    void lastControlCanBeReached_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("invitation");
        QTest::newRow("400x800") << QSize(400, 800) << false;
        QTest::newRow("500x850") << QSize(500, 850) << false;
        QTest::newRow("400x800 invitation") << QSize(400, 800) << true;
        QTest::newRow("500x850 invitation") << QSize(500, 850) << true;
        QTest::newRow("850x450 invitation") << QSize(850, 450) << true;
    }
    void lastControlCanBeReached()
    {
        QFETCH(QSize, size);
        QFETCH(bool, invitation);
        mProbe.window()->resize(size);
        const auto restore = qScopeGuard([this] { mProbe.window()->resize(500, 900); });
        // On a display the window system answers the resize a little later.
        QTRY_COMPARE(mProbe.window()->contentItem()->size(), QSizeF(size));
        QObject *d = openDialog("startHubRelayDialog", "startHubButton");
        QVERIFY(d);
        QObject *b = box(d);
        QVERIFY(b);
        QObject *output = boxChild(b, "hubInviteOutput");
        const auto clear = qScopeGuard([output] { output->setProperty("text", QString()); });
        if (invitation) {
            // What a made invitation shows: its text and "Copy invite".
            output->setProperty("text", QStringLiteral("invite ").repeated(60));
            QTRY_VERIFY(qobject_cast<QQuickItem *>(boxChild(b, "hubCopyInviteButton"))->isVisible());
        }
        auto *last = qobject_cast<QQuickItem *>(boxChild(b, "hubToolListAskButton"));
        QVERIFY(last && last->isVisible());
        QString why;
        QVERIFY2(AppWindowProbe::scrollEndShows(last, &why), qPrintable(why));
        save(QStringLiteral("hub-end-%1x%2%3.png")
                 .arg(size.width())
                 .arg(size.height())
                 .arg(invitation ? QStringLiteral("-invitation") : QString()));
        closeDialog(d);
    }

    void twoBoardsWithAFriend()
    {
        // An owner's board in the store, a friend's through an invitation.
        RelayHub *hub = QmlUi::hub();
        QVERIFY(hub && hub->pairings());
        HubPairedDevice own;
        own.name = QStringLiteral("Garage");
        own.cert = mPems.at(0);
        own.secret = QByteArray(32, 'g');
        own.relayHost = QStringLiteral("127.0.0.1");
        own.relayPort = 4001;
        QVERIFY(hub->pairings()->addOrReplace(own));

        // The connect screen builds its dialogs the first time one is wanted.
        QVERIFY(QMetaObject::invokeMethod(mProbe.object("connectScreen"), "dialogs"));
        QObject *d = openDialog("connectHubRelayDialog");
        QVERIFY(d);
        QObject *b = box(d);
        QVERIFY(b);
        HubInvite invite{QStringLiteral("Shed"), mPems.at(1), QByteArray(32, 's'),
                         QStringLiteral("127.0.0.1"), 4001};
        QCOMPARE(hub->hubAcceptInvite(HubPairing::inviteText(invite), QString()), QString());
        QMetaObject::invokeMethod(b, "refresh");
        QTRY_COMPARE(rows(b), names().size());
        QList<QQuickItem *> listed;
        QTRY_COMPARE((listed = rowItems(b)).size(), 2);
        QStringList shown;
        for (QQuickItem *row : listed)
            shown << row->property("name").toString();
        QVERIFY2(shown.contains(QStringLiteral("Shed (as a friend)")),
                 qPrintable(shown.join(u',') + names().join(u';')));
        QVERIFY(!boxChild(b, "hubEmptyText")->property("visible").toBool());
        save(QStringLiteral("hub-two-boards.png"));
        for (QQuickItem *row : listed) {
            QObject *name = row->findChild<QObject *>(QStringLiteral("hubDeviceName"));
            QVERIFY(name);
            QCOMPARE(name->property("textFormat").toInt(), int(Qt::PlainText));
        }

        // Holding the friend's row opens the edit dialog with the bare name.
        QQuickItem *shed = nullptr;
        for (QQuickItem *row : listed) {
            if (row->property("rawName").toString() == u"Shed")
                shed = row;
        }
        QVERIFY(shed);
        QMetaObject::invokeMethod(shed, "pressAndHold");
        QObject *edit = boxChild(b, "hubEditDialog");
        QTRY_VERIFY(edit->property("opened").toBool());
        QObject *field = boxChild(b, "hubEditNameField");
        QCOMPARE(field->property("text").toString(), QStringLiteral("Shed"));
        // A name taken already: the page shows the hub's reason and keeps the dialog open.
        QSignalSpy dialogs(QmlUi::session(), &RuxoInterface::messageDialog);
        field->setProperty("text", QStringLiteral("Garage"));
        QMetaObject::invokeMethod(boxChild(b, "hubRenameButton"), "clicked");
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("Rename"));
        QCOMPARE(dialogs.at(0).at(1).toString(),
                 QStringLiteral("Another paired device is already called Garage."));
        QVERIFY(edit->property("visible").toBool());
        QTest::qWait(300);
        save(QStringLiteral("hub-rename-refused.png"));
        QMetaObject::invokeMethod(mProbe.object("messageDialog"), "close");
        field->setProperty("text", QStringLiteral("  Barn "));
        save(QStringLiteral("hub-edit.png"));
        QMetaObject::invokeMethod(boxChild(b, "hubRenameButton"), "clicked");
        QTRY_VERIFY(!edit->property("visible").toBool());
        QVERIFY(names().contains(QStringLiteral("Barn")));

        // Forget the owner's board.
        QQuickItem *garage = nullptr;
        for (QQuickItem *row : rowItems(b)) {
            if (row->property("rawName").toString() == u"Garage")
                garage = row;
        }
        QVERIFY(garage);
        QMetaObject::invokeMethod(garage, "pressAndHold");
        QTRY_VERIFY(edit->property("opened").toBool());
        QMetaObject::invokeMethod(boxChild(b, "hubForgetButton"), "clicked");
        QTRY_VERIFY(!edit->property("visible").toBool());
        QCOMPARE(names(), QStringList({"Barn"}));
        QTRY_COMPARE(rows(b), 1);
        closeDialog(d);
    }

    void invitePreview()
    {
        QObject *d = openDialog("startHubRelayDialog", "startHubButton");
        QVERIFY(d);
        QObject *b = box(d);
        HubInvite invite{QStringLiteral("Board"), mPems.at(2), QByteArray(32, 'b'),
                         QStringLiteral("127.0.0.1"), 4001};
        const QString text = HubPairing::inviteText(invite);
        QObject *area = boxChild(b, "hubInviteArea");
        QObject *accept = boxChild(b, "hubAcceptInviteButton");
        QObject *said = boxChild(b, "hubInviteText");
        QVERIFY(!accept->property("enabled").toBool());

        area->setProperty("text", text.left(text.size() - 30));
        QCOMPARE(said->property("text").toString(), QStringLiteral("That is not a whole invite yet."));
        QVERIFY(!accept->property("enabled").toBool());

        area->setProperty("text", text);
        const QString code = HubPairing::checkCode(HubPairing::certFingerprint(mPems.at(2)));
        QCOMPARE(
            said->property("text").toString(),
            QStringLiteral("An invite to Board. Its check code is %1: the owner's app shows the same code. "
                           "Compare them before accepting.")
                .arg(code));
        QVERIFY(accept->property("enabled").toBool());
        save(QStringLiteral("hub-invite-preview.png"));
        // Texts from invitations are plain text: markup in a name stays as
        // it stands.
        HubInvite marked{QStringLiteral("<b>Loud</b>"), mPems.at(2), QByteArray(32, 'b'), QStringLiteral("h"),
                         4001};
        area->setProperty("text", HubPairing::inviteText(marked));
        QVERIFY(said->property("text").toString().startsWith(u"An invite to <b>Loud</b>."));
        QCOMPARE(said->property("textFormat").toInt(), int(Qt::PlainText));
        area->setProperty("text", text);

        QMetaObject::invokeMethod(accept, "clicked");
        QTRY_COMPARE(area->property("text").toString(), QString());
        QVERIFY(names().contains(QStringLiteral("Board")));
        QTRY_COMPARE(rows(b), 2);

        // The friend ID goes to the clipboard with its check code shown.
        QSignalSpy status(QmlUi::session(), &RuxoInterface::statusMessage);
        QMetaObject::invokeMethod(boxChild(b, "hubCopyFriendIdButton"), "clicked");
        QCOMPARE(boxChild(b, "hubOwnCheckCode")->property("text").toString(),
                 QStringLiteral("Your check code: ") + QmlUi::hub()->hubIdentityCheckCode());
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("Friend ID copied"));
        QCOMPARE(boxChild(b, "hubFriendIdCopy")->property("text").toString(), QmlUi::hub()->hubFriendId());
        closeDialog(d);
    }

    void toolListWithoutALink()
    {
        QVERIFY(!QmlUi::session()->isPortConnected());
        QObject *d = openDialog("startHubRelayDialog", "startHubButton");
        QVERIFY(d);
        QObject *b = box(d);
        // Opened without a link, the page asks nothing.
        QVERIFY(toolRows(b).isEmpty());
        QMetaObject::invokeMethod(boxChild(b, "hubToolListAskButton"), "clicked");
        QTRY_COMPARE(toolRows(b),
                     QStringList({"The board did not answer. Firmware older than friend invites will not."}));
        QVERIFY(!toolRow(b, toolRows(b).at(0))->isEnabled());
        scrollTo(boxChild(b, "hubFriendIdArea"));
        QTest::qWait(100);
        save(QStringLiteral("hub-tools-no-answer.png"));
        closeDialog(d);
    }

    void pairingTheConnectedBoard()
    {
        RuxoInterface *session = QmlUi::session();
        mBoardHub->keygenCerts = {mPems.at(1)};
        mBoardHub->delayMs = 150; // a radio's round trips, long enough to see the steps
        session->connectBle(mBoardAddress);
        QTRY_VERIFY_WITH_TIMEOUT(session->fwRx() && session->customConfigRxDone(), 20000);

        // The connect screen builds its dialogs the first time one is wanted.
        QVERIFY(QMetaObject::invokeMethod(mProbe.object("connectScreen"), "dialogs"));
        QObject *d = openDialog("connectHubRelayDialog");
        QVERIFY(d);
        QObject *b = box(d);
        // A link is open: the page asked quietly, and the empty board answered.
        QTRY_VERIFY(mBoardHub->subCommands().contains(HUB_PROV_LIST_TOOLS));
        QVERIFY(toolRows(b).isEmpty());

        boxChild(b, "hubPairNameField")->setProperty("text", QStringLiteral("  Shed "));
        QSignalSpy finished(QmlUi::hub(), &RelayHub::hubPairingFinished);
        QMetaObject::invokeMethod(boxChild(b, "hubPairButton"), "clicked");
        QObject *said = boxChild(b, "hubPairingText");
        QTRY_COMPARE(said->property("text").toString(),
                     QStringLiteral("Reading the device's certificate..."));
        save(QStringLiteral("hub-pairing-progress.png"));
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("Paired with Shed."));
        QCOMPARE(said->property("text").toString(), QStringLiteral("Paired with Shed."));
        QVERIFY(names().contains(QStringLiteral("Shed")));
        QTRY_VERIFY(rows(b) >= 1);
        QTRY_COMPARE(mBoardContent->customWrites, 1);
        save(QStringLiteral("hub-paired.png"));

        // Who may connect: this phone as the owner, and a friend.
        mBoardHub->tools.append(FakeBoardHub::Tool{true, HubPairing::certFingerprint(mPems.at(2))});
        QMetaObject::invokeMethod(boxChild(b, "hubToolListAskButton"), "clicked");
        const QString ownCode = QmlUi::hub()->hubIdentityCheckCode();
        const QString friendCode = HubPairing::checkCode(HubPairing::certFingerprint(mPems.at(2)));
        const QString owner = QStringLiteral("Owner, this phone -- ") + ownCode;
        const QString friendRow = QStringLiteral("Friend -- ") + friendCode;
        QTRY_COMPARE(toolRows(b), QStringList({owner, friendRow}));
        scrollTo(boxChild(b, "hubFriendIdArea"));
        QTest::qWait(100);
        save(QStringLiteral("hub-tools.png"));

        // Removing the friend asks first.
        QQuickItem *row = toolRow(b, friendRow);
        QVERIFY(row && row->isEnabled());
        QMetaObject::invokeMethod(row, "clicked");
        QObject *remove = boxChild(b, "hubToolRemoveDialog");
        QTRY_VERIFY(remove->property("opened").toBool());
        QCOMPARE(boxChild(b, "hubToolRemoveText")->property("text").toString(),
                 QStringLiteral(
                     "Remove %1 from the board? They will not be able to connect until they are invited "
                     "or paired again.")
                     .arg(friendRow));
        save(QStringLiteral("hub-tool-remove.png"));
        QMetaObject::invokeMethod(boxChild(b, "hubToolRemoveConfirm"), "clicked");
        QTRY_VERIFY(!remove->property("visible").toBool());
        QTRY_COMPARE(toolRows(b), QStringList({owner}));

        // The last owner stays: the board refuses, the page says so and asks again.
        QSignalSpy dialogs(session, &RuxoInterface::messageDialog);
        const int asked = int(mBoardHub->subCommands().count(HUB_PROV_LIST_TOOLS));
        QMetaObject::invokeMethod(toolRow(b, owner), "clicked");
        QTRY_VERIFY(remove->property("opened").toBool());
        QMetaObject::invokeMethod(boxChild(b, "hubToolRemoveConfirm"), "clicked");
        QVERIFY(dialogs.wait(5000));
        QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("Remove"));
        QCOMPARE(dialogs.at(0).at(1).toString(),
                 QStringLiteral(
                     "The board did not remove it. The last owner cannot be removed, and a friend cannot "
                     "remove anyone."));
        QTRY_COMPARE(mBoardHub->subCommands().count(HUB_PROV_LIST_TOOLS), asked + 1);
        QTRY_COMPARE(toolRows(b), QStringList({owner}));
        QTest::qWait(300);
        save(QStringLiteral("hub-tool-remove-refused.png"));
        QMetaObject::invokeMethod(mProbe.object("messageDialog"), "close");

        // Inviting a friend from their ID gives an invitation with the board's code.
        QObject *area = boxChild(b, "hubFriendIdArea");
        QObject *invite = boxChild(b, "hubInviteButton");
        area->setProperty("text", HubPairing::friendIdText(mPems.at(0)).left(40));
        QCOMPARE(boxChild(b, "hubFriendIdText")->property("text").toString(),
                 QStringLiteral("That is not a whole friend ID yet."));
        QVERIFY(!invite->property("enabled").toBool());
        area->setProperty("text", HubPairing::friendIdText(mPems.at(0)));
        const QString code = HubPairing::checkCode(HubPairing::certFingerprint(mPems.at(0)));
        QCOMPARE(boxChild(b, "hubFriendIdText")->property("text").toString(),
                 QStringLiteral(
                     "Ask your friend to read you their check code. It must be %1; if it is not, the ID "
                     "was changed on the way and is not theirs.")
                     .arg(code));
        QVERIFY(invite->property("enabled").toBool());
        QMetaObject::invokeMethod(invite, "clicked");
        QVERIFY(b->property("inviting").toBool());
        QObject *output = boxChild(b, "hubInviteOutput");
        QTRY_VERIFY_WITH_TIMEOUT(!output->property("text").toString().isEmpty(), 20000);
        QVERIFY(!b->property("inviting").toBool());
        const QString boardCode = HubPairing::checkCode(HubPairing::certFingerprint(mPems.at(1)));
        QCOMPARE(
            QmlUi::hub()->hubPreviewInvite(output->property("text").toString()).value("checkCode").toString(),
            boardCode);
        QCOMPARE(boxChild(b, "hubInviteCodeText")->property("text").toString(),
                 QStringLiteral(
                     "Send this to your friend. Their app will show %1 for this board; read it to them so "
                     "they know the invite is yours.")
                     .arg(boardCode));
        scrollTo(boxChild(b, "hubFriendIdArea"));
        QTest::qWait(200);
        save(QStringLiteral("hub-invite-ready.png"));
        closeDialog(d);
        session->disconnectPort();
    }

    void cleanupTestCase()
    {
        delete mUi;
        mUi = nullptr;
    }
};

BRINDLOW_APP_TEST_MAIN(TestHubPage, "tst_hubpage")
#include "tst_hubpage.moc"
