// The application registers the audio player and the MP3 reader for QML: a
// page creates both, sets the clip settings and reads a decoded file's rate
// and samples.
#include "app/ztapp.h"
#include "sound/audioplayer.h"
#include "wavbuilder.h"

#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The single test writes a short tone, has the external lame program encode it, and lets QML
// bindings decode the result while the component is being created. The C++ side then only reads
// back properties, so a failure in registration, decoding or a setter shows up as a wrong value or
// a missing object.
class TestAudioPlayerQml : public QObject
{
    Q_OBJECT

private slots:
    // Must run before the QML text is compiled, since its two Morvek.ruxo imports are resolved
    // against these registrations.
    void initTestCase() { ZtApp::registerTypes(); }

    void createdFromQml()
    {
        QTemporaryDir dir;
        const QString wavPath = dir.filePath("tone.wav");
        QFile wavFile(wavPath);
        QVERIFY(wavFile.open(QIODevice::WriteOnly));
        wavFile.write(wav::sine16(22050, 0.5, 1000));
        // Closing flushes the buffered bytes, so lame reads a complete file.
        wavFile.close();
        const QString mp3Path = dir.filePath("tone.mp3");
        QProcess lame;
        lame.start("lame", {"--quiet", wavPath, mp3Path});
        // If lame cannot be started, waitForFinished() returns false and the test fails rather
        // than being skipped.
        QVERIFY(lame.waitForFinished(30000) && lame.exitCode() == 0);

        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(
            "import QtQml\n"
            "import Morvek.ruxo.audioplayer 1.0\n"
            "import Morvek.ruxo.qminimp3 1.0\n"
            "AudioPlayer {\n"
            "    property QMiniMp3 mp3: QMiniMp3 {}\n"
            "    property int rate: mp3.decodeFileMono('" +
                mp3Path.toUtf8() +
                "').fSamp\n"
                "    property int count: mp3.decodeFileMono('" +
                mp3Path.toUtf8() +
                "').samples.length\n"
                "    property int missing: mp3.decodeFileMono('" +
                dir.filePath("no.mp3").toUtf8() +
                "').fSamp\n"
                "    Component.onCompleted: { setRate(22050); setCompress(2.5); setSmooth(false) }\n"
                "}\n",
            QUrl());
        // create() evaluates the bindings and runs Component.onCompleted before it returns, so the
        // setters have taken effect by the checks below. On an error it returns null.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *player = qobject_cast<AudioPlayer *>(object.get());
        QVERIFY(player);
        // The page asked for 22050, yet the player is expected to report 16000.
        QCOMPARE(player->rate(), 16000);
        QCOMPARE(player->compress(), 2.5);
        QCOMPARE(player->smooth(), false);
        QCOMPARE(player->property("playing").toBool(), false);
        QCOMPARE(object->property("rate").toInt(), 22050);
        // Half a second, give or take the encoder's delay and padding.
        QVERIFY2(std::abs(object->property("count").toInt() - 11025) < 2000,
                 qPrintable(object->property("count").toString()));
        // An unreadable file is reported through fSamp as -1, not as a QML exception.
        QCOMPARE(object->property("missing").toInt(), -1);
    }
};

QTEST_MAIN(TestAudioPlayerQml)
#include "tst_audioplayerqml.moc"
