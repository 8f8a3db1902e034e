/*
 * Loads the shipped description files from the Qt resources into ConfigParams sets and checks what
 * code using them by name relies on: parameters and their types, enum texts, signatures and a few
 * default values. Two tests walk the whole tree; the others look at the fork folder, the archived
 * sig folder or chosen version folders. The sets are local to their test, so the tests do not
 * depend on one another. The last test works on the source folder on disk instead and compares it
 * with freshly generated files.
 */
#include "config/configparams.h"
#include "config/configpaths.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The trailing slash is needed because folder and file names are appended to this string directly.
const QString treeRoot = QStringLiteral(":/res/config/");

QString sourceDir()
{
    // An unset variable gives an empty string, which makes treeMatchesGenerator skip.
    return qEnvironmentVariable("BRINDLOW_SOURCE_DIR");
}

} // namespace

// The shipped parameter tree: every file loads, the parameters the
// application uses by name exist with their kinds, and the tree is exactly
// what the table generates.
class TestConfigTree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyFileLoads();
    void everyFileSavesAndReloadsUnchanged();
    void usedParameters_data();
    void usedParameters();
    void quotedEnumNames_data();
    void quotedEnumNames();
    void sigFolderNameMatchesItsLayout();
    void layoutsDifferAcrossVersions();
    void forkInfoListsItsVersions();
    void firmwareNotesHaveParamsOnly();
    void nonZeroDivisors();
    void treeMatchesGenerator();
};

