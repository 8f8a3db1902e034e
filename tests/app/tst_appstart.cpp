// The application itself, the built executable, started as a user starts it:
// on a real X display (this test runs under xvfb-run on the xcb platform),
// with a home of its own, in the interface its settings name. Each start
// must show its first frame and stay up, with no crash and no QML warning.
// The offscreen platform the rest of the suite uses hides faults of the
// real platform (fonts, the threaded render loop), so this test does not.

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// How long a start may take to its first frame on a loaded machine, and how
// long it must then stay up.
constexpr int firstFrameLimitMs = 90000;
constexpr int stayUpMs = 10000;

// The window shows a frame once the screen holds more than the black of an
// empty X screen: its background and its texts.
bool screenShowsAWindow(QImage *shot)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    *shot = screen->grabWindow(0).toImage();
    if (shot->isNull())
        return false;
    int lit = 0;
    for (int y = 0; y < shot->height(); y += 8) {
        for (int x = 0; x < shot->width(); x += 8) {
            if (qGray(shot->pixel(x, y)) > 8)
                ++lit;
        }
    }
    return lit > 50;
}

// A QML warning names its file and line, or is one of the engine's own.
bool isQmlWarning(const QString &line)
{
    static const QRegularExpression qml(
        QStringLiteral(R"(\.qml:\d+|\bQML\b|ReferenceError|TypeError|Binding loop|is not defined)"));
    return qml.match(line).hasMatch();
}

} // namespace

class TestAppStart : public QObject
{
    Q_OBJECT

private slots:
    void startsAndStaysUp_data();
    void startsAndStaysUp();

private:
    // Starts the application with the home and the interface given, waits
    // for its first frame, keeps it up for stayUpMs and closes it. Records a
    // test failure (and returns) on a crash, a missing frame or a warning.
    void startOnce(const QString &home, bool simple, const QString &shotName);
    QProcessEnvironment environmentFor(const QString &home) const;
};

QProcessEnvironment TestAppStart::environmentFor(const QString &home) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("QSG_RENDER_LOOP"));
    // Nothing the application fetches at start leaves this machine.
    env.insert(QStringLiteral("ZT_TILE_SERVER_URL"), QStringLiteral("http://127.0.0.1:1/{z}/{x}/{y}.png"));
    env.insert(QStringLiteral("ZT_RELEASES_BASE_URL"), QStringLiteral("http://127.0.0.1:1/"));
    env.insert(QStringLiteral("ZT_RELAY_HOST"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("ZT_RELAY_PORT"), QStringLiteral("1"));
    env.insert(QStringLiteral("ZT_ANNOUNCE_ADDRESS"), QStringLiteral("127.0.0.1"));
    return env;
}

void TestAppStart::startOnce(const QString &home, bool simple, const QString &shotName)
{
    {
        // What the drawer's interface switch stores, and nothing else.
        QSettings store(home + QStringLiteral("/config/Brindlow/Brindlow Tool.conf"), QSettings::IniFormat);
        store.setValue(QStringLiteral("simpleUi"), simple);
    }
    QProcess app;
    app.setProcessEnvironment(environmentFor(home));
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(BRINDLOW_APP_PATH), {});
    QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));

    QImage shot;
    const bool shown = QTest::qWaitFor(
        [&] { return app.state() != QProcess::Running || screenShowsAWindow(&shot); }, firstFrameLimitMs);
    QString log = QString::fromLocal8Bit(app.readAll());
    const auto ended = [&](const char *when) {
        return QStringLiteral("ended %1 (%2, exit code %3), its output:\n%4")
            .arg(QLatin1String(when), app.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                                              : QStringLiteral("exited"))
            .arg(app.exitCode())
            .arg(log);
    };
    QVERIFY2(app.state() == QProcess::Running, qPrintable(ended("before its first frame")));
    QVERIFY2(shown, "no first frame");

    QTest::qWait(stayUpMs);
    log += QString::fromLocal8Bit(app.readAll());
    QVERIFY2(app.state() == QProcess::Running, qPrintable(ended("after its first frame")));
    screenShowsAWindow(&shot);
    shot.save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/") + shotName);
    app.terminate();
    if (!app.waitForFinished(10000)) {
        app.kill();
        app.waitForFinished();
    }

    QStringList warnings;
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        if (isQmlWarning(line))
            warnings << line;
    }
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

void TestAppStart::startsAndStaysUp_data()
{
    QTest::addColumn<bool>("firstSimple");
    QTest::addColumn<bool>("thenSimple");
    // A fresh home in one interface, then the same home in the other.
    QTest::newRow("full, then simple") << false << true;
    QTest::newRow("simple, then full") << true << false;
}

void TestAppStart::startsAndStaysUp()
{
    QFETCH(bool, firstSimple);
    QFETCH(bool, thenSimple);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto name = [](bool simple, const char *when) {
        return QStringLiteral("appstart-%1-%2.png").arg(simple ? "simple" : "full", when);
    };
    startOnce(home.path(), firstSimple, name(firstSimple, "fresh"));
    if (QTest::currentTestFailed())
        return;
    startOnce(home.path(), thenSimple, name(thenSimple, "used"));
}

QTEST_MAIN(TestAppStart)
#include "tst_appstart.moc"
