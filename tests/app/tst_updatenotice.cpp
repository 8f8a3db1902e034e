// The window's update notice: a newer release with its notes, the release
// name from the network shown as text, "what's new" after an update, and no
// checks on a platform without a screen.
#include "apptestmain.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "session/ruxointerface.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtTest>

class TestUpdateNotice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        mUi = new QmlUi;
        QVERIFY(mUi->startQmlUi());
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        // Recording starts once the window is up, so cleanup() counts only warnings that come
        // after the start. find() goes through window(), which needs the root object startQmlUi()
        // loads.
        QmlWarnings::install();
        find(QStringLiteral("connectScreen"))->setProperty("opened", false);
    }
    void cleanup()
    {
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }

    void noChecksWithoutAScreen()
    {
        QObject *timer = find(QStringLiteral("updateCheckTimer"));
        QVERIFY(timer);
        QCOMPARE(timer->property("interval").toInt(), 4000);
        // The timer is there with its interval but must stand still, so no check of its own gets
        // in the way of the signals the later tests emit.
        QVERIFY(!timer->property("running").toBool());
    }

    // The first check holds only while no notice has been emitted, so this test has to stay ahead
    // of whatsNewAfterAnUpdate(); Qt Test runs slots in the order they are declared.
    void newerReleaseWithItsNotes()
    {
        // The dialog is built when there is something to tell.
        QVERIFY(!find(QStringLiteral("updateNoticeDialog")));
        Q_EMIT QmlUi::session()->appUpdateAvailable(QStringLiteral("b.1.<img src=x>&"),
                                                    QStringLiteral("https://example.invalid/releases"),
                                                    QStringLiteral("<h3>R</h3><ul><li>n</li></ul>"));
        // Found straight after the emit, so the dialog is built within the signal call. opened
        // turns true only after any enter transition, hence the wait.
        QObject *dialog = find(QStringLiteral("updateNoticeDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("A newer Brindlow Tool"));
        // The release name has its angle brackets and ampersand escaped, so the img tag in it
        // shows as text, while the notes go in unchanged as HTML and keep their heading and list.
        QCOMPARE(
            find(QStringLiteral("updateNoticeText"))->property("text").toString(),
            QStringLiteral("b.1.&lt;img src=x&gt;&amp; is out. Its download is on the releases page. What "
                           "changed since this build:<h3>R</h3><ul><li>n</li></ul>"));
        QVERIFY(window()->grabWindow().save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/update-notice.png")));
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        QTRY_VERIFY(!dialog->property("visible").toBool());

        // Without notes, no line announcing them.
        Q_EMIT QmlUi::session()->appUpdateAvailable(QStringLiteral("b.2.x"), QString(), QString());
        // The dialog object from the first notice is used again, so its text must be set afresh
        // for each signal and nothing of the first notes may remain.
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(find(QStringLiteral("updateNoticeText"))->property("text").toString(),
                 QStringLiteral("b.2.x is out. Its download is on the releases page."));
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    void whatsNewAfterAnUpdate()
    {
        Q_EMIT QmlUi::session()->appWhatsNew(QStringLiteral("<h3>R</h3>"));
        QObject *dialog = find(QStringLiteral("updateNoticeDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("What's new in Brindlow Tool"));
        QCOMPARE(find(QStringLiteral("updateNoticeText"))->property("text").toString(),
                 QStringLiteral("What changed since the build that ran here before:<h3>R</h3>"));
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

private:
    QQuickWindow *window() const
    {
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    // Searches all levels below the window by objectName and gives null for what is not built yet,
    // which newerReleaseWithItsNotes() relies on.
    QObject *find(const QString &name) const { return window()->findChild<QObject *>(name); }

    QmlUi *mUi = nullptr;
};

BRINDLOW_APP_TEST_MAIN(TestUpdateNotice, "tst_updatenotice")
#include "tst_updatenotice.moc"