void TestConfigTree::everyFileLoads()
{
    QDirIterator it(treeRoot, {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
    int count = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // A new set for each file, since a load can leave parts of the earlier content in place,
        // as firmwareNotesHaveParamsOnly shows.
        ConfigParams params;
        QVERIFY2(params.loadParamsXml(path), qPrintable(path + ": " + params.xmlStatus()));
        // Without this, a file that parses but holds no parameters would pass as loaded.
        QVERIFY2(!params.getParamOrder().isEmpty(), qPrintable(path));
        ++count;
    }
    // 25 version folders, the fork folder and one archived layout, three
    // files each, and the firmware notes.
    QCOMPARE(count, 27 * 3 + 1);
}

void TestConfigTree::everyFileSavesAndReloadsUnchanged()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDirIterator it(treeRoot, {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        ConfigParams shipped;
        QVERIFY(shipped.loadParamsXml(path));
        // One name serves the whole loop; the file is replaced by each save before it is loaded
        // again.
        const QString saved = dir.filePath("saved.xml");
        QVERIFY(shipped.saveParamsXml(saved));
        // Loading into a second, empty set means that whatever matches must have come from the
        // saved file.
        ConfigParams back;
        QVERIFY2(back.loadParamsXml(saved), qPrintable(path));
        // The signature covers only parameters in the serialize order. The fork's info.xml has an
        // empty order, so for such a file this comparison says nothing about the content, and the
        // name list and the loop below do the checking.
        QVERIFY2(back.getSignature() == shipped.getSignature(), qPrintable(path));
        QCOMPARE(back.getParamOrder(), shipped.getParamOrder());
        QCOMPARE(back.getSerializeOrder(), shipped.getSerializeOrder());
        for (const QString &name : shipped.getParamOrder()) {
            const ConfigParam a = shipped.getParamCopy(name);
            const ConfigParam b = back.getParamCopy(name);
            // These fields make up the layout. The enum names are compared as ordered lists,
            // because the position of a name is its value.
            QVERIFY2(a.type == b.type && a.vTx == b.vTx && a.enumNames == b.enumNames,
                     qPrintable(path + ": " + name));
        }
    }
}

// Builds the rows from three tables, for the motor, app and info files of the fork folder, and
// adds four rows for names that older version folders must have. To guard another name, add it to
// the table of its file with the expected type.
void TestConfigTree::usedParameters_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");

    struct Used
    {
        const char *name;
        int type;
    };
    // A changed type counts as a break even if the name stays, because values are read through
    // accessors by type, such as getParamDouble and getParamInt. Array entries carry their index
    // after a double underscore; the table samples two indexes of an array, such as 0 and 7 of
    // hall_table.
    const Used motor[] = {
        {"pwm_mode", CFG_T_ENUM},
        {"motor_type", CFG_T_ENUM},
        {"foc_sensor_mode", CFG_T_ENUM},
        {"l_current_max", CFG_T_DOUBLE},
        {"l_current_min", CFG_T_DOUBLE},
        {"l_in_current_max", CFG_T_DOUBLE},
        {"l_in_current_min", CFG_T_DOUBLE},
        {"l_abs_current_max", CFG_T_DOUBLE},
        {"l_slow_abs_current", CFG_T_BOOL},
        {"l_min_erpm", CFG_T_DOUBLE},
        {"l_max_erpm", CFG_T_DOUBLE},
        {"l_min_vin", CFG_T_DOUBLE},
        {"l_max_vin", CFG_T_DOUBLE},
        {"l_battery_cut_start", CFG_T_DOUBLE},
        {"l_battery_cut_end", CFG_T_DOUBLE},
        {"l_battery_regen_cut_start", CFG_T_DOUBLE},
        {"l_battery_regen_cut_end", CFG_T_DOUBLE},
        {"l_temp_fet_start", CFG_T_DOUBLE},
        {"l_temp_fet_end", CFG_T_DOUBLE},
        {"l_temp_motor_start", CFG_T_DOUBLE},
        {"l_temp_motor_end", CFG_T_DOUBLE},
        {"l_temp_accel_dec", CFG_T_DOUBLE},
        {"l_min_duty", CFG_T_DOUBLE},
        {"l_max_duty", CFG_T_DOUBLE},
        {"l_watt_max", CFG_T_DOUBLE},
        {"l_watt_min", CFG_T_DOUBLE},
        {"l_current_max_scale", CFG_T_DOUBLE},
        {"l_current_min_scale", CFG_T_DOUBLE},
        {"l_duty_start", CFG_T_DOUBLE},
        {"sl_cycle_int_limit", CFG_T_DOUBLE},
        {"sl_bemf_coupling_k", CFG_T_DOUBLE},
        {"hall_table__0", CFG_T_INT},
        {"hall_table__7", CFG_T_INT},
        {"foc_current_kp", CFG_T_DOUBLE},
        {"foc_current_ki", CFG_T_DOUBLE},
        {"foc_f_zv", CFG_T_DOUBLE},
        {"foc_motor_r", CFG_T_DOUBLE},
        {"foc_motor_l", CFG_T_DOUBLE},
        {"foc_motor_ld_lq_diff", CFG_T_DOUBLE},
        {"foc_motor_flux_linkage", CFG_T_DOUBLE},
        {"foc_observer_gain", CFG_T_DOUBLE},
        {"foc_openloop_rpm", CFG_T_DOUBLE},
        {"foc_sl_erpm", CFG_T_DOUBLE},
        {"foc_temp_comp", CFG_T_BOOL},
        {"foc_fw_current_max", CFG_T_DOUBLE},
        {"foc_fw_duty_start", CFG_T_DOUBLE},
        {"foc_overmod_factor", CFG_T_DOUBLE},
        {"foc_offsets_cal_mode", CFG_T_BITFIELD},
        {"foc_offsets_current__0", CFG_T_DOUBLE},
        {"foc_offsets_current__2", CFG_T_DOUBLE},
        {"foc_offsets_voltage__0", CFG_T_DOUBLE},
        {"foc_offsets_voltage__2", CFG_T_DOUBLE},
        {"foc_offsets_voltage_undriven__0", CFG_T_DOUBLE},
        {"foc_offsets_voltage_undriven__2", CFG_T_DOUBLE},
        {"m_sensor_port_mode", CFG_T_ENUM},
        {"foc_hall_table__0", CFG_T_INT},
        {"foc_hall_table__7", CFG_T_INT},
        {"foc_encoder_inverted", CFG_T_BOOL},
        {"foc_encoder_offset", CFG_T_DOUBLE},
        {"foc_encoder_ratio", CFG_T_DOUBLE},
        {"m_invert_direction", CFG_T_BOOL},
        {"m_fault_stop_time_ms", CFG_T_INT},
        {"m_motor_temp_sens_type", CFG_T_ENUM},
        {"m_ntc_motor_beta", CFG_T_DOUBLE},
        {"si_motor_poles", CFG_T_INT},
        {"si_gear_ratio", CFG_T_DOUBLE},
        {"si_wheel_diameter", CFG_T_DOUBLE},
        {"si_battery_type", CFG_T_ENUM},
        {"si_battery_cells", CFG_T_INT},
        {"si_battery_ah", CFG_T_DOUBLE},
        {"si_motor_nl_current", CFG_T_DOUBLE},
        {"bms.limit_mode", CFG_T_BITFIELD},
        {"bms.t_limit_start", CFG_T_DOUBLE},
        {"bms.t_limit_end", CFG_T_DOUBLE},
        {"bms.soc_limit_start", CFG_T_DOUBLE},
        {"bms.soc_limit_end", CFG_T_DOUBLE},
    };
    // The dots are part of a flat parameter name: usedParameters hands the whole string to
    // hasParam and does not walk a nested structure.
    const Used app[] = {
        {"controller_id", CFG_T_INT},
        {"can_baud_rate", CFG_T_ENUM},
        {"can_status_rate_1", CFG_T_INT},
        {"can_status_msgs_r1", CFG_T_BITFIELD},
        {"can_status_msgs_r2", CFG_T_BITFIELD},
        {"pairing_done", CFG_T_BOOL},
        {"app_to_use", CFG_T_ENUM},
        {"kill_sw_mode", CFG_T_ENUM},
        {"app_ppm_conf.ctrl_type", CFG_T_ENUM},
        {"app_ppm_conf.input_mode", CFG_T_ENUM},
        {"app_ppm_conf.pid_max_erpm", CFG_T_DOUBLE},
        {"app_ppm_conf.pulse_start", CFG_T_DOUBLE},
        {"app_ppm_conf.pulse_end", CFG_T_DOUBLE},
        {"app_ppm_conf.pulse_center", CFG_T_DOUBLE},
        {"app_ppm_conf.median_filter", CFG_T_BOOL},
        {"app_ppm_conf.safe_start", CFG_T_BOOL},
        {"app_ppm_conf.throttle_exp", CFG_T_DOUBLE},
        {"app_ppm_conf.max_erpm_for_dir", CFG_T_DOUBLE},
        {"app_ppm_conf.smart_rev_max_duty", CFG_T_DOUBLE},
        {"app_ppm_conf.smart_rev_ramp_time", CFG_T_DOUBLE},
        {"app_ppm_conf.ramp_time_pos", CFG_T_DOUBLE},
        {"app_ppm_conf.ramp_time_neg", CFG_T_DOUBLE},
        {"app_ppm_conf.multi_esc", CFG_T_BOOL},
        {"app_ppm_conf.tc", CFG_T_BOOL},
        {"app_ppm_conf.tc_max_diff", CFG_T_DOUBLE},
        {"app_adc_conf.ctrl_type", CFG_T_ENUM},
        {"app_adc_conf.voltage_start", CFG_T_DOUBLE},
        {"app_adc_conf.voltage_end", CFG_T_DOUBLE},
        {"app_adc_conf.voltage_min", CFG_T_DOUBLE},
        {"app_adc_conf.voltage_max", CFG_T_DOUBLE},
        {"app_adc_conf.voltage_center", CFG_T_DOUBLE},
        {"app_adc_conf.voltage_inverted", CFG_T_BOOL},
        {"app_adc_conf.voltage2_start", CFG_T_DOUBLE},
        {"app_adc_conf.voltage2_end", CFG_T_DOUBLE},
        {"app_adc_conf.voltage2_inverted", CFG_T_BOOL},
        {"app_adc_conf.redundant_throttle_diff", CFG_T_DOUBLE},
        {"app_adc_conf.use_filter", CFG_T_BOOL},
        {"app_adc_conf.safe_start", CFG_T_BOOL},
        {"app_adc_conf.cc_button_inverted", CFG_T_BOOL},
        {"app_adc_conf.rev_button_inverted", CFG_T_BOOL},
        {"app_adc_conf.throttle_exp", CFG_T_DOUBLE},
        {"app_adc_conf.ramp_time_pos", CFG_T_DOUBLE},
        {"app_adc_conf.ramp_time_neg", CFG_T_DOUBLE},
        {"app_adc_conf.multi_esc", CFG_T_BOOL},
        {"app_adc_conf.tc", CFG_T_BOOL},
        {"app_adc_conf.tc_max_diff", CFG_T_DOUBLE},
        {"app_adc_conf.cc_gesture", CFG_T_BOOL},
        {"app_adc_conf.cc_exit", CFG_T_DOUBLE},
        {"app_chuk_conf.ctrl_type", CFG_T_ENUM},
        {"app_chuk_conf.hyst", CFG_T_DOUBLE},
        {"app_chuk_conf.ramp_time_pos", CFG_T_DOUBLE},
        {"app_chuk_conf.ramp_time_neg", CFG_T_DOUBLE},
        {"app_chuk_conf.stick_erpm_per_s_in_cc", CFG_T_DOUBLE},
        {"app_chuk_conf.use_smart_rev", CFG_T_BOOL},
        {"app_chuk_conf.smart_rev_max_duty", CFG_T_DOUBLE},
        {"app_chuk_conf.smart_rev_ramp_time", CFG_T_DOUBLE},
        {"app_chuk_conf.multi_esc", CFG_T_BOOL},
        {"app_chuk_conf.tc", CFG_T_BOOL},
        {"app_chuk_conf.tc_max_diff", CFG_T_DOUBLE},
        {"app_balance_conf.booster_current", CFG_T_DOUBLE},
        {"imu_conf.type", CFG_T_ENUM},
        {"imu_conf.mode", CFG_T_ENUM},
        {"imu_conf.sample_rate_hz", CFG_T_INT},
        {"imu_conf.accel_confidence_decay", CFG_T_DOUBLE},
        {"imu_conf.mahony_kp", CFG_T_DOUBLE},
        {"imu_conf.accel_lowpass_filter_z", CFG_T_DOUBLE},
        {"imu_conf.gyro_lowpass_filter", CFG_T_DOUBLE},
        {"imu_conf.rot_roll", CFG_T_DOUBLE},
        {"imu_conf.rot_pitch", CFG_T_DOUBLE},
        {"imu_conf.rot_yaw", CFG_T_DOUBLE},
        {"imu_conf.accel_offsets__0", CFG_T_DOUBLE},
        {"imu_conf.accel_offsets__2", CFG_T_DOUBLE},
        {"imu_conf.gyro_offsets__0", CFG_T_DOUBLE},
        {"imu_conf.gyro_offsets__2", CFG_T_DOUBLE},
    };
    // These names are checked for existence and a description only, so the table has no types.
    const char *info[] = {"fw_version",
                          "wizard_startup_intro",
                          "wizard_startup_usage",
                          "wizard_startup_warranty",
                          "wizard_startup_conclusion",
                          "ios_license_text",
                          "gpl_text",
                          "help_rt_logging",
                          "help_nrf_pair",
                          "help_bldc_detect",
                          "help_foc_detect",
                          "help_foc_hall_detect",
                          "help_foc_encoder_detect",
                          "app_ppm_mapping_help",
                          "app_adc_mapping_help",
                          "fw_not_included",
                          "fw_not_downloaded"};

    // The prefix in the row name tells which file a failing parameter belongs to. Qt Test stores
    // the char pointers as QString, which is what the columns and QFETCH expect.
    for (const Used &u : motor)
        QTest::addRow("mc %s", u.name)
            << ConfigPaths::kForkConfigDir << "parameters_mcconf.xml" << u.name << u.type;
    for (const Used &u : app)
        QTest::addRow("app %s", u.name)
            << ConfigPaths::kForkConfigDir << "parameters_appconf.xml" << u.name << u.type;
    // usedParameters compares the type only from 0 upwards, so -1 switches that comparison off.
    for (const char *name : info)
        QTest::addRow("info %s", name) << ConfigPaths::kForkConfigDir << "info.xml" << name << -1;
    // Names of older layouts, carried over by the value-file renames.
    QTest::newRow("4.02 send_can_status") << "4.02"
                                          << "parameters_appconf.xml"
                                          << "send_can_status" << int(CFG_T_ENUM);
    QTest::newRow("4.02 send_can_status_rate_hz") << "4.02"
                                                  << "parameters_appconf.xml"
                                                  << "send_can_status_rate_hz" << int(CFG_T_INT);
    // 5.03 still has foc_f_sw; layoutsDifferAcrossVersions checks that 6.00 has foc_f_zv in its
    // place.
    QTest::newRow("5.03 foc_f_sw") << "5.03"
                                   << "parameters_mcconf.xml"
                                   << "foc_f_sw" << int(CFG_T_DOUBLE);
    // The same name is in the app table above, so it has to exist in 5.03 and in the fork folder
    // alike.
    QTest::newRow("5.03 booster") << "5.03"
                                  << "parameters_appconf.xml"
                                  << "app_balance_conf.booster_current" << int(CFG_T_DOUBLE);
}

