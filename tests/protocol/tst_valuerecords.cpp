/*
 * Pins down the plain value records that carry protocol data: their defaults, the figures they
 * derive, their text forms and how they appear to Qt's meta-object system. Registration of the
 * record types runs once before the tests, because looking a type up by name depends on it. The
 * tests otherwise build their own records and stay independent, except that the hub device's ping
 * callback is static and has to be cleared again. Property names and their order are checked as
 * well, so renaming or reordering a field can fail here even when the C++ still compiles.
 */
#include "protocol/datatypes.h"

#include <QMetaProperty>
#include <QTest>
#include <QThread>
#include <QVariant>

#include <cmath>

class TestValueRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls initTestCase before the first test, so the QMetaType::fromName lookups further
    // down find the types registered.
    void initTestCase() { registerValueRecordMetaTypes(); }

    void defaults()
    {
        // Many of these defaults are non-zero, so clearing a record to all zero bytes is not the
        // same as constructing it.
        const FW_RX_PARAMS fw;
        QCOMPARE(fw.major, -1);
        QCOMPARE(fw.minor, -1);
        QCOMPARE(fw.hwType, HW_TYPE_RUXO);

        const MC_VALUES values;
        QCOMPARE(values.bms_temp_cell_min, -1000.0);
        QCOMPARE(values.bms_cold_regen_scale, 1.0);
        QCOMPARE(values.fault_code, FAULT_CODE_NONE);

        const IO_BOARD_VALUES io;
        QCOMPARE(io.id, -1);
        QCOMPARE(io.adc_1_4_age, -1.0);
        QCOMPARE(io.adc_5_8_age, -1.0);
        QCOMPARE(io.digital_age, -1.0);

        QCOMPARE(IMU_VALUES().q0, 1.0);
        QCOMPARE(PSW_STATUS().age_seconds, -1.0);
        QCOMPARE(BMS_VALUES().can_id, -1);
        QCOMPARE(LOG_HEADER().precision, 2);
        QCOMPARE(LOG_HEADER().scaleMax, 99.99);
        QCOMPARE(TCP_HUB_DEVICE().port, 65101);
        QCOMPARE(LOG_DATA().posTime, -1);
        QCOMPARE(LOG_DATA().aux1, -1);
    }

    void uptimeString_data()
    {
        QTest::addColumn<uint>("uptimeMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0u << QStringLiteral("00:00:00");
        // 25 h 1 min 1 s is 90061 s. Whole days are dropped: 90061 - 86400 = 3661 s, which reads
        // 01:01:01.
        QTest::newRow("25h 1m 1s wraps") << uint((25 * 3600 + 61) * 1000) << QStringLiteral("01:01:01");
        // The largest 32-bit value is 4294967 whole seconds. Taking off 49 days (4233600 s) leaves
        // 61367 s, or 17:02:47. Held in a signed 32-bit int, this uptime would turn negative.
        QTest::newRow("largest") << 4294967295u << QStringLiteral("17:02:47");
    }

    void uptimeString()
    {
        QFETCH(uint, uptimeMs);
        QFETCH(QString, text);
        SETUP_VALUES values;
        values.uptime_ms = uptimeMs;
        QCOMPARE(values.uptimeString(), text);
    }

    void statisticsFigures()
    {
        STAT_VALUES stats;
        stats.speed_avg = 10.0;  // m/s
        stats.power_avg = 360.0; // W
        stats.current_avg = 7.2; // A
        stats.count_time = 3600; // s
        // Distance is 10 m/s * 3600 s = 36000 m. Energy is 360 W * 3600 s / 3600 = 360 Wh, and
        // charge is 7.2 Ah by the same division. Efficiency is 360 Wh over 36 km, or 10 Wh/km.
        // QCOMPARE compares doubles with a small relative tolerance, so rounding in these steps
        // does no harm.
        QCOMPARE(stats.distance(), 36000.0);
        QCOMPARE(stats.energy(), 360.0);
        QCOMPARE(stats.ah(), 7.2);
        QCOMPARE(stats.efficiency(), 10.0);
    }

    void efficiencyWithoutDistanceIsZero()
    {
        STAT_VALUES noTime;
        QCOMPARE(noTime.efficiency(), 0.0);

        STAT_VALUES standing;
        standing.power_avg = 50;
        standing.count_time = 100;
        // Energy here is 50 W * 100 s / 3600, about 1.39 Wh, but no distance was covered. A plain
        // division would give infinity, while the result has to be 0.
        QCOMPARE(standing.efficiency(), 0.0);
    }

    void bmsAge()
    {
        BMS_VALUES bms;
        // A negative age marks a record that was never stamped, so callers must not treat it as a
        // very recent one.
        QCOMPARE(bms.age(), -1.0);
        bms.updateTimeStamp();
        QVERIFY(bms.age() >= 0.0);
        QVERIFY(bms.age() < 5.0);
        // Moving the stamp back 3000 ms ages the record by 3 s without sleeping. It also fixes the
        // units: the stamp is in milliseconds, age() in seconds.
        bms.timeStampMs -= 3000;
        QVERIFY(bms.age() >= 3.0);
    }

    void hwTypeStr_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("controller") << int(HW_TYPE_RUXO) << QStringLiteral("RUXO");
        QTest::newRow("bms") << int(HW_TYPE_RUXO_BMS) << QStringLiteral("RUXO BMS");
        QTest::newRow("custom") << int(HW_TYPE_CUSTOM_MODULE) << QStringLiteral("Custom Module");
        QTest::newRow("other") << 7 << QStringLiteral("Unknown Hardware");
    }

    void hwTypeStr()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        FW_RX_PARAMS fw;
        // The type goes in as a plain int, so a number outside the enum, such as 7, can be stored
        // and must still give a text.
        fw.setHwTypeValue(type);
        QCOMPARE(fw.hwTypeStr(), text);
    }

    void faultNames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << QStringLiteral("FAULT_CODE_NONE");
        QTest::newRow("1") << 1 << QStringLiteral("FAULT_CODE_OVER_VOLTAGE");
        QTest::newRow("19") << 19 << QStringLiteral("FAULT_CODE_BRK");
        QTest::newRow("29") << 29 << QStringLiteral("FAULT_CODE_LV_OUTPUT_FAULT");
        QTest::newRow("34") << 34 << QStringLiteral("FAULT_CODE_THROTTLE_RANGE");
        // 34 still has a name and 35 has none, so adding a fault code means moving this boundary.
        // The negative rows matter because a code taken from a signed byte can be below zero, and
        // a lookup by index has to reject that end too.
        QTest::newRow("35") << 35 << QStringLiteral("Unknown fault");
        QTest::newRow("-1") << -1 << QStringLiteral("Unknown fault");
        QTest::newRow("signed byte -128") << -128 << QStringLiteral("Unknown fault");
    }

    void faultNames()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        QCOMPARE(faultCodeName(code), name);
    }

    void hubDeviceUuidAndPingWithoutHub()
    {
        TCP_HUB_DEVICE device;
        device.server = QStringLiteral("hub.example");
        device.id = QStringLiteral("AB12");
        // The port was not set here, so the middle part is the default 65101.
        QCOMPARE(device.uuid(), QStringLiteral("hub.example:65101:AB12"));

        // The callback is shared by all TCP_HUB_DEVICE objects. With an empty one, ping() returns
        // false instead of calling it.
        TCP_HUB_DEVICE::setPinger({});
        QVERIFY(!device.ping());

        QString asked;
        TCP_HUB_DEVICE::setPinger([&](const QString &server, int port, const QString &id) {
            asked = QStringLiteral("%1 %2 %3").arg(server).arg(port).arg(id);
            return true;
        });
        QVERIFY(device.ping());
        QCOMPARE(asked, QStringLiteral("hub.example 65101 AB12"));
        // The callback holds the local variable asked by reference, so it must not stay installed
        // after this function returns.
        TCP_HUB_DEVICE::setPinger({});
    }

    void gadgetsTravelThroughQVariantByName()
    {
        MC_VALUES values;
        values.v_in = 48.5;
        values.setFaultCode(FAULT_CODE_DRV);
        values.fault_str = faultCodeName(FAULT_CODE_DRV);

        const QVariant variant = QVariant::fromValue(values);
        QCOMPARE(variant.metaType().name(), "MC_VALUES");
        // Comparing whole records relies on MC_VALUES having an equality operator.
        QCOMPARE(variant.value<MC_VALUES>(), values);

        // QML reads and writes the properties by name.
        const QMetaObject &meta = MC_VALUES::staticMetaObject;
        QCOMPARE(meta.property(meta.indexOfProperty("v_in")).readOnGadget(&values).toDouble(), 48.5);
        QCOMPARE(meta.property(meta.indexOfProperty("fault_code")).readOnGadget(&values).toInt(), 3);
        // An int written by property name is converted to the enum: 5 becomes
        // FAULT_CODE_OVER_TEMP_FET. The write goes to values itself, not to the copy held in the
        // variant.
        QVERIFY(meta.property(meta.indexOfProperty("fault_code")).writeOnGadget(&values, 5));
        QCOMPARE(values.fault_code, FAULT_CODE_OVER_TEMP_FET);

        // Every gadget is known to the meta-type system by its own name.
        for (const char *name : {"MC_VALUES", "SETUP_VALUES", "IMU_VALUES", "STAT_VALUES", "BMS_VALUES",
                                 "IO_BOARD_VALUES", "PSW_STATUS", "FW_RX_PARAMS", "LOG_HEADER", "GNSS_DATA",
                                 "LISP_STATS", "FILE_LIST_ENTRY", "ENCODER_DETECT_RES", "bldc_detect",
                                 "MCCONF_TEMP", "TCP_HUB_DEVICE", "LOG_DATA", "VSerialInfo_t"}) {
            // The name is passed as the message so that a failure says which type is not
            // registered.
            QVERIFY2(QMetaType::fromName(name).isValid(), name);
        }
    }

    void logHeaderPropertyOrder()
    {
        const QMetaObject &meta = LOG_HEADER::staticMetaObject;
        QStringList names;
        // Properties are indexed in the order of their Q_PROPERTY declarations, and starting at
        // propertyOffset() would leave out inherited ones. Reordering the declarations changes
        // this list.
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
            names << QString::fromLatin1(meta.property(i).name());
        QCOMPARE(names, (QStringList{"key", "name", "unit", "precision", "isTimeStamp", "isRelativeToFirst",
                                     "scaleStep", "scaleMax"}));
    }

    void hiddenFieldsAreNotProperties()
    {
        // indexOfProperty() returns -1 for a name that is not a property. Fields such as
        // timeStampMs and aux1 remain ordinary C++ members, used directly by the tests above, but
        // are not reachable by name from QML.
        QCOMPARE(FW_RX_PARAMS::staticMetaObject.indexOfProperty("extraFlag"), -1);
        QCOMPARE(BMS_VALUES::staticMetaObject.indexOfProperty("timeStampMs"), -1);
        QCOMPARE(LOG_DATA::staticMetaObject.indexOfProperty("aux1"), -1);
        QCOMPARE(LISP_STATS::staticMetaObject.indexOfProperty("globals"), -1);
    }
};

QTEST_GUILESS_MAIN(TestValueRecords)
#include "tst_valuerecords.moc"
