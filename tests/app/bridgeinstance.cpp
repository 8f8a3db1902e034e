// A second instance of the application for the tests: the full interface
// with the simulated controller connected and the TCP bridge running. It
// writes "BRIDGE <port>" on its standard output once the bridge listens, and
// runs until its standard input closes or it is ended. It names 127.0.0.1 as
// its own address, so its announcements lead to loopback.

#include "testhome.h"

#include "app/qmlui.h"
#include "app/startup.h"
#include "links/networkaddresses.h"
#include "links/tcpserversimple.h"
#include "session/ruxointerface.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    TestHome home(QStringLiteral("bridgeinstance"));
    NetworkAddresses::setSource([] { return QStringList{QStringLiteral("127.0.0.1")}; });
    Startup::beforeApplication();
    QApplication app(argc, argv);
    QmlUi *ui = Startup::afterApplication(app);
    RuxoInterface *session = QmlUi::session();

    QTimer ready;
    ready.setInterval(20);
    QObject::connect(&ready, &QTimer::timeout, &app, [&] {
        if (!session->fwRx())
            return;
        ready.stop();
        if (!session->bridges()->tcpServerStart(0))
            QCoreApplication::exit(2);
        std::printf("BRIDGE %d\n", session->bridges()->tcpServer()->lastPort());
        std::fflush(stdout);
    });
    session->connectVirtual();
    ready.start();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            QCoreApplication::quit();
    });
    const int code = app.exec();
    delete ui;
    return code;
}
