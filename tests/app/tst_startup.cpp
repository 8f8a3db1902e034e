// The start-up steps before the application object: the stored theme picks
// the palette and the Quick Controls style file.

#include "app/qmlui.h"
#include "app/startup.h"
#include "app/utility.h"
#include "protocol/datatypes.h"

#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storedThemeChoosesPaletteAndStyle_data();
    void storedThemeChoosesPaletteAndStyle();
    void visibilityBeforeAnyQmlDoesNothing();
    void hubDevicesPingThroughTheHub();
};

void TestStartup::storedThemeChoosesPaletteAndStyle_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("conf");
    QTest::addColumn<QString>("lightText");

    // An invalid variant stands for a first start with nothing saved, so this row pins dark as the
    // default; the two others store the choice outright.
    QTest::newRow("empty store") << QVariant() << true << ":/qtquickcontrols2_dark.conf"
                                 << "#d7d7d7";
    QTest::newRow("dark") << QVariant(true) << true << ":/qtquickcontrols2_dark.conf"
                          << "#d7d7d7";
    QTest::newRow("light") << QVariant(false) << false << ":/qtquickcontrols2.conf"
                           << "#212121";
}

void TestStartup::storedThemeChoosesPaletteAndStyle()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, dark);
    QFETCH(QString, conf);
    QFETCH(QString, lightText);

    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    // QSettings built without arguments finds its file through these two names, so they are set
    // before the write; otherwise the start-up step would look for darkMode in another place.
    QCoreApplication::setOrganizationName(QStringLiteral("Brindlow"));
    QCoreApplication::setApplicationName(QStringLiteral("Brindlow Tool"));
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("darkMode"), stored);

    Startup::beforeApplication();
    // Null brings back Qt's default message handler, so one put in place by the start-up step does
    // not outlive it.
    qInstallMessageHandler(nullptr);

    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Brindlow"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Brindlow Tool"));
    QCOMPARE(Utility::isDarkMode(), dark);
    QCOMPARE(qEnvironmentVariable("QT_QUICK_CONTROLS_CONF"), conf);
    QCOMPARE(Utility::getAppHexColor(QStringLiteral("lightText")), lightText);
    QCOMPARE(Utility::getThemePath(),
             dark ? QStringLiteral(":/res/") : QStringLiteral(":/res/+theme_light/"));
}

void TestStartup::visibilityBeforeAnyQmlDoesNothing()
{
    // startQmlUi() is not called, so engine and session stay null through all three calls; each
    // has to cope with that and must not create either.
    QmlUi ui;
    ui.setVisible(false);
    ui.setVisible(true);
    ui.clearQmlCache();
    QVERIFY(!ui.engine());
    QVERIFY(!QmlUi::session());
}

void TestStartup::hubDevicesPingThroughTheHub()
{
    // After start-up a remembered hub device asks its hub.
    QTcpServer hub;
    QVERIFY(hub.listen(QHostAddress::LocalHost));
    connect(&hub, &QTcpServer::newConnection, &hub, [&hub] {
        QTcpSocket *socket = hub.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            // A partial line stays buffered until its newline arrives. The request carries the id,
            // so for B1 the hub expects PING:B1:0 and stays silent on other text.
            if (socket->canReadLine() && socket->readLine() == "PING:B1:0\n")
                socket->write("PONG\n");
        });
    });
    Startup::beforeApplication();
    qInstallMessageHandler(nullptr);

    TCP_HUB_DEVICE device;
    device.server = QStringLiteral("127.0.0.1");
    device.port = hub.serverPort();
    device.id = QStringLiteral("B1");
    // The hub answers from this same thread, so ping() has to let events run while it waits; a
    // plain block would never see PONG.
    QVERIFY(device.ping());
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