void TestConfigTree::usedParameters()
{
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(int, type);

    // The file is loaded again for each row, which keeps the rows independent and lets one be run
    // alone.
    ConfigParams params;
    QVERIFY(params.loadParamsXml(treeRoot + folder + "/" + file));
    // This comes before the type check so that a name that is gone is reported as such and not as
    // a wrong type.
    QVERIFY2(params.hasParam(name), qPrintable(name));
    if (type >= 0)
        QCOMPARE(params.getParamCopy(name).type, type);
    // The description must hold text whatever the type is; for the info rows this is the only
    // check beyond existence.
    QVERIFY(!params.getDescription(name).isEmpty());
}

// Ties enum texts to their positions, because the index is what a set stores and sends. A new
// entry inserted at 1 in app_to_use would move PPM to 2 and make its row fail, along with the rows
// after it.
void TestConfigTree::quotedEnumNames_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");

    QTest::newRow("pwm 0") << "parameters_mcconf.xml"
                           << "pwm_mode" << 0 << "Nonsynchronous HISW";
    QTest::newRow("sensorless") << "parameters_mcconf.xml"
                                << "foc_sensor_mode" << 0 << "Sensorless";
    QTest::newRow("encoder") << "parameters_mcconf.xml"
                             << "foc_sensor_mode" << 1 << "Encoder";
    QTest::newRow("hall") << "parameters_mcconf.xml"
                          << "foc_sensor_mode" << 2 << "Hall Sensors";
    QTest::newRow("lead acid") << "parameters_mcconf.xml"
                               << "si_battery_type" << 2 << "Lead Acid";
    QTest::newRow("no app") << "parameters_appconf.xml"
                            << "app_to_use" << 0 << "No App";
    QTest::newRow("ppm") << "parameters_appconf.xml"
                         << "app_to_use" << 1 << "PPM";
    QTest::newRow("adc") << "parameters_appconf.xml"
                         << "app_to_use" << 2 << "ADC";
    QTest::newRow("uart") << "parameters_appconf.xml"
                          << "app_to_use" << 3 << "UART";
    QTest::newRow("ppm uart") << "parameters_appconf.xml"
                              << "app_to_use" << 4 << "PPM and UART";
    QTest::newRow("adc uart") << "parameters_appconf.xml"
                              << "app_to_use" << 5 << "ADC and UART";
    QTest::newRow("chuk") << "parameters_appconf.xml"
                          << "app_to_use" << 6 << "Nunchuk (I2C, Nyko Kama)";
    // Indexes 7 to 9 have no rows of their own, but an entry added or dropped among them would
    // move this one and be noticed.
    QTest::newRow("adc pas") << "parameters_appconf.xml"
                             << "app_to_use" << 10 << "ADC and PAS";
    QTest::newRow("adc off") << "parameters_appconf.xml"
                             << "app_adc_conf.ctrl_type" << 0 << "Off";
    QTest::newRow("adc2 brake button")
        << "parameters_appconf.xml"
        << "app_adc_conf.ctrl_type" << 4 << "Current Reverse ADC2 Brake Button";
    QTest::newRow("brake adc2") << "parameters_appconf.xml"
                                << "app_adc_conf.ctrl_type" << 8 << "Current No Reverse Brake ADC2";
    QTest::newRow("imu off") << "parameters_appconf.xml"
                             << "imu_conf.type" << 0 << "Off";
    QTest::newRow("imu lsm6dsv32x") << "parameters_appconf.xml"
                                    << "imu_conf.type" << 6 << "External LSM6DSV32X";
}

