// The relay hub's page in the running application: the start page's and
// the connect screen's "Hub" dialogs, the paired boards with a friend,
// renaming and forgetting, and an invitation's preview.

#include "apptestmain.h"
#include "appwindowprobe.h"
#include "hubpeer.h"

#include "app/qmlui.h"
#include "hub/hubidentity.h"
#include "hub/hubpairing.h"
#include "hub/hubpairings.h"
#include "hub/relayhub.h"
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

    QObject *dialog(const char *name) const { return mProbe.object(name); }
    // The dialog's box, made when the dialog first opens.
    QObject *box(QObject *dialog) const
    {
        QObject *made = nullptr;
        QTest::qWaitFor([&] { return (made = dialog->property("box").value<QObject *>()) != nullptr; }, 20000);
        return made;
    }
    QObject *boxChild(QObject *box, const char *name) const { return box->findChild<QObject *>(QLatin1String(name)); }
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

    QObject *openDialog(const char *name)
    {
        // The pages are built in the background after start-up.
        QObject *d = nullptr;
        if (!QTest::qWaitFor([&] { return (d = dialog(name)) != nullptr; }, 20000))
            return nullptr;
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
    void save(const QString &name) { QVERIFY(mProbe.saveScreenshot(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), name)); }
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
        QObject *d = openDialog("startHubRelayDialog");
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

        QObject *d = openDialog("connectHubRelayDialog");
        QVERIFY(d);
        QObject *b = box(d);
        QVERIFY(b);
        HubInvite invite{QStringLiteral("Shed"), mPems.at(1), QByteArray(32, 's'), QStringLiteral("127.0.0.1"), 4001};
        QVERIFY(hub->hubAcceptInvite(HubPairing::inviteText(invite), QString()));
        QMetaObject::invokeMethod(b, "refresh");
        QTRY_COMPARE(rows(b), names().size());
        QList<QQuickItem *> listed;
        QTRY_COMPARE((listed = rowItems(b)).size(), 2);
        QStringList shown;
        for (QQuickItem *row : listed)
            shown << row->property("name").toString();
        QVERIFY2(shown.contains(QStringLiteral("Shed (as a friend)")), qPrintable(shown.join(u',') + names().join(u';')));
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
        QObject *d = openDialog("startHubRelayDialog");
        QVERIFY(d);
        QObject *b = box(d);
        HubInvite invite{QStringLiteral("Board"), mPems.at(2), QByteArray(32, 'b'), QStringLiteral("127.0.0.1"), 4001};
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
        QCOMPARE(said->property("text").toString(),
                 QStringLiteral("An invite to Board. Its check code is %1: the owner's app shows the same code. "
                                "Compare them before accepting.")
                     .arg(code));
        QVERIFY(accept->property("enabled").toBool());
        save(QStringLiteral("hub-invite-preview.png"));
        // Texts from invitations are plain text: markup in a name stays as
        // it stands.
        HubInvite marked{QStringLiteral("<b>Loud</b>"), mPems.at(2), QByteArray(32, 'b'), QStringLiteral("h"), 4001};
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

    void cleanupTestCase()
    {
        delete mUi;
        mUi = nullptr;
    }
};

BRINDLOW_APP_TEST_MAIN(TestHubPage, "tst_hubpage")
#include "tst_hubpage.moc"
