// The vehicle as the scans of one link leave it: a controller that falls
// silent stays, marked; one whose CAN id was changed is not kept under its
// old id; a new link starts afresh.
#include "vehicle/knowncontrollers.h"

#include <QtTest>

namespace {

// "20:b" is CAN 20 with UUID b; "20:b?" the same not answering; "-1" the
// controller on the link, without a UUID.
QList<VehicleController> controllers(const QString &words)
{
    QList<VehicleController> list;
    // Skipping empty parts makes an empty string an empty scan; otherwise it would give one
    // controller with id 0.
    for (QString word : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        VehicleController controller;
        // The mark has to be read before the next line strips it, and stripped before the split,
        // or it would end up in the id or the UUID.
        controller.answered = !word.endsWith(QLatin1Char('?'));
        word.remove(QLatin1Char('?'));
        const QStringList parts = word.split(QLatin1Char(':'));
        controller.id = parts.at(0).toInt();
        // value(1) gives an empty string where there is no colon, so "-1" and "20" become
        // controllers without a UUID.
        controller.uuid = parts.value(1).toLatin1();
        list.append(controller);
    }
    return list;
}

// The reverse of controllers(), in the order of the list, so that a comparison checks the order as
// well as the marks.
QString words(const QList<VehicleController> &list)
{
    QStringList out;
    for (const VehicleController &controller : list) {
        QString word = QString::number(controller.id);
        if (!controller.uuid.isEmpty())
            word += QLatin1Char(':') + QString::fromLatin1(controller.uuid);
        out.append(controller.answered ? word : word + QLatin1Char('?'));
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestKnownControllers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scansOfOneLink_data()
    {
        QTest::addColumn<QStringList>("scans"); // "connection|found"
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<int>("count");
        QTest::newRow("first scan") << QStringList{"1|-1 20:b"} << "-1 20:b" << 2;
        // The silent controller keeps its place between the others and still counts towards the
        // three.
        QTest::newRow("one falls silent")
            << QStringList{"1|-1 20:b 30:c", "1|-1 30:c"} << "-1 20:b? 30:c" << 3;
        QTest::newRow("and answers again") << QStringList{"1|-1 20:b", "1|-1", "1|-1 20:b"} << "-1 20:b" << 2;
        QTest::newRow("a new one joins") << QStringList{"1|-1 20:b", "1|-1 20:b 30:c"} << "-1 20:b 30:c" << 3;
        // UUID b turns up under 21, so 20 is the same controller's old id and is dropped instead
        // of marked silent.
        QTest::newRow("its id changed") << QStringList{"1|-1 20:b", "1|-1 21:b"} << "-1 21:b" << 2;
        // Both rules in one scan: b has moved from 20 to 21, while c was not heard at all and
        // stays with its mark. The moved controller comes last.
        QTest::newRow("id changed while another is silent")
            << QStringList{"1|-1 20:b 30:c", "1|-1 21:b"} << "-1 30:c? 21:b" << 3;
        // Without UUIDs a changed id looks like one controller gone silent and another one
        // joining, so both are kept.
        QTest::newRow("no UUID to tell them apart") << QStringList{"1|-1 20", "1|-1 21"} << "-1 20? 21" << 3;
        QTest::newRow("a new link starts afresh") << QStringList{"1|-1 20:b", "2|-1"} << "-1" << 1;
    }
    void scansOfOneLink()
    {
        QFETCH(QStringList, scans);
        QFETCH(QString, vehicle);
        QFETCH(int, count);
        KnownControllers known;
        QList<VehicleController> last;
        int connection = 0;
        // One KnownControllers takes all the scans in turn, and just the result of the last merge
        // is compared.
        for (const QString &scan : std::as_const(scans)) {
            const QStringList parts = scan.split(QLatin1Char('|'));
            connection = parts.at(0).toInt();
            last = known.merge(controllers(parts.at(1)), connection);
        }
        QCOMPARE(words(last), vehicle);
        QCOMPARE(known.count(connection), count);
        // The count belongs to a connection: a number that no scan was merged for has none,
        // whatever the previous link found.
        QCOMPARE(known.count(connection + 1), 0);
    }
};

QTEST_GUILESS_MAIN(TestKnownControllers)
#include "tst_knowncontrollers.moc"