void TestConfigTree::quotedEnumNames()
{
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(QString, text);

    ConfigParams params;
    QVERIFY(params.loadParamsXml(treeRoot + ConfigPaths::kForkConfigDir + "/" + file));
    const QStringList names = params.getParamEnumNames(name);
    // The size check ends the row first; at() with an index past the end would stop the whole
    // program in a debug build of Qt.
    QVERIFY(index < names.size());
    QCOMPARE(names.at(index), text);
}

void TestConfigTree::sigFolderNameMatchesItsLayout()
{
    // Archived layouts are found by pattern, since their folder names change with the signatures.
    const QStringList sigFolders = QDir(treeRoot).entryList({"sig-*"}, QDir::Dirs);
    // With an empty list the loop would not run and the test would pass without having checked
    // anything.
    QVERIFY(!sigFolders.isEmpty());
    for (const QString &folder : sigFolders) {
        ConfigParams mc, app;
        QVERIFY(mc.loadParamsXml(treeRoot + folder + "/parameters_mcconf.xml"));
        QVERIFY(app.loadParamsXml(treeRoot + folder + "/parameters_appconf.xml"));
        // The name holds both signatures as decimal numbers, motor first. A change to the archived
        // files, or to how signatures are worked out, breaks this match, and with it a lookup that
        // relies on the numbers in the name.
        QCOMPARE(folder, QStringLiteral("sig-%1-%2").arg(mc.getSignature()).arg(app.getSignature()));

        ConfigParams current;
        QVERIFY(current.loadParamsXml(treeRoot + ConfigPaths::kForkConfigDir + "/parameters_appconf.xml"));
        // The fork's app layout must have another signature, or the archived folder would no
        // longer stand for a layout of its own.
        QVERIFY(current.getSignature() != app.getSignature());
    }
}

