/*
 * Pins the texts that Commands makes from status maps, feature masks and fault numbers. The
 * functions are static and need no connection, so the tables feed them maps directly, including
 * empty ones, which must still give a sensible text.
 */
#include "commands/commands.h"

#include <QtTest>

class TestCommandsStatusTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hubText_data();
    void hubText();
    void batteryText_data();
    void batteryText();
    void ppmFeatures();
    void faultNames();
};

void TestCommandsStatusTexts::hubText_data()
{
    QTest::addColumn<QVariantMap>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QVariantMap() << "no session";
    // With both flags set, the open session is reported and the waiting one is left out.
    QTest::newRow("open wins") << QVariantMap{{"hub", true}, {"hubWaiting", true}} << "session open";
    QTest::newRow("waiting") << QVariantMap{{"hubWaiting", true}} << "waiting at the relay, reachable";
}

void TestCommandsStatusTexts::hubText()
{
    QFETCH(QVariantMap, status);
    QFETCH(QString, text);
    QCOMPARE(Commands::hubText(status), text);
}

// Volts are shown with two decimals and the charge as a whole number, so 41.234 and 87.6 give
// 41.23 V and 88 %, with a no-break space before the sign. The charge also tells whether there is
// a battery: 102 is still shown as a percentage, 103 means that none was found.
void TestCommandsStatusTexts::batteryText_data()
{
    QTest::addColumn<QVariantMap>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("normal") << QVariantMap{{"batteryVolts", 41.234}, {"batteryPercent", 87.6}}
                            << "41.23 V, 88\u00a0%";
    QTest::newRow("102 is still a battery")
        << QVariantMap{{"batteryVolts", 12.5}, {"batteryPercent", 102}} << "12.50 V, 102\u00a0%";
    QTest::newRow("charger") << QVariantMap{{"batteryVolts", 12.5}, {"batteryPercent", 103}}
                             << "none found (12.50 V at the charger)";
    QTest::newRow("empty") << QVariantMap() << "0.00 V, 0\u00a0%";
}

void TestCommandsStatusTexts::batteryText()
{
    QFETCH(QVariantMap, status);
    QFETCH(QString, text);
    QCOMPARE(Commands::batteryText(status), text);
}

// The numbers are bit masks: 2 and 6 lack the lowest bit, the one for CPPM, and give no text.
void TestCommandsStatusTexts::ppmFeatures()
{
    QVERIFY(Commands::ppmFeaturesWarning(0).isEmpty());
    QVERIFY(Commands::ppmFeaturesWarning(2).isEmpty());
    const QString warning = Commands::ppmFeaturesWarning(1);
    QVERIFY(warning.startsWith("CPPM is configured but the cppm_input package is not running"));
    QVERIFY(!warning.endsWith('\n'));
    QCOMPARE(Commands::ppmFeaturesRunningText(1), QString("Provided by packages: CPPM (cppm_input)"));
    QVERIFY(Commands::ppmFeaturesRunningText(6).isEmpty());
    QVERIFY(Commands::cppmMovedNote().contains("install cppm_input from the package store"));
}

// 34 is the last number with a name; 35 and -1 lie just outside the table on either side and must
// not index it.
void TestCommandsStatusTexts::faultNames()
{
    QCOMPARE(Commands::faultToStr(0), QStringLiteral("FAULT_CODE_NONE"));
    QCOMPARE(Commands::faultToStr(34), QStringLiteral("FAULT_CODE_THROTTLE_RANGE"));
    QCOMPARE(Commands::faultToStr(35), QStringLiteral("Unknown fault"));
    QCOMPARE(Commands::faultToStr(-1), QStringLiteral("Unknown fault"));
    // QML reaches it by name.
    Commands commands;
    QString name;
    QVERIFY(QMetaObject::invokeMethod(&commands, "faultToStr", Q_RETURN_ARG(QString, name), Q_ARG(int, 5)));
    QCOMPARE(name, QStringLiteral("FAULT_CODE_OVER_TEMP_FET"));
}

QTEST_MAIN(TestCommandsStatusTexts)
#include "tst_commandsstatustexts.moc"
