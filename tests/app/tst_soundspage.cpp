// The start page's "Sounds" dialog in the running full interface: against
// the simulated controller the volume pairs of tunes and sound files, tunes
// with line breaks and PTTTL comments, and a MIDI file's parts and preview;
// against the scripted fake board a stream that reports gaps, a failed
// "Save sound file" and closing the dialog while a clip streams. Screenshots
// of the three source entries go to the build folder.
#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "fakeboardfiles.h"
#include "fakeboardmotor.h"
#include "midibuilder.h"
#include "motorboard.h"
#include "qmlwarnings.h"
#include "wavbuilder.h"

#include "app/qmlui.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace midi;

namespace {

// Filter for QmlWarnings: accepts a message only if it begins with the resource path of one of the
// listed pages. The trailing letters in the pattern let a listed name stand for longer ones too,
// so "StartPageX.qml" would match like "StartPage.qml". A warning from another QML file does not
// match.
bool fromPages(const QString &msg)
{
    static const QRegularExpression pages(QStringLiteral(
        "^qrc:/mobile/(StartPage|Sounds|SoundsDialog|DoubleSpinBox|ImageButton)[A-Za-z]*\\.qml"));
    return pages.match(msg).hasMatch();
}

using motorboard::audioStatus;

} // namespace

// The tests share one interface, session and page, and Qt Test runs them in the order they are
// declared. The first three use the simulated controller connected in initTestCase(); the next
// three each connect their own fake board, and the last runs after closingStopsTheStream() has
// disconnected. Volumes carry over from test to test, so a test that changes one puts it back.
class TestSoundsPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Runs before each test and each data row, so warnings recorded during initTestCase() or an
    // earlier test are not charged to the next one.
    void init() { QmlWarnings::recorded().clear(); }
    // Turns a recorded QML warning into a failure of the test that has just run, with the warnings
    // joined as the message.
    void cleanup()
    {
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }

    void volumesFollowTheSource();
    void tunesPlayWithTheirLineBreaks();
    void midiPartsAndPreview();
    void gapsAreReported();
    void aFailedSaveUploadsNothing();
    void closingStopsTheStream();
    void lastControlCanBeReached_data();
    void lastControlCanBeReached();

private:
    // The last root object is taken as the main window. The result is null if nothing was loaded;
    // find() and items() use it unchecked, so they need startQmlUi() to have succeeded.
    QQuickWindow *window() const
    {
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    // Gives null for an unknown name. click() checks for that, but text(), shown() and enabled()
    // do not, so call them only for controls that exist.
    QObject *find(const char *name) const { return window()->findChild<QObject *>(QLatin1String(name)); }
    void screenshot(const QString &file);
    void click(const char *name);
    QString text(const char *name) const { return find(name)->property("text").toString(); }
    // What a spin box shows: its number and its suffix beside it.
    QString shown(const char *name) const
    {
        return find(name)->property("displayText").toString() + find(name)->property("suffix").toString();
    }
    // The items of that name in the item tree (a repeater's delegates).
    QList<QQuickItem *> items(const char *name) const
    {
        QList<QQuickItem *> found;
        QList<QQuickItem *> queue{window()->contentItem()};
        while (!queue.isEmpty()) {
            QQuickItem *item = queue.takeFirst();
            if (item->objectName() == QLatin1String(name))
                found << item;
            queue.append(item->childItems());
        }
        return found;
    }
    bool enabled(const char *name) const { return find(name)->property("enabled").toBool(); }
    // Index 0 is the tune, 1 the MIDI file and 2 the sound file. The change goes through the
    // selector's property, so the page's bindings react as they would to a choice by hand.
    void setSource(int index) { find("soundsSource")->setProperty("currentIndex", index); }
    QString write(const QString &name, const QByteArray &data);
    // A fake board whose motor is measured (or not), whose audio stream
    // answers as `answer` says; the session connects to it.
    std::unique_ptr<FakeBoard> connectBoard(double ohm, std::function<QByteArray(int sub)> answer);

    QmlUi *mUi = nullptr;
    // Owned by the interface, not by the test.
    RuxoInterface *mSession = nullptr;
    QObject *mPage = nullptr;
    QTemporaryDir mDir;
    // Kept as a member so that it outlives connectBoard() and a test can still change the motor's
    // stored values after connecting.
    std::unique_ptr<FakeBoardMotor> mMotor;
};