void TestConfigTree::layoutsDifferAcrossVersions()
{
    ConfigParams oldApp, newApp, oldMc, newMc;
    QVERIFY(oldApp.loadParamsXml(treeRoot + "4.02/parameters_appconf.xml"));
    QVERIFY(newApp.loadParamsXml(treeRoot + "5.00/parameters_appconf.xml"));
    // The checks run both ways: the old name must be gone where the new one has arrived, so a
    // folder holding a merged layout or a copy of the other one fails.
    QVERIFY(oldApp.hasParam("send_can_status") && !oldApp.hasParam("can_status_msgs_r1"));
    QVERIFY(newApp.hasParam("can_status_msgs_r1") && !newApp.hasParam("send_can_status"));
    QVERIFY(oldApp.getSignature() != newApp.getSignature());

    QVERIFY(oldMc.loadParamsXml(treeRoot + "5.03/parameters_mcconf.xml"));
    QVERIFY(newMc.loadParamsXml(treeRoot + "6.00/parameters_mcconf.xml"));
    QVERIFY(oldMc.hasParam("foc_f_sw") && !oldMc.hasParam("foc_f_zv"));
    QVERIFY(newMc.hasParam("foc_f_zv") && !newMc.hasParam("foc_f_sw"));
    // 5.03 has at least five sensor modes, while 3.55 below has fewer than five. An enum index is
    // therefore only meaningful together with the layout of its version.
    QCOMPARE(oldMc.getParamEnumNames("foc_sensor_mode").size() >= 5, true);

    ConfigParams oldest;
    QVERIFY(oldest.loadParamsXml(treeRoot + "3.55/parameters_mcconf.xml"));
    QVERIFY(oldest.getParamEnumNames("foc_sensor_mode").size() < 5);
}

