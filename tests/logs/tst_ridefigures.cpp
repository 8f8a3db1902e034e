// A ride's summary in plain words, and the ride logs of a folder on this
// device.
#include "logs/ridefigures.h"
#include "logs/ridefiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Builds a row in the shape the statistics hand over: a map with the keys "name" and "value",
// which texts() reads back.
QVariantMap row(const QString &name, const QString &value)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("value"), value}};
}

// Flattens rows to "name=value" strings, so one comparison checks the choice of rows, their
// wording and their order.
QStringList texts(const QVariantList &rows)
{
    QStringList out;
    for (const QVariant &r : rows)
        out << r.toMap().value("name").toString() + QLatin1Char('=') + r.toMap().value("value").toString();
    return out;
}

} // namespace

class TestRideFigures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shownRows()
    {
        // In the statistics' own order, with figures riders do not see.
        const QVariantList all = {
            row("Efficiency", "12.5 Wh/km"),   row("Samples", "1200"),        row("Wh Charged", "0.00 Wh"),
            row("Distance GNSS", "-"),         row("Avg Speed", "18.2 km/h"), row("Distance ABS", "4.21 km"),
            row("Total Time", "00:12:03.500"), row("Wh", "52.6 Wh"),
        };
        // The short view picks, renames and reorders: "Avg Speed" stands fifth in the input and
        // comes out third as "Average speed". The distance is taken from "Distance ABS", as
        // "Distance GNSS" holds a dash here, and the sample count and the zero charge are left
        // out.
        QCOMPARE(texts(RideFigures::shownRows(all, false)),
                 QStringList({"Time=00:12:03.500", "Distance=4.21 km", "Average speed=18.2 km/h",
                              "Energy used=52.6 Wh", "Energy per km=12.5 Wh/km"}));
        // The full view hands the list back untouched, dashes and zeros included.
        QCOMPARE(RideFigures::shownRows(all, true), all);
        QVERIFY(RideFigures::shownRows({}, false).isEmpty());
    }

    void hasData_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("shown");
        QTest::newRow("missing") << "" << false;
        QTest::newRow("dash") << "-" << false;
        // This value and the next begin with the same zeros, so reading just the leading number
        // would hide a ride of one second.
        QTest::newRow("zero time") << "00:00:00.000" << false;
        QTest::newRow("a second") << "00:00:01.000" << true;
        QTest::newRow("zero with unit") << "0.00 km" << false;
        // A minus sign alone does not make a zero into data, while a real negative such as -3.5
        // counts.
        QTest::newRow("negative zero") << "-0.0 Wh" << false;
        QTest::newRow("small") << "0.01 km" << true;
        QTest::newRow("negative") << "-3.5 Wh" << true;
        // Text that is not a number still shows: a value is hidden when it is known to be empty,
        // not when it cannot be read.
        QTest::newRow("words") << "n/a" << true;
    }
    void hasData()
    {
        QFETCH(QString, value);
        QFETCH(bool, shown);
        QCOMPARE(RideFigures::hasData(value), shown);
    }

    void peaks_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("text");
        // Currents lose their sign and keep one decimal, so -61.04 below becomes 61.0.
        QTest::newRow("battery current") << -42.3 << "A"
                                         << "42.3 A";
        QTest::newRow("braking current") << -61.04 << "A"
                                         << "61.0 A";
        // Power is rounded to whole watts: 1234.6 gives 1235.
        QTest::newRow("regen power") << -1234.6 << "W"
                                     << "1235 W";
        QTest::newRow("top speed") << 54.6 << "km/h"
                                   << "55 km/h";
        // Temperatures keep their sign, as -5 and 5 degrees are different readings.
        QTest::newRow("cold motor") << -5.0 << "°C"
                                    << "-5 °C";
        // -0.2 rounds to zero, and the text must not come out as "-0".
        QTest::newRow("barely below zero") << -0.2 << "°C"
                                           << "0 °C";
        QTest::newRow("lowest voltage") << 39.96 << "V"
                                        << "40.0 V";
    }
    void peaks()
    {
        QFETCH(double, value);
        QFETCH(QString, unit);
        QFETCH(QString, text);
        QCOMPARE(RideFigures::peakValue(value, unit), text);
    }

    void names()
    {
        QCOMPARE(RideFigures::peakName("Hottest motor"), QStringLiteral("Hottest motor"));
        // A name the figures do not know passes through unchanged instead of turning up empty.
        QCOMPARE(RideFigures::peakName("Something new"), QStringLiteral("Something new"));
        QCOMPARE(RideFigures::sprintTime(3.04), QStringLiteral("3.0 s"));
        QCOMPARE(RideFiles::rowText("b.csv", 3000), QStringLiteral("b.csv  ·  3 kB"));
        // Sizes stay in whole kB however small the file, so 100 bytes read as 0 kB.
        QCOMPARE(RideFiles::rowText("tiny.csv", 100), QStringLiteral("tiny.csv  ·  0 kB"));
    }

    // A folder whose name a URL would misread lists, newest first, only its
    // CSV files.
    void deviceLogs()
    {
        QTemporaryDir home;
        // In a URL the "#" would begin a fragment and "%20" would decode to a blank, so joining
        // strings by hand would lead to another folder.
        const QString folder = home.filePath(QStringLiteral("r#1 %20"));
        // This makes the folder itself and, inside it, a directory named like a log, which must
        // not be listed.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/inner.csv")));
        const QDateTime now = QDateTime::currentDateTime();
        // Ages are seconds from now. The list is not in order of age, one extension is in
        // capitals, and the newest file is no CSV, so each rule of the listing has a case.
        const QList<std::pair<QString, int>> files = {
            {"old.csv", -300}, {"new.CSV", -10}, {"mid.csv", -100}, {"notes.txt", 0}};
        for (const auto &[name, age] : files) {
            QFile file(folder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(2048, 'x'));
            // The bytes have to leave QFile's buffer first: written later, at close, they would
            // set the modification time anew and spoil the age.
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(now.addSecs(age), QFileDevice::FileModificationTime));
        }
        const QVariantList logs = RideFiles::deviceLogs(QUrl::fromLocalFile(folder).toString());
        QStringList names;
        for (const QVariant &log : logs)
            names << log.toMap().value("name").toString();
        QCOMPARE(names, QStringList({"new.CSV", "mid.csv", "old.csv"}));
        const QVariantMap first = logs.first().toMap();
        QCOMPARE(first.value("size").toLongLong(), 2048);
        QCOMPARE(QUrl(first.value("url").toString()).toLocalFile(), folder + QStringLiteral("/new.CSV"));

        // No folder, or a URL that is not a local file, gives an empty list.
        QVERIFY(RideFiles::deviceLogs(QString()).isEmpty());
        QVERIFY(RideFiles::deviceLogs(QStringLiteral("https://example.invalid/rides")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRideFigures)
#include "tst_ridefigures.moc"