void TestSoundsPage::initTestCase()
{
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    // The filter is in place before the recording starts.
    QmlWarnings::counts() = fromPages;
    QmlWarnings::install();
    mSession = QmlUi::session();
    QVERIFY(mSession);
    QVERIFY(QMetaObject::invokeMethod(mSession, "connectVirtual"));
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);

    QTRY_VERIFY_WITH_TIMEOUT(find("startSoundsButton"), 10000);
    click("startSoundsButton");
    QTRY_VERIFY_WITH_TIMEOUT(find("soundsPage"), 5000);
    // Looked up once and kept for the whole run; tests go on reading its properties after the
    // dialog has been closed and opened again.
    mPage = find("soundsPage");
    QTRY_VERIFY(find("startSoundsDialog") && find("startSoundsDialog")->property("opened").toBool());
}

void TestSoundsPage::screenshot(const QString &file)
{
    // Gives opening animations and pending layout time to finish before the window is grabbed.
    QTest::qWait(400);
    const QImage image = window()->grabWindow();
    QVERIFY(!image.isNull());
    // A run on a real display keeps its pictures beside the offscreen run's.
    const QString suffix = qEnvironmentVariable("BRINDLOW_SCREENSHOT_SUFFIX");
    // The suffix goes in front of the extension: "sounds-tune.png" with "-x" becomes
    // "sounds-tune-x.png". This relies on a four-character ending such as ".png".
    const QString name = suffix.isEmpty() ? file : file.chopped(4) + suffix + file.right(4);
    QVERIFY(image.save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/") + name));
}

// Emits the button's clicked signal directly, without mouse events, so the button may be scrolled
// out of view. The signal would also fire on a disabled button, hence the check before it. A
// failed check leaves only this function; the calling test is marked as failed but runs on.
void TestSoundsPage::click(const char *name)
{
    QObject *button = find(name);
    QVERIFY2(button, name);
    QVERIFY2(button->property("enabled").toBool(), name);
    QMetaObject::invokeMethod(button, "clicked");
}

// Returns the full path, or an empty string if the file could not be opened or was written short.
// The file is closed on return, so the page can read it at once.
QString TestSoundsPage::write(const QString &name, const QByteArray &data)
{
    const QString path = mDir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return {};
    return path;
}

std::unique_ptr<FakeBoard> TestSoundsPage::connectBoard(double ohm, std::function<QByteArray(int sub)> answer)
{
    // Drops the simulated controller or an earlier test's board before the new one is connected.
    mSession->disconnectPort();
    auto board = std::make_unique<FakeBoard>();
    if (!board->listen())
        return nullptr;
    // The motor and the audio answers are set up before connecting, so the session already finds
    // them when it first talks to the board.
    mMotor = motorboard::install(*board, *mSession, ohm, 0.0001);
    // Byte 0 of a request is the command, byte 1 the sub-command handed to `answer`. An empty
    // answer sends no packet at all, which is how a test makes the board fall silent. `answer` is
    // captured by value because the handler outlives this call.
    board->board().respond(COMM_AUDIO_STREAM, [answer](const QByteArray &request) {
        const QByteArray reply = answer(quint8(request.at(1)));
        return reply.isEmpty() ? FakeBoard::Reply{} : FakeBoard::Reply{{reply}};
    });
    mSession->connectTcp(QStringLiteral("127.0.0.1"), board->port());
    if (!QTest::qWaitFor([&] { return mSession->fwRx() && board->isConnected(); }, 5000))
        return nullptr;
    // The page's own connected property is waited for separately, as the buttons the tests press
    // next depend on the page rather than on the session. The caller must keep the returned board
    // alive for as long as it needs the connection.
    if (!QTest::qWaitFor([&] { return mPage->property("connected").toBool(); }, 2000))
        return nullptr;
    return board;
}

void TestSoundsPage::volumesFollowTheSource()
{
    QVERIFY(mPage->property("connected").toBool());
    QCOMPARE(mPage->property("status").toString(), QString());
    QCOMPARE(shown("soundsVolume"), QString("5.0 A"));
    QCOMPARE(shown("soundsVolts"), QString("5.0 V"));
    // Changes the tune's current only. The steps below show that the MIDI source shares this value
    // (6.5 A) while the sound file keeps its own pair of 10.0 A and 8.5 V.
    find("soundsVolume")->setProperty("realValue", 6.5);
    screenshot(QStringLiteral("sounds-tune.png"));

    setSource(2);
    QCOMPARE(shown("soundsVolume"), QString("10.0 A"));
    QCOMPARE(shown("soundsVolts"), QString("8.5 V"));
    QVERIFY(!enabled("soundsPlayButton")); // no sound file chosen
    QVERIFY(!enabled("soundsSaveButton"));
    // No such file is written: choosing a name is enough to show it and to enable Play and Save.
    QMetaObject::invokeMethod(mPage, "chooseAudioFile",
                              Q_ARG(QVariant, QUrl::fromLocalFile(mDir.filePath("Door Bell (2).wav"))));
    QCOMPARE(text("soundsFileName"), QString("Door Bell (2).wav"));
    QVERIFY(enabled("soundsPlayButton"));
    QVERIFY(enabled("soundsSaveButton"));
    screenshot(QStringLiteral("sounds-file.png"));

    setSource(1);
    QCOMPARE(shown("soundsVolume"), QString("6.5 A"));
    QCOMPARE(shown("soundsVolts"), QString("5.0 V"));
    QVERIFY(!enabled("soundsPlayButton")); // no MIDI file chosen
    QCOMPARE(text("soundsFileName"), QString("No file chosen"));
    setSource(0);
    QCOMPARE(shown("soundsVolume"), QString("6.5 A"));
    setSource(2);
    QCOMPARE(shown("soundsVolume"), QString("10.0 A"));
    setSource(0);
    // Back to the starting value, which the summaries in the next test ("at 5.0 A") depend on.
    find("soundsVolume")->setProperty("realValue", 5.0);
    QVERIFY(enabled("soundsPlayButton"));
    QVERIFY(enabled("soundsStopButton"));
}

void TestSoundsPage::tunesPlayWithTheirLineBreaks()
{
    QObject *player = find("soundsTonePlayer");
    QObject *area = find("soundsTuneText");
    struct Case
    {
        QString tune;
        QString summary;
    };
    // At 100 beats a minute a quarter lasts 0.6 s, so a, the pause p and the eighth 8c6 make 0.6 +
    // 0.6 + 0.3 = 1.5 s. At 120 beats a quarter lasts 0.5 s; the two voices of three quarters
    // sound together, so the duet also takes 1.5 s rather than 3 s.
    const QList<Case> cases{
        {"Beep:d=4,o=5,\nb=100:\na, p,\n8c6\n", "Beep: 1.5 s at 5.0 A"},
        // The comment ends at its line: the notes below it still play.
        {"Duet:d=4,o=5,b=120:\n/ two voices\nc, e, g |\ne, g, c6;\n", "Duet: 1.5 s at 5.0 A"},
    };
    for (const Case &c : cases) {
        area->setProperty("text", c.tune);
        click("soundsPlayButton");
        QTRY_VERIFY(player->property("playing").toBool());
        QVERIFY(!enabled("soundsPlayButton"));
        QVERIFY(enabled("soundsStopButton"));
        QTRY_VERIFY2_WITH_TIMEOUT(mPage->property("status").toString() == c.summary,
                                  qPrintable(mPage->property("status").toString()), 5000);
        click("soundsStopButton");
        // Checked without waiting: Stop must take effect within the click itself.
        QVERIFY(!player->property("playing").toBool());
        QVERIFY(enabled("soundsPlayButton"));
    }
}

void TestSoundsPage::midiPartsAndPreview()
{
    setSource(1);
    // Times are ticks since the previous event, with 480 to a quarter. The piano's two notes start
    // together and end at 480; the bass note starts with them and lasts until 960. That gives
    // three notes, all three sounding at once.
    const QByteArray piano =
        meta(0, 0x03, "Piano") + on(0, 0, 60) + on(0, 0, 64) + off(480, 0, 60) + off(0, 0, 64);
    const QByteArray bass = ev(0, {0xC1, 33}) + on(0, 1, 40) + off(960, 1, 40);
    const QString path = write("parts.mid", file(1, 480, {piano, bass}));
    QMetaObject::invokeMethod(mPage, "chooseMidiFile", Q_ARG(QVariant, QUrl::fromLocalFile(path)));
    QCOMPARE(text("soundsFileName"), QString("parts.mid"));
    QObject *player = find("soundsTonePlayer");
    QTRY_COMPARE(items("soundsMidiPart").size(), 2);
    QString preview;
    QMetaObject::invokeMethod(player, "midiPreview", Q_RETURN_ARG(QString, preview));
    QCOMPARE(text("soundsPreview"), preview);
    QVERIFY(preview.startsWith("3 notes, up to 3 at once"));
    screenshot(QStringLiteral("sounds-midi.png"));

    // Unticking the bass part.
    QQuickItem *bassBox = items("soundsMidiPart").at(1);
    // The label counts from one, so channel 1 in the MIDI bytes is shown as channel 2.
    QVERIFY(bassBox->property("text").toString().startsWith("Track 2, channel 2"));
    bassBox->setProperty("checked", false);
    // Setting `checked` from code does not emit toggled, which a button sends for a user's action,
    // so the signal is sent by hand.
    QMetaObject::invokeMethod(bassBox, "toggled");
    // The two piano notes remain and share the volume: 5.0 A / 2 = 2.5 A each. At 9.0 A the share
    // below becomes 4.5 A.
    QTRY_VERIFY(text("soundsPreview").startsWith("2 notes, up to 2 at once: each note gets 2.5 A"));
    // The volume changes the share of each note.
    find("soundsVolume")->setProperty("realValue", 9.0);
    QTRY_VERIFY(text("soundsPreview").startsWith("2 notes, up to 2 at once: each note gets 4.5 A"));
    QVERIFY(enabled("soundsPlayButton"));
    find("soundsVolume")->setProperty("realValue", 5.0);
    setSource(0);
}

void TestSoundsPage::gapsAreReported()
{
    // Every request is answered with a status that reports 3 gaps, the number expected in the
    // message below.
    std::unique_ptr<FakeBoard> board =
        connectBoard(0.05, [](int sub) { return audioStatus(sub, 12, 0, 3, true); });
    QVERIFY(board);
    setSource(2);
    const QString clip = write("gaps.wav", wav::sine16(12000, 0.2, 440));
    QMetaObject::invokeMethod(mPage, "chooseAudioFile", Q_ARG(QVariant, QUrl::fromLocalFile(clip)));
    click("soundsPlayButton");
    // "gap(s)", not "gap": the file name holds that too.
    QTRY_VERIFY_WITH_TIMEOUT(mPage->property("status").toString().contains("gap(s)"), 5000);
    QCOMPARE(mPage->property("status").toString(),
             QString("gaps.wav: 0.2 s at 12000 Hz, 10.0 A (6.30 V), smoothed, played in 0.0 s"
                     " -- 3 gap(s): the link did not keep up"));
    // The progress bar is back at zero once the clip has ended.
    QCOMPARE(find("soundsProgress")->property("value").toDouble(), 0.0);
}

void TestSoundsPage::aFailedSaveUploadsNothing()
{
    // A resistance of 0.0 stands for a motor that has not been measured.
    std::unique_ptr<FakeBoard> board =
        connectBoard(0.0, [](int sub) { return audioStatus(sub, 12, 0, 0, true); });
    QVERIFY(board);
    std::shared_ptr<FakeBoardFiles> card = FakeBoardFiles::install(board->board());
    setSource(2);
    const QString clip = write("bell.wav", wav::sine16(12000, 0.2, 440));
    QMetaObject::invokeMethod(mPage, "chooseAudioFile", Q_ARG(QVariant, QUrl::fromLocalFile(clip)));
    click("soundsSaveButton");
    QTRY_VERIFY_WITH_TIMEOUT(mPage->property("status").toString().startsWith("The motor has no measured"),
                             5000);
    // Leaves time for a late upload or a later message to show itself; the refusal must still
    // stand, with nothing pending on the page, no file on the card and no write command received.
    QTest::qWait(300);
    QVERIFY(mPage->property("status").toString().startsWith("The motor has no measured"));
    QCOMPARE(mPage->property("pendingUpload").toString(), QString());
    QVERIFY(card->files.isEmpty());
    QCOMPARE(board->receivedCount(COMM_FILE_WRITE), 0);

    // Measured, the clip is saved and goes onto the card.
    mMotor->setStored(-1, QStringLiteral("foc_motor_r"), 0.05);
    card->pageSize = 10;
    // The listing is scripted and does not follow from the upload; it is set before the save so
    // that the re-read list has one row to show. Its size is that of the saved file, 21 + 2400 =
    // 2421 bytes.
    card->listings[QStringLiteral("sounds")] = {{QStringLiteral("bell.brdaudio"), false, 2421}};
    click("soundsSaveButton");
    QTRY_VERIFY_WITH_TIMEOUT(card->files.contains("sounds/bell.brdaudio"), 10000);
    QTRY_COMPARE(mPage->property("status").toString(), QString("Saved bell.brdaudio to the Lantern's card."));
    // 0.2 s at 12000 Hz is 2400 samples, stored in one byte each, plus 21 bytes.
    QCOMPARE(card->files.value("sounds/bell.brdaudio").size(), 21 + 2400);
    // The card's list is read again and shown.
    QTRY_COMPARE(items("soundsLanternRow").size(), 1);
    auto *flick = find("soundsScroll")->property("contentItem").value<QObject *>();
    QVERIFY(flick);
    QTest::qWait(200); // the layout takes the new row
    // Content height less visible height is the scroll position at the very end, where the new row
    // can be seen.
    flick->setProperty("contentY",
                       flick->property("contentHeight").toDouble() - flick->property("height").toDouble());
    screenshot(QStringLiteral("sounds-lantern.png"));

    // Another source does not keep the sound file's words.
    setSource(0);
    QCOMPARE(mPage->property("status").toString(), QString());
}

void TestSoundsPage::closingStopsTheStream()
{
    // The stream starts and then hears nothing more.
    std::unique_ptr<FakeBoard> board = connectBoard(
        0.05, [](int sub) { return sub == 0 ? audioStatus(sub, 12, 0, 0, true) : QByteArray(); });
    QVERIFY(board);
    setSource(2);
    // Ten seconds, longer than the wait below, so the stream cannot simply finish before the
    // dialog is closed.
    const QString clip = write("long.wav", wav::sine16(12000, 10, 440));
    QMetaObject::invokeMethod(mPage, "chooseAudioFile", Q_ARG(QVariant, QUrl::fromLocalFile(clip)));
    click("soundsPlayButton");
    QObject *player = find("soundsAudioPlayer");
    QTRY_VERIFY_WITH_TIMEOUT(board->receivedCount(COMM_AUDIO_STREAM) >= 13, 5000);
    QVERIFY(player->property("playing").toBool());
    QVERIFY(!enabled("soundsPlayButton"));
    QMetaObject::invokeMethod(find("startSoundsDialog"), "close");
    QTRY_VERIFY(!player->property("playing").toBool());
    // Ending playback in the interface is not enough: the board must also have received the
    // two-byte request with sub-command 3.
    QTRY_VERIFY(std::any_of(board->received.cbegin(), board->received.cend(), [](const QByteArray &p) {
        return p.size() == 2 && quint8(p.at(0)) == COMM_AUDIO_STREAM && p.at(1) == 3;
    }));
    // Ends the session's connection before the local board is destroyed on return.
    mSession->disconnectPort();
}

// The dialog scrolls down to the card's controls on a phone: the page is
// longer than the window, and longer again for a sound file's fields.
void TestSoundsPage::lastControlCanBeReached_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("source");
    QTest::newRow("400x800 tune") << QSize(400, 800) << 0;
    QTest::newRow("400x800 sound file") << QSize(400, 800) << 2;
    QTest::newRow("500x850 tune") << QSize(500, 850) << 0;
    QTest::newRow("500x850 sound file") << QSize(500, 850) << 2;
    QTest::newRow("850x450 sound file") << QSize(850, 450) << 2;
}
void TestSoundsPage::lastControlCanBeReached()
{
    QFETCH(QSize, size);
    QFETCH(int, source);
    const QSize before = window()->size();
    window()->resize(size);
    // Runs on every way out, including a failed check, so the next row starts from the original
    // window size.
    const auto restore = qScopeGuard([&] { window()->resize(before); });
    // On a display the window system answers the resize a little later.
    QTRY_COMPARE(window()->contentItem()->size(), QSizeF(size));
    QObject *dialog = find("startSoundsDialog");
    // The previous test left the dialog closed; after the first row it is normally open already.
    if (!dialog->property("opened").toBool()) {
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
    }
    setSource(source);
    auto *last = qobject_cast<QQuickItem *>(find("soundsLanternStopButton"));
    QVERIFY(last && last->isVisible());
    QString why;
    QVERIFY2(AppWindowProbe::scrollEndShows(last, &why), qPrintable(why));
    // Size and source go into the name, so each row has its own picture, such as
    // "sounds-end-400x800-2.png".
    screenshot(QStringLiteral("sounds-end-%1x%2-%3.png").arg(size.width()).arg(size.height()).arg(source));
}

BRINDLOW_APP_TEST_MAIN(TestSoundsPage, "tst_soundspage")
#include "tst_soundspage.moc"