void TestConfigTree::forkInfoListsItsVersions()
{
    ConfigParams info;
    QVERIFY(info.loadParamsXml(treeRoot + ConfigPaths::kForkConfigDir + "/info.xml"));
    // Order counts here: newest first, which is also the order expected from
    // ConfigPaths::configForkFws.
    QCOMPARE(info.getParamEnumNames("fw_version"), QStringList({"7.01", "7.00"}));
    // With nothing in the serialize order, an info file has the signature of an empty layout, so
    // info files cannot be told apart that way.
    QVERIFY(info.getSerializeOrder().isEmpty());
    QVERIFY(info.getParamGroups().isEmpty());

    ConfigParams versionInfo;
    QVERIFY(versionInfo.loadParamsXml(treeRoot + "6.05/info.xml"));
    // A version folder's info names just its own version, written with the two-digit minor number
    // that the folder name has.
    QCOMPARE(versionInfo.getParamEnumNames("fw_version"), QStringList({"6.05"}));
}

void TestConfigTree::firmwareNotesHaveParamsOnly()
{
    ConfigParams notes;
    // A motor file is loaded first on purpose, to fill the serialize order and the groups with
    // something that the second load could disturb.
    QVERIFY(notes.loadParamsXml(treeRoot + "brindlow/parameters_mcconf.xml"));
    const QStringList order = notes.getSerializeOrder();
    const QStringList groups = notes.getParamGroups();
    // This load goes into the same set. It replaces the parameters and leaves the other two lists
    // alone, so afterwards the serialize order names parameters that the set no longer holds.
    QVERIFY(notes.loadParamsXml(treeRoot + "fw.xml"));
    QCOMPARE(notes.getParamOrder(), QStringList({"fw_3.63", "fw_4.00"}));
    QCOMPARE(notes.getSerializeOrder(), order);
    QCOMPARE(notes.getParamGroups(), groups);
    // The notes are HTML, and the opening paragraph tag has to come out of the XML as plain
    // characters, not as escapes.
    QVERIFY(notes.getDescription("fw_4.00").startsWith("<p>"));
}

