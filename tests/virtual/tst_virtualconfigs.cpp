// Motor, app and custom configurations of the simulated controller: current,
// default and stored reads, unsaved writes that a reboot drops, temporary
// limits, detection results and descriptions carried in LispBM code.
#include "config/configpaths.h"
#include "protocol/commandids.h"
#include "protocol/packet.h"
#include "virtual/virtualconfigs.h"
#include "virtualpeer.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// The path is built from BRINDLOW_SOURCE_DIR, which must be set when the test runs; without it the
// path starts at /tests and the files are not found.
QString fixture(const char *name)
{
    return qEnvironmentVariable("BRINDLOW_SOURCE_DIR") + "/tests/virtual/data/" + QLatin1String(name);
}

// A file that cannot be opened gives empty bytes and no error of its own.
QByteArray fixtureBytes(const char *name)
{
    QFile file(fixture(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Also used to build expected replies, as these too are a command byte followed by a body.
VByteArray request(int commandId, const QByteArray &rest = {})
{
    VByteArray body;
    body.vbAppendUint8(uchar(commandId));
    body.append(rest);
    return body;
}

// The app configuration as the tool would write it, with one value changed.
VByteArray appWith(VirtualConfigs &configs, int controllerId)
{
    ConfigParams copy;
    copy = configs.appconf();
    copy.updateParamInt("controller_id", controllerId);
    VByteArray out;
    copy.serialize(out);
    return out;
}

// Gives the bytes that a configuration takes in requests and replies, without the command byte in
// front.
VByteArray serialized(ConfigParams &params)
{
    VByteArray out;
    params.serialize(out);
    return out;
}

// qCompress() puts a 4-byte big-endian length before the zlib stream, which starts with 78 DA at
// level 9. The first decoy has plain text where that length would be, and the second has a length
// of 0. A search must go past both to reach the real stream.
QByteArray lispWithDescription(const QByteArray &xml)
{
    // A decoy zlib header first, as code may hold one by chance.
    return QByteArray("(define x 1) \x78\xDA junk ") + QByteArray(4, '\0') + "\x78\xDA" + " (more) " +
           qCompress(xml, 9) + " (end)";
}

} // namespace

class TestVirtualConfigs : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mData;

    // Sends a request to the configurations, returns the reply.
    static QByteArray ask(VirtualConfigs &configs, const QByteArray &payload)
    {
        VByteArray body(payload);
        const int id = body.vbPopFrontUint8();
        return configs.handle(id, body);
    }

    // A failed QVERIFY in here leaves only this helper, and the calling test goes on, so the
    // failures that follow may stem from missing fixture files.
    static void load(VirtualConfigs &configs)
    {
        configs.loadMainConfigs(fixture("mcconf.xml"), fixture("appconf.xml"));
        QVERIFY(configs.mcconf().hasParam("l_max_erpm"));
        QVERIFY(configs.appconf().hasParam("controller_id"));
    }

    // Returns -1 if the reply has another command byte and -2 if its body cannot be decoded;
    // neither is an id used in these tests. The decoding object is first made a copy of the app
    // configuration, so that it knows the parameters before the values are read into it.
    static int readControllerId(VirtualConfigs &configs, const QByteArray &readRequest, int replyId)
    {
        VByteArray reply(ask(configs, readRequest));
        if (reply.vbPopFrontUint8() != replyId)
            return -1;
        ConfigParams decoded;
        decoded = configs.appconf();
        return decoded.deSerialize(reply) ? decoded.getParamInt("controller_id") : -2;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(mData.isValid());
        qputenv("XDG_DATA_HOME", mData.path().toUtf8());
    }

    void readsCurrentAndDefault()
    {
        VirtualConfigs configs;
        load(configs);
        // Right after loading nothing has been written, so the current values are also the
        // defaults.
        QCOMPARE(ask(configs, request(COMM_GET_MCCONF)),
                 request(COMM_GET_MCCONF, serialized(configs.mcconf())));
        QCOMPARE(ask(configs, request(COMM_GET_APPCONF_DEFAULT)),
                 request(COMM_GET_APPCONF_DEFAULT, serialized(configs.appconf())));
        QCOMPARE(ask(configs, request(COMM_SET_APPCONF, appWith(configs, 9))), request(COMM_SET_APPCONF));
        QCOMPARE(configs.controllerId(), 9);
        // A stored write changes the current values but not the defaults, which keep the id 0 of
        // the fixture.
        QCOMPARE(readControllerId(configs, request(COMM_GET_APPCONF_DEFAULT), COMM_GET_APPCONF_DEFAULT), 0);
        // A trailing byte 01 asks for the stored values. That reply comes under
        // COMM_GET_APPCONF_STORED, not under the command that was sent.
        QCOMPARE(readControllerId(configs, request(COMM_GET_APPCONF, hex("01")), COMM_GET_APPCONF_STORED), 9);
    }

    void noStoreWriteLastsUntilReboot()
    {
        VirtualConfigs configs;
        load(configs);
        QCOMPARE(ask(configs, request(COMM_SET_APPCONF_NO_STORE, appWith(configs, 5))),
                 request(COMM_SET_APPCONF_NO_STORE));
        QVERIFY(configs.appUnsaved());
        // While a write is unsaved two sets exist: the stored one, still with id 0, and the one in
        // use, with id 5. A trailing 00 reads the one in use, just as no byte does.
        QCOMPARE(readControllerId(configs, request(COMM_GET_APPCONF, hex("01")), COMM_GET_APPCONF_STORED), 0);
        QCOMPARE(readControllerId(configs, request(COMM_GET_APPCONF), COMM_GET_APPCONF), 5);
        QCOMPARE(readControllerId(configs, request(COMM_GET_APPCONF, hex("00")), COMM_GET_APPCONF), 5);

        // A second no-store write keeps the copy of before the first.
        ask(configs, request(COMM_SET_APPCONF_NO_STORE, appWith(configs, 6)));
        QCOMPARE(readControllerId(configs, request(COMM_GET_APPCONF, hex("01")), COMM_GET_APPCONF_STORED), 0);
        // A reboot goes back to the stored set, so both unsaved ids, 5 and 6, are gone.
        configs.reboot();
        QVERIFY(!configs.appUnsaved());
        QCOMPARE(readControllerId(configs, request(COMM_GET_APPCONF), COMM_GET_APPCONF), 0);

        // A stored write after a no-store one keeps its values across a reboot.
        ask(configs, request(COMM_SET_APPCONF_NO_STORE, appWith(configs, 7)));
        ask(configs, request(COMM_SET_APPCONF, appWith(configs, 8)));
        configs.reboot();
        QCOMPARE(configs.controllerId(), 8);
    }

    void writeWithAnotherLayoutIsRefused()
    {
        VirtualConfigs configs;
        load(configs);
        VByteArray wrong = appWith(configs, 3);
        // Changing the first byte makes the body look like one written for another set of
        // parameters.
        wrong[0] = char(wrong[0] ^ 0x55);
        QCOMPARE(ask(configs, request(COMM_SET_APPCONF, wrong)), QByteArray());
        // An app configuration sent as a motor one is turned down in the same way. The refusals
        // have no reply of their own, so the sender only sees that the acknowledgement does not
        // come.
        QCOMPARE(ask(configs, request(COMM_SET_MCCONF, appWith(configs, 3))), QByteArray());
        QCOMPARE(ask(configs, request(COMM_SET_APPCONF, QByteArray())), QByteArray());
        QCOMPARE(configs.controllerId(), 0);
    }

    void temporaryLimits()
    {
        VirtualConfigs configs;
        load(configs);
        VByteArray limits;
        // Eight values in a fixed order. The checks below show the first as l_current_min_scale
        // and the fourth as l_max_erpm.
        for (double v : {0.5, 0.75, -2000.0, 3000.0, 0.01, 0.5, -100.0, 200.0})
            limits.vbAppendDouble32Auto(v);

        // Not stored, no acknowledgement: dropped by a reboot.
        QCOMPARE(ask(configs, request(COMM_SET_MCCONF_TEMP, hex("00000000") + limits)), QByteArray());
        // The limit is in force at once, though it was neither stored nor acknowledged.
        QCOMPARE(configs.mcconf().getParamDouble("l_max_erpm"), 3000.0);
        QVERIFY(configs.mcUnsaved());
        configs.reboot();
        // The fixture's own value is back.
        QCOMPARE(configs.mcconf().getParamDouble("l_max_erpm"), 100000.0);

        // Unstored, then stored: both survive.
        VByteArray first;
        for (double v : {0.5, 0.75, -2000.0, 3000.0, 0.01, 0.5, -100.0, 200.0})
            first.vbAppendDouble32Auto(v);
        VByteArray second;
        // Ten values this time: the last two are the input current limits, which the eight-value
        // form leaves alone.
        for (double v : {0.25, 0.75, -2000.0, 3000.0, 0.01, 0.5, -100.0, 200.0, -10.0, 20.0})
            second.vbAppendDouble32Auto(v);
        // Of the four flag bytes in front, the first asks for storing and the third for an
        // acknowledgement. Here only the third is set, so there is a reply but the limits stay
        // unsaved.
        QCOMPARE(ask(configs, request(COMM_SET_MCCONF_TEMP, hex("00000100") + first)),
                 request(COMM_SET_MCCONF_TEMP));
        QCOMPARE(configs.mcconf().getParamDouble("l_in_current_max"), 99.0); // no input limits sent
        ask(configs, request(COMM_SET_MCCONF_TEMP, hex("01000100") + second));
        // Storing takes in all the values now in use, so nothing unsaved is left for the reboot to
        // drop.
        QVERIFY(!configs.mcUnsaved());
        configs.reboot();
        QCOMPARE(configs.mcconf().getParamDouble("l_current_min_scale"), 0.25);
        QCOMPARE(configs.mcconf().getParamDouble("l_max_erpm"), 3000.0);
        QCOMPARE(configs.mcconf().getParamDouble("l_in_current_min"), -10.0);
        QCOMPARE(configs.mcconf().getParamDouble("l_in_current_max"), 20.0);
    }

    void detectAll()
    {
        VirtualConfigs configs;
        load(configs);
        VByteArray values = hex("00");
        // The values go out as 32-bit integers scaled by 1000, so -30.0 is sent as -30000. After
        // the first come the two input current limits, the open-loop speed and the sensorless
        // speed.
        values.vbAppendDouble32(100.0, 1000.0);
        for (double v : {-30.0, 40.0, 0.0005, 1800.0})
            values.vbAppendDouble32(v, 1000.0);
        // The reply is the command and a signed 16-bit result: ff9c is -100.
        QCOMPARE(ask(configs, request(COMM_DETECT_ALL_FOC, values)), hex("3aff9c"));
        QCOMPARE(configs.mcconf().getParamDouble("l_in_current_min"), -30.0);
        QCOMPARE(configs.mcconf().getParamDouble("l_in_current_max"), 40.0);
        QCOMPARE(configs.mcconf().getParamDouble("foc_openloop_rpm"), 1500.0); // small: the default
        QCOMPARE(configs.mcconf().getParamDouble("foc_sl_erpm"), 1800.0);

        // A request with no values is answered in the same way, and the -30 and 1800 of the first
        // request do not stay in force.
        QCOMPARE(ask(configs, request(COMM_DETECT_ALL_FOC)), hex("3aff9c"));
        QCOMPARE(configs.mcconf().getParamDouble("l_in_current_min"), -60.0);
        QCOMPARE(configs.mcconf().getParamDouble("foc_sl_erpm"), 2500.0);
    }

    void findsTheEmbeddedDescription()
    {
        const QByteArray xml = fixtureBytes("customconf.xml");
        QVERIFY(!xml.isEmpty());
        const QByteArray found = VirtualConfigs::findConfigXml(lispWithDescription(xml));
        // The bytes found still begin with the 4-byte length, so qUncompress() can take them as
        // they are.
        QCOMPARE(qUncompress(found), xml);
        QVERIFY(VirtualConfigs::findConfigXml("(no description here)").isEmpty());

        // A stream whose declared length is out of bounds is not examined.
        QByteArray compressed = qCompress(xml, 9);
        // Overwrites only the declared length; the zlib stream behind it is still intact.
        qToBigEndian<quint32>(99, compressed.data());
        QVERIFY(VirtualConfigs::findConfigXml("    " + compressed).isEmpty());
        // Not a parameter description.
        QVERIFY(VirtualConfigs::findConfigXml("    " + qCompress(QByteArray(500, 'x'), 9)).isEmpty());
        QVERIFY(VirtualConfigs::findConfigXml("    " + compressed.left(compressed.size() - 4)).isEmpty());
    }

    void inflatingStopsAtTheDeclaredLength()
    {
        // 14 characters repeated 100 times make 1400 bytes.
        const QByteArray text = QByteArray("<ConfigParams>").repeated(100);
        const QByteArray compressed = qCompress(text, 9);
        QCOMPARE(VirtualConfigs::uncompressExactly(compressed, text.size()), text);
        // The result must have exactly the length asked for: a stream that ends one byte early is
        // refused, and so is the cut one below.
        QVERIFY(VirtualConfigs::uncompressExactly(compressed, text.size() + 1).isEmpty());
        QVERIFY(
            VirtualConfigs::uncompressExactly(compressed.left(compressed.size() - 6), text.size()).isEmpty());

        // A small stream that inflates far past its declared length is given up
        // after length + 1 bytes instead of being inflated whole.
        QByteArray bomb = qCompress(QByteArray(16 * 1024 * 1024, '<'), 9);
        QVERIFY(bomb.size() < 128 * 1024);
        // The false length is the largest one allowed, so the length check lets the stream through
        // and only the inflating itself can tell that there is more.
        qToBigEndian<quint32>(quint32(VirtualConfigs::maxDescriptionLength), bomb.data());
        QVERIFY(VirtualConfigs::uncompressExactly(bomb, VirtualConfigs::maxDescriptionLength).isEmpty());
        QVERIFY(VirtualConfigs::findConfigXml("    " + bomb).isEmpty());
    }

    void customConfigurationFromCode()
    {
        VirtualPeer peer;
        const QByteArray xml = fixtureBytes("customconf.xml");
        QCOMPARE(peer.request(hex("5c00000000fa00000000")), QByteArray()); // no description yet

        const QByteArray code = VirtualPeer::container(lispWithDescription(xml));
        QVERIFY(peer.upload(COMM_LISP_WRITE_CODE, code));
        // The code is stored but has not been started, so its description is not known yet.
        QCOMPARE(peer.request(hex("5d00")), QByteArray()); // writing does not rescan
        // Starting the code is what searches it for a description.
        QCOMPARE(peer.request(hex("8501")), hex("8501"));
        // Byte 21 of the version reply is the number of custom configurations.
        auto announced = [&] { return int(peer.request(hex("00")).at(21)); };
        QCOMPARE(announced(), 1);

        const QByteArray description = qCompress(xml, 9);
        // A description read holds the command, the configuration's index, a length and an offset.
        // 1f6 is 502, the most allowed, and the next request with 1f7, or 503, gets nothing. The
        // reply has 10 bytes before the data: command, index, total and offset.
        QCOMPARE(peer.request(hex("5c00000001f600000000")).mid(10), description.left(502));
        QCOMPARE(peer.request(hex("5c00000001f700000000")), QByteArray());
        QCOMPARE(peer.request(hex("5c00000000107ffffff8")), QByteArray()); // wraps in 32 bits
        // Index 1 is asked for, but the code carries a single configuration, with index 0.
        QCOMPARE(peer.request(hex("5c010000001000000000")), QByteArray());
        VByteArray header = hex("5c00");
        header.vbAppendInt32(int(description.size()));
        header.vbAppendInt32(0);
        QCOMPARE(peer.request(hex("5c000000001000000000")).left(10), QByteArray(header));

        ConfigParams custom;
        // The expected values come from the same compressed description, so they start at the
        // defaults that the controller should hold.
        QVERIFY(custom.loadCompressedParamsXml(description));
        QCOMPARE(peer.request(hex("5d00")), request(COMM_CUSTOM_CONFIG_GET, hex("00") + serialized(custom)));
        // The extra 01 asks for the stored values, and the reply to that has its own command byte,
        // ab.
        QCOMPARE(peer.request(hex("5d0001")).left(2), hex("ab00"));
        custom.updateParamDouble("speed_limit", 30.0);
        // The body must start with the index again. The acknowledgement is the bare command, so
        // the read after it is what proves that the new speed limit was taken over.
        QCOMPARE(peer.request(request(COMM_CUSTOM_CONFIG_SET, hex("00") + serialized(custom))), hex("5f"));
        QCOMPARE(peer.request(hex("5d00")), request(COMM_CUSTOM_CONFIG_GET, hex("00") + serialized(custom)));
        QVERIFY(peer.request(hex("5e00")) != peer.request(hex("5d00")));
        QCOMPARE(peer.request(hex("5d01")), QByteArray());

        // Stopped, the code still carries its configuration, but none is announced.
        QCOMPARE(peer.request(hex("8500")), hex("8501"));
        QCOMPARE(announced(), 0);
        QVERIFY(!peer.request(hex("5d00")).isEmpty());

        // Erased: nothing more to answer.
        peer.request(hex("8400000000"));
        QCOMPARE(peer.request(hex("5d00")), QByteArray());

        // Kept across a restart and running again at once.
        peer.request(hex("8400000000"));
        QVERIFY(peer.upload(COMM_LISP_WRITE_CODE, code));
        // No start request follows this upload: the restart itself runs the stored code and
        // searches it, so the configuration is announced again.
        peer.reset();
        QCOMPARE(announced(), 1);
        QVERIFY(!peer.request(hex("5d00")).isEmpty());
    }

    void shippedConfigurationsEndToEnd()
    {
        // Uses the configuration files for firmware 7.1 in place of the small fixtures, as a
        // controller made by VirtualPeer does.
        const QString folder = ConfigPaths::configDirForFirmware(7, 1);
        QVERIFY(!folder.isEmpty());
        ConfigParams app;
        QVERIFY(app.loadParamsXml(ConfigPaths::configPath(folder + "/parameters_appconf.xml")));
        ConfigParams mc;
        QVERIFY(mc.loadParamsXml(ConfigPaths::configPath(folder + "/parameters_mcconf.xml")));

        VirtualPeer peer;
        const QByteArray version = peer.request(hex("00"));
        // The command byte 00, then major version 7 and minor version 1, matching the folder
        // chosen above.
        QCOMPARE(version.left(3), hex("000701"));
        // A new controller has nothing stored, so current and default reads both give the values
        // from the shipped file.
        QCOMPARE(peer.request(hex("0e")), request(COMM_GET_MCCONF, serialized(mc)));
        QCOMPARE(peer.request(hex("0f")), request(COMM_GET_MCCONF_DEFAULT, serialized(mc)));
        QCOMPARE(peer.request(hex("11")), request(COMM_GET_APPCONF, serialized(app)));

        // Leaves off the command byte and decodes the rest into a copy of the shipped app
        // configuration. A body that does not fit gives -1.
        auto controllerIdOf = [&](const QByteArray &reply) {
            VByteArray body(reply.mid(1));
            ConfigParams decoded;
            decoded = app;
            return decoded.deSerialize(body) ? decoded.getParamInt("controller_id") : -1;
        };
        // Starts from the shipped values each time, not from those the controller holds, so only
        // the id differs between two writes.
        auto withId = [&](int id) {
            ConfigParams changed;
            changed = app;
            changed.updateParamInt("controller_id", id);
            return serialized(changed);
        };

        // A stored write shows in the values replies at once.
        QCOMPARE(peer.request(request(COMM_SET_APPCONF, withId(17))), hex("10"));
        // Byte 58 of the values reply is the controller id.
        QCOMPARE(uchar(peer.request(hex("04")).at(58)), uchar(17));
        // The selective read carries a 32-bit mask. 00020000 has only bit 17 set, which picks the
        // controller id, so after the repeated mask there is a single byte, 0x11 or 17.
        QCOMPARE(peer.request(hex("3300020000")), hex("330002000011"));

        // Unsaved: the stored read keeps the old value, a reboot brings it back.
        QCOMPARE(peer.request(request(COMM_SET_APPCONF_NO_STORE, withId(42))), hex("95"));
        const QByteArray stored = peer.request(hex("1101"));
        QCOMPARE(stored.at(0), char(COMM_GET_APPCONF_STORED));
        QCOMPARE(controllerIdOf(stored), 17);
        QCOMPARE(controllerIdOf(peer.request(hex("11"))), 42);
        // The reboot request has no reply; the read after it shows that 42 was dropped and the
        // stored 17 is back.
        QCOMPARE(peer.request(hex("1d")), QByteArray());
        QCOMPARE(controllerIdOf(peer.request(hex("11"))), 17);

        // A motor read while unsaved answers with the stored id too.
        QCOMPARE(peer.request(hex("0e01")), request(COMM_GET_MCCONF_STORED, serialized(mc)));

        // The controller answers the same object after a disconnect.
        peer.ruxo->resetState();
        // Resetting the connection state is not a reboot or a return to defaults: the stored id
        // stays.
        QCOMPARE(controllerIdOf(peer.request(hex("11"))), 17);
    }
};

QTEST_GUILESS_MAIN(TestVirtualConfigs)
#include "tst_virtualconfigs.moc"
