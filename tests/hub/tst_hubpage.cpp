// The relay hub's page in the running application: the start page's and
// the connect screen's "Hub" dialogs, the paired boards with a friend,
// renaming and forgetting, an invitation's preview, pairing the scripted
// bridge board over Bluetooth LE with its list of who may connect, that
// list and its removals over TCP and through the transit relay to the
// Python board, and the dialog's scroll bar and pasted texts at each window
// shape (BRINDLOW_TEST_THEME=light runs in the light theme).

#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeblebackend.h"
#include "fakeboard.h"
#include "fakeboardcontent.h"
#include "fakeboardhub.h"
#include "hubpeer.h"
#include "relayfixture.h"

#include "app/qmlui.h"
#include "hub/hubidentity.h"
#include "hub/hubpairing.h"
#include "hub/hubpairings.h"
#include "hub/relayhub.h"
#include "links/bleuart.h"
#include "session/ruxointerface.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool lightTheme()
{
    return qEnvironmentVariable("BRINDLOW_TEST_THEME") == QLatin1String("light");
}

} // namespace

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

    // Taps a tool row, then Remove in the dialog that asks first.
    void removeTool(QObject *box, const QString &label)
    {
        QQuickItem *row = toolRow(box, label);
        QVERIFY(row && row->isEnabled());
        QMetaObject::invokeMethod(row, "clicked");
        QObject *remove = boxChild(box, "hubToolRemoveDialog");
        QTRY_VERIFY(remove->property("opened").toBool());
        QMetaObject::invokeMethod(boxChild(box, "hubToolRemoveConfirm"), "clicked");
        QTRY_VERIFY(!remove->property("visible").toBool());
    }
    // The board's time to answer about its tools runs out.
    static bool expireToolWait() { return QMetaObject::invokeMethod(QmlUi::hub(), "toolAnswerWaitExpired"); }
    QString ownerRow() const
    {
        return QStringLiteral("Owner, this phone -- ") + QmlUi::hub()->hubIdentityCheckCode();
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
    // Saves a screenshot; in the light theme as name-light.png.
    void save(const QString &name)
    {
        const QString file = lightTheme() ? name.chopped(4) + QStringLiteral("-light.png") : name;
        QVERIFY(mProbe.saveScreenshot(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), file));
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

    // With a whole invite and a friend's ID pasted, in a window resized
    // while the dialog is open: the two fields show every line of what was
    // pasted, and the dialog's scroll bar lies beside the box, not over the
    // ends of its lines and buttons.
    void scrollBarAndPastedTexts_data() { AppWindowProbe::addWindowSizeRows(); }
    void scrollBarAndPastedTexts()
    {
        QFETCH(QSize, size);
        QObject *d = openDialog("startHubRelayDialog", "startHubButton");
        QVERIFY(d);
        const auto restore = qScopeGuard([this] { mProbe.window()->resize(500, 900); });
        QVERIFY(AppWindowProbe::resizeWindow(mProbe.window(), size));
        QObject *b = box(d);
        QVERIFY(b);
        QObject *invite = boxChild(b, "hubInviteArea");
        QObject *friendId = boxChild(b, "hubFriendIdArea");
        const auto clear = qScopeGuard([&] {
            invite->setProperty("text", QString());
            friendId->setProperty("text", QString());
        });
        invite->setProperty("text", HubPairing::inviteText(HubInvite{QStringLiteral("Board"), mPems.at(2),
                                                                     QByteArray(32, 'b'),
                                                                     QStringLiteral("127.0.0.1"), 4001}));
        friendId->setProperty("text", HubPairing::friendIdText(mPems.at(0)));
        mProbe.window()->grabWindow(); // laid out
        for (QObject *area : {invite, friendId}) {
            auto *item = qobject_cast<QQuickItem *>(area);
            QTRY_VERIFY2(item->height() + 0.5 >= item->implicitHeight(),
                         qPrintable(QStringLiteral("%1: %2 high, its lines take %3")
                                        .arg(area->objectName())
                                        .arg(item->height())
                                        .arg(item->implicitHeight())));
        }

        auto *content = d->property("contentItem").value<QQuickItem *>();
        const QList<QQuickItem *> bars = AppWindowProbe::shownItemsWhere(content, [](QQuickItem *item) {
            return item->inherits("QQuickScrollBar") && item->property("orientation").toInt() == Qt::Vertical;
        });
        QCOMPARE(bars.size(), 1);
        QQuickItem *bar = bars.first();
        QVERIFY2(bar->property("size").toReal() < 1, "the box fits: the bar would not show");
        const QRectF barRect = AppWindowProbe::sceneRect(bar);
        const QRectF boxRect = AppWindowProbe::sceneRect(qobject_cast<QQuickItem *>(b));
        const QRectF dialogRect = AppWindowProbe::sceneRect(d->property("background").value<QQuickItem *>());
        QVERIFY2(barRect.left() + 0.5 >= boxRect.right(),
                 qPrintable(QStringLiteral("the bar at x %1..%2 covers the box's %3..%4")
                                .arg(barRect.left())
                                .arg(barRect.right())
                                .arg(boxRect.left())
                                .arg(boxRect.right())));
        QVERIFY(dialogRect.adjusted(-0.5, -0.5, 0.5, 0.5).contains(barRect));

        // The bar shown, as a finger or the pointer on it shows it.
        bar->setProperty("active", true);
        const auto hide = qScopeGuard([bar] { bar->setProperty("active", false); });
        const QString name = QStringLiteral("hub-scrollbar-") + AppWindowProbe::sizeName(size);
        // Faded in whole before each picture.
        auto *thumb = bar->property("contentItem").value<QQuickItem *>();
        scrollTo(b);
        QTRY_COMPARE(thumb->opacity(), 1.0);
        save(name + QStringLiteral("-top.png"));
        scrollTo(invite);
        QTRY_COMPARE(thumb->opacity(), 1.0);
        save(name + QStringLiteral("-invite.png"));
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
        QTRY_COMPARE(toolRows(b), QStringList({"Not connected to a board."}));
        QVERIFY(!toolRow(b, toolRows(b).at(0))->isEnabled());
        scrollTo(boxChild(b, "hubFriendIdArea"));
        QTest::qWait(100);
        save(QStringLiteral("hub-tools-not-connected.png"));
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
        QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("Remove a tool"));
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

    // Over TCP the board is not in hand: the hub does not send a removal,
    // and the page shows its reason under the removal's title. A board that
    // stays silent about its list is said to, unless the page asked by itself.
    void toolsOverTcp()
    {
        RuxoInterface *session = QmlUi::session();
        const QByteArray friendPrint = HubPairing::certFingerprint(mPems.at(2));
        mBoardHub->delayMs = 0;
        mBoardHub->tools = {
            FakeBoardHub::Tool{false, HubPairing::certFingerprint(QmlUi::hub()->identity()->certPem())},
            FakeBoardHub::Tool{true, friendPrint}};
        QVERIFY(mBoard.listen());
        session->connectTcp(QStringLiteral("127.0.0.1"), mBoard.port());
        QTRY_VERIFY_WITH_TIMEOUT(session->fwRx(), 20000);
        QObject *d = openDialog("startHubRelayDialog", "startHubButton");
        QVERIFY(d);
        QObject *b = box(d);
        const QString friendRow = QStringLiteral("Friend -- ") + HubPairing::checkCode(friendPrint);
        QTRY_COMPARE(toolRows(b), QStringList({ownerRow(), friendRow}));

        QSignalSpy dialogs(session, &RuxoInterface::messageDialog);
        const int asked = int(mBoardHub->subCommands().count(HUB_PROV_LIST_TOOLS));
        const int removals = int(mBoardHub->subCommands().count(HUB_PROV_REMOVE_TOOL));
        removeTool(b, friendRow);
        QTRY_COMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("Remove a tool"));
        QCOMPARE(dialogs.at(0).at(1).toString(),
                 QStringLiteral(
                     "The board removes tools only for a device in hand or its owner through the hub, "
                     "not over WiFi, its access point or CAN. Connect over USB or Bluetooth, or through "
                     "the hub."));
        QCOMPARE(mBoardHub->subCommands().count(HUB_PROV_REMOVE_TOOL), removals);
        // Then the page asks again: both are still there.
        QTRY_COMPARE(mBoardHub->subCommands().count(HUB_PROV_LIST_TOOLS), asked + 1);
        QTRY_COMPARE(toolRows(b), QStringList({ownerRow(), friendRow}));
        QTRY_VERIFY(mProbe.object("messageDialog")->property("opened").toBool()); // faded in
        save(QStringLiteral("hub-tool-remove-tcp.png"));
        QMetaObject::invokeMethod(mProbe.object("messageDialog"), "close");

        mBoardHub->overrides[HUB_PROV_LIST_TOOLS] = [](const QByteArray &) { return FakeBoard::Reply{}; };
        QMetaObject::invokeMethod(boxChild(b, "hubToolListAskButton"), "clicked");
        QTRY_COMPARE(mBoardHub->subCommands().count(HUB_PROV_LIST_TOOLS), asked + 2);
        QVERIFY(toolRows(b).isEmpty());
        QVERIFY(expireToolWait());
        QCOMPARE(toolRows(b),
                 QStringList({"The board did not answer. Firmware older than friend invites will not."}));
        QVERIFY(!toolRow(b, toolRows(b).at(0))->isEnabled());
        scrollTo(boxChild(b, "hubFriendIdArea"));
        QTest::qWait(100);
        save(QStringLiteral("hub-tools-silent.png"));
        QMetaObject::invokeMethod(b, "askTools", Q_ARG(QVariant, true));
        QVERIFY(expireToolWait());
        QVERIFY(toolRows(b).isEmpty());
        mBoardHub->overrides.remove(HUB_PROV_LIST_TOOLS);
        closeDialog(d);
        session->disconnectPort();
        QTRY_VERIFY(!session->isPortConnected());
    }

    // Through the transit relay to the Python board, as its owner: the page
    // connects from the paired row, lists this phone as the board's one
    // owner, and shows the board's refusal to remove it.
    void toolsThroughTheRelay()
    {
        TransitRelay relay;
        QVERIFY(relay.waitListening());
        RelayHub *hub = QmlUi::hub();
        const QString certPath = mCerts.filePath(QStringLiteral("relay.pem"));
        const QString keyPath = mCerts.filePath(QStringLiteral("relay.key"));
        HubPairedDevice device;
        device.name = QStringLiteral("Porch");
        device.cert = HubPeer::makeCert(certPath, keyPath);
        device.secret = QByteArray(32, 'p');
        device.relayHost = QStringLiteral("127.0.0.1");
        device.relayPort = relay.port();
        QVERIFY(hub->pairings()->addOrReplace(device));
        QFile tool(mCerts.filePath(QStringLiteral("tool.pem")));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write(hub->identity()->certPem().chopped(1));
        tool.close();
        PythonBoard board(relay.port(), device.secret, certPath, keyPath, tool.fileName(),
                          QStringLiteral("serve"), FakeBoard::fwVersionPayload(FakeBoard::defaultFirmware()));

        RuxoInterface *session = QmlUi::session();
        QObject *d = openDialog("startHubRelayDialog", "startHubButton");
        QVERIFY(d);
        QObject *b = box(d);
        QMetaObject::invokeMethod(b, "refresh");
        QQuickItem *porch = nullptr;
        const auto findPorch = [&] {
            for (QQuickItem *row : rowItems(b)) {
                if (row->property("rawName").toString() == u"Porch")
                    porch = row;
            }
            return porch != nullptr;
        };
        QVERIFY2(QTest::qWaitFor(findPorch), qPrintable(names().join(u',')));
        QMetaObject::invokeMethod(porch, "clicked");
        QVERIFY2(QTest::qWaitFor([&] { return session->fwRx() && hub->isHubRelayConnected(); }, 30000),
                 qPrintable(board.errors()));
        QMetaObject::invokeMethod(boxChild(b, "hubToolListAskButton"), "clicked");
        QTRY_COMPARE_WITH_TIMEOUT(toolRows(b), QStringList({ownerRow()}), 10000);

        QSignalSpy dialogs(session, &RuxoInterface::messageDialog);
        removeTool(b, ownerRow());
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.size(), 1, 10000);
        QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("Remove a tool"));
        QCOMPARE(dialogs.at(0).at(1).toString(),
                 QStringLiteral("The board did not remove it. The last owner cannot be removed, and a friend "
                                "cannot remove anyone."));
        QVERIFY(board.lines.contains(
            QStringLiteral("payload a00b") +
            QString::fromLatin1(HubPairing::certFingerprint(hub->identity()->certPem()).toHex())));
        QTRY_COMPARE_WITH_TIMEOUT(toolRows(b), QStringList({ownerRow()}), 10000);
        QTest::qWait(300);
        save(QStringLiteral("hub-tool-remove-relay.png"));
        QMetaObject::invokeMethod(mProbe.object("messageDialog"), "close");
        closeDialog(d);
        session->disconnectPort();
        QTRY_VERIFY(!hub->isHubRelayConnected());
        QCOMPARE(hub->hubForgetDevice(QString::fromLatin1(device.fingerprint().toHex())), QString());
    }

    void cleanupTestCase()
    {
        delete mUi;
        mUi = nullptr;
    }
};

BRINDLOW_APP_TEST_MAIN(TestHubPage, "tst_hubpage")
#include "tst_hubpage.moc"