void TestConfigTree::nonZeroDivisors()
{
    ConfigParams mc;
    QVERIFY(mc.loadParamsXml(treeRoot + ConfigPaths::kForkConfigDir + "/parameters_mcconf.xml"));
    // These are the defaults from the file. Dividing by a zero default would give infinity or NaN,
    // and a negative one would turn the sign of the result.
    for (const char *name : {"foc_motor_flux_linkage", "si_wheel_diameter", "si_gear_ratio", "si_battery_ah"})
        QVERIFY2(mc.getParamDouble(name) > 0.0, name);
    // Two poles make one pole pair, so a smaller number would leave no whole pair.
    QVERIFY(mc.getParamInt("si_motor_poles") >= 2);
    QVERIFY(mc.getParamInt("si_battery_cells") >= 1);
}

void TestConfigTree::treeMatchesGenerator()
{
    // The comparison needs the source tree and Python, so it runs only where the variable is set;
    // elsewhere the test is reported as skipped, not as passed.
    if (sourceDir().isEmpty())
        QSKIP("BRINDLOW_SOURCE_DIR is not set");
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QProcess gen;
    // The arguments are passed as a list without a shell, so spaces in the paths need no quoting.
    // The generator writes to a temporary folder, which leaves the shipped tree untouched.
    gen.start("/usr/bin/python3", {sourceDir() + "/tools/paramtable/generate.py", "--out", out.path()});
    // A program that cannot be started gives false here too, so without python3 at this path the
    // test fails and does not skip. The limit is two minutes.
    QVERIFY(gen.waitForFinished(120000));
    QVERIFY2(gen.exitCode() == 0, gen.readAllStandardError().constData());

    const QString shipped = sourceDir() + "/res/config";
    QStringList generatedFiles, shippedFiles;
    // Paths are made relative to their own root, so that a name such as 6.05/info.xml is the same
    // string on both sides.
    QDirIterator a(out.path(), QDir::Files, QDirIterator::Subdirectories);
    while (a.hasNext())
        generatedFiles << QDir(out.path()).relativeFilePath(a.next());
    QDirIterator b(shipped, QDir::Files, QDirIterator::Subdirectories);
    while (b.hasNext())
        shippedFiles << QDir(shipped).relativeFilePath(b.next());
    // QDirIterator promises no order, so both lists are sorted before they are compared as a
    // whole.
    generatedFiles.sort();
    shippedFiles.sort();
    // A file that only one side has is reported here, and the loop below can then expect to find
    // each name on both sides.
    QCOMPARE(shippedFiles, generatedFiles);

    for (const QString &rel : std::as_const(generatedFiles)) {
        QFile x(out.path() + "/" + rel), y(shipped + "/" + rel);
        QVERIFY(x.open(QIODevice::ReadOnly) && y.open(QIODevice::ReadOnly));
        // The raw bytes are compared, so whitespace and line endings count as well. A change made
        // by hand in res/config fails here until the generator produces the same text.
        QVERIFY2(x.readAll() == y.readAll(), qPrintable(rel + " differs from the generator's output"));
    }
}

// The macro supplies a main with a QCoreApplication and no GUI. The moc output is included after
// it because the Q_OBJECT class is defined in a cpp file.
QTEST_GUILESS_MAIN(TestConfigTree)
#include "tst_configtree.moc"
