// The application registers the tune player for QML: a page creates one,
// sets its figures (clamped) and asks whether a text is PTTTL.
#include "app/ztapp.h"
#include "sound/toneplayer.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

// Creating one short QML document runs the property assignments and the inline calls, and the
// checks then read the results back from C++.
class TestTonePlayerQml : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the test slots, so the import below can resolve.
    void initTestCase() { ZtApp::registerTypes(); }

    void createdFromQml()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml\n"
                          "import Morvek.ruxo.toneplayer 1.0\n"
                          "TonePlayer {\n"
                          "    currentA: 100\n"
                          "    maxVolts: 12\n"
                          "    property bool ptttl: isPtttl('Tune:d=4:c|e;')\n"
                          "    property bool rtttl: isPtttl('Tune:d=4:c,e')\n"
                          "    property string preview: midiPreview()\n"
                          "}\n",
                          QUrl());
        // Declared after the engine, so the object is destroyed before it.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *player = qobject_cast<TonePlayer *>(object.get());
        QVERIFY(player);
        // The document assigns 100 and 60 comes back, while 12 below is kept as given.
        QCOMPARE(player->currentA(), 60.0);
        QCOMPARE(player->maxVolts(), 12.0);
        // Declared in the QML text, so read by name; this tune has | and ; where the next has a
        // comma.
        QCOMPARE(object->property("ptttl").toBool(), true);
        QCOMPARE(object->property("rtttl").toBool(), false);
        QCOMPARE(object->property("preview").toString(), QString());
        QCOMPARE(player->property("playing").toBool(), false);
        QVERIFY(player->property("midiParts").toList().isEmpty());
    }
};

QTEST_MAIN(TestTonePlayerQml)
#include "tst_toneplayerqml.moc"
