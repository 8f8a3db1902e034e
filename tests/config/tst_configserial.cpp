/*
 * Pins down the binary form of ConfigParams: the layout signature, the bytes of the transmit
 * formats, and what deSerialize does with wrong, short or filtered input. A payload is a four-byte
 * signature followed by the values in serialize order with no names between them, so writer and
 * reader must hold the same layout. The tests build layouts with LayoutBuilder, pass a buffer from
 * serialize to deSerialize, and then look at the values, the bytes left over and the signals sent.
 */
#include "config/configparams.h"
#include "config/configutility.h"
#include "layoutbuilder.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

namespace {

// Order matters: the names are joined in this order into the signature text, and an index into the
// list is the value that is sent.
const QStringList pwmModes = {"Nonsynchronous HISW", "Synchronous", "Bipolar"};

quint32 crcOf(const QByteArray &bytes)
{
    return ConfigUtility::crc32c(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                 unsigned(bytes.size()));
}

// The value travels as a 16-bit count of hundredths: 12.34 is sent as 1234, and anything finer
// than 0.01 is lost.
ConfigParam scaledDouble(double value)
{
    ConfigParam p;
    p.type = CFG_T_DOUBLE;
    p.vTx = CFG_TX_DOUBLE16;
    p.vTxDoubleScale = 100;
    p.valDouble = value;
    return p;
}

} // namespace

class TestConfigSerial : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void crc32c_data();
    void crc32c();
    void almostEqual_data();
    void almostEqual();

    void emptyLayoutIsZeroSignature();
    void pwmModeSignature();
    void signatureFollowsLayoutOnly();
    void signatureFollowsLayoutChangesAfterUse();

    void fieldEncodings_data();
    void fieldEncodings();
    void roundTripEveryKind();
    void wrongSignatureTakesFourBytes();
    void updateOnlyConsumesWholePayload();
    void missingNameStaysInSignature();
    void shortPayloadZeroesTail();
    void unusableTxWritesNothing();
};

void TestConfigSerial::crc32c_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("crc");
    QTest::newRow("empty") << QByteArray() << quint32(0);
    QTest::newRow("check value") << QByteArray("123456789") << quint32(0xE3069283);
    // Zero bytes affect the CRC only if it starts from a non-zero register; a start at zero would
    // give the same result for any number of them.
    QTest::newRow("32 zero bytes") << QByteArray(32, '\0') << quint32(0x8A9136AA);
}

void TestConfigSerial::crc32c()
{
    QFETCH(QByteArray, data);
    QFETCH(quint32, crc);
    QCOMPARE(crcOf(data), crc);
}

void TestConfigSerial::almostEqual_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("eps");
    QTest::addColumn<bool>("equal");
    // The tolerance grows with the values: 100 times 1e-6 is 0.0001, and the difference here is
    // 0.00005.
    QTest::newRow("relative") << 100.0 << 100.00005 << 1e-6 << true;
    // Near zero the tolerance stops shrinking at 1e-6 times one, so 1e-7 passes and the 2e-6 of
    // the next row does not.
    QTest::newRow("floor of one") << 0.0 << 1e-7 << 1e-6 << true;
    QTest::newRow("beyond floor") << 0.0 << 2e-6 << 1e-6 << false;
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 1.0 << 1e-6 << false;
}

void TestConfigSerial::almostEqual()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, eps);
    QFETCH(bool, equal);
    QCOMPARE(ConfigUtility::almostEqual(a, b, eps), equal);
}

void TestConfigSerial::emptyLayoutIsZeroSignature()
{
    ConfigParams set;
    VByteArray vb;
    set.serialize(vb);
    QCOMPARE(vb, QByteArray(4, '\0'));
}

void TestConfigSerial::pwmModeSignature()
{
    ConfigParams set;
    QVERIFY(LayoutBuilder().add("pwm_mode", CFG_T_ENUM, 0, pwmModes).build(set));
    QCOMPARE(set.getSignature(), quint32(0x520AFD1B));
    // The signature text is the name, the type number 4, the transmit number 0 and then the enum
    // names without separators: 8 + 2 + 19 + 11 + 7 = 47 bytes.
    const QByteArray text = "pwm_mode40" + pwmModes.join("").toUtf8();
    QCOMPARE(text.size(), 47);
    QCOMPARE(crcOf(text), quint32(0x520AFD1B));

    VByteArray vb;
    set.serialize(vb);
    // The signature is sent high byte first, and the single byte after it is enum index 0.
    QCOMPARE(vb.toHex(), QByteArray("520afd1b00"));
}

void TestConfigSerial::signatureFollowsLayoutOnly()
{
    ConfigParams base, swapped, otherTx, otherValue;
    QVERIFY(LayoutBuilder().add("pwm_mode", CFG_T_ENUM, 0, pwmModes).build(base));
    QVERIFY(LayoutBuilder()
                .add("pwm_mode", CFG_T_ENUM, 0, {pwmModes[1], pwmModes[0], pwmModes[2]})
                .build(swapped));
    QVERIFY(LayoutBuilder().add("pwm_mode", CFG_T_ENUM, 0, pwmModes).build(otherTx));
    otherTx.getParam("pwm_mode")->vTx = CFG_TX_UINT8; // the description file carries no vTx for enums
    QVERIFY(LayoutBuilder().add("pwm_mode", CFG_T_ENUM, 0, pwmModes).build(otherValue));
    otherValue.updateParamEnum("pwm_mode", 2);
    otherValue.setLongName("pwm_mode", "Changed");

    QVERIFY(swapped.getSignature() != base.getSignature());
    QVERIFY(otherTx.getSignature() != base.getSignature());
    QCOMPARE(otherValue.getSignature(), base.getSignature());
}

// The signature is kept once worked out: every kind of layout change made
// after that still shows in it.
void TestConfigSerial::signatureFollowsLayoutChangesAfterUse()
{
    ConfigParams base, swapped;
    QVERIFY(LayoutBuilder().add("pwm_mode", CFG_T_ENUM, 0, pwmModes).build(base));
    QVERIFY(LayoutBuilder()
                .add("pwm_mode", CFG_T_ENUM, 0, {pwmModes[1], pwmModes[0], pwmModes[2]})
                .build(swapped));
    // Both numbers are taken now because takeDescription below leaves base holding the other
    // layout.
    const quint32 baseSignature = base.getSignature();
    const quint32 swappedSignature = swapped.getSignature();

    ConfigParams set;
    QVERIFY(LayoutBuilder().add("pwm_mode", CFG_T_ENUM, 0, pwmModes).build(set));
    QCOMPARE(set.getSignature(), baseSignature);
    // getParam hands out a pointer into the set, so this write changes the layout without passing
    // through a setter. The kept signature must not be reused even then.
    set.getParam("pwm_mode")->vTx = CFG_TX_UINT8;
    QVERIFY(set.getSignature() != baseSignature);
    set = base;
    QCOMPARE(set.getSignature(), baseSignature);
    QVERIFY(
        LayoutBuilder().add("pwm_mode", CFG_T_ENUM, 0, {pwmModes[1], pwmModes[0], pwmModes[2]}).build(set));
    QCOMPARE(set.getSignature(), swappedSignature);
    set.takeDescription(base);
    QCOMPARE(set.getSignature(), baseSignature);
    QCOMPARE(base.getSignature(), swappedSignature);
    // Deleting drops the type and enum names from the signature text while the name stays in the
    // serialize order; only clearAll empties that order too and brings the signature to 0.
    set.deleteParam("pwm_mode");
    QVERIFY(set.getSignature() != baseSignature);
    set.clearAll();
    QCOMPARE(set.getSignature(), quint32(0));
}

void TestConfigSerial::fieldEncodings_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("vTx");
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<double>("readBack");

    // -3.75 times 100 is -375, which is fe89 as a 16-bit two's complement number.
    QTest::newRow("double16 negative") << int(CFG_T_DOUBLE) << 7 << -3.75 << QByteArray("fe89") << -3.75;
    QTest::newRow("double16 below step") << int(CFG_T_DOUBLE) << 7 << 0.004 << QByteArray("0000") << 0.0;
    QTest::newRow("double32") << int(CFG_T_DOUBLE) << 8 << 1.5 << QByteArray("00000096") << 1.5;
    // 300 is 0x12c; one byte keeps 2c, which is 44. A value out of range is cut to its low byte,
    // not clamped.
    QTest::newRow("uint8 low byte") << int(CFG_T_INT) << 1 << 300.0 << QByteArray("2c") << 44.0;
    QTest::newRow("int8") << int(CFG_T_INT) << 2 << -2.0 << QByteArray("fe") << -2.0;
    QTest::newRow("uint16") << int(CFG_T_INT) << 3 << 65535.0 << QByteArray("ffff") << 65535.0;
    QTest::newRow("int16") << int(CFG_T_INT) << 4 << -300.0 << QByteArray("fed4") << -300.0;
    QTest::newRow("uint32 keeps bits") << int(CFG_T_INT) << 5 << -1.0 << QByteArray("ffffffff") << -1.0;
    QTest::newRow("int32") << int(CFG_T_INT) << 6 << 100000.0 << QByteArray("000186a0") << 100000.0;
    // The same byte 85 reads back as 133 - 256 = -123 for an enum but as 133 for a bitfield, where
    // the top bit is a flag and not a sign.
    QTest::newRow("enum signed byte") << int(CFG_T_ENUM) << 0 << double(0x85) << QByteArray("85") << -123.0;
    QTest::newRow("bitfield unsigned")
        << int(CFG_T_BITFIELD) << 0 << double(0x85) << QByteArray("85") << 133.0;
    QTest::newRow("bool 0xff") << int(CFG_T_BOOL) << 0 << 255.0 << QByteArray("ff") << -1.0;
}

void TestConfigSerial::fieldEncodings()
{
    QFETCH(int, type);
    QFETCH(int, vTx);
    QFETCH(double, value);
    QFETCH(QByteArray, wire);
    QFETCH(double, readBack);

    ConfigParam p;
    p.type = type;
    p.vTx = vTx;
    p.vTxDoubleScale = type == CFG_T_DOUBLE && vTx != 9 ? 100 : 1;
    p.valDouble = value;
    p.valInt = int(value);

    ConfigParams writer, reader;
    QVERIFY(LayoutBuilder().add("v", p).build(writer));
    p.valDouble = 9.0; // different starting values so a read must change them
    p.valInt = 9;
    QVERIFY(LayoutBuilder().add("v", p).build(reader));

    VByteArray vb;
    writer.serialize(vb);
    QCOMPARE(vb.mid(4).toHex(), wire);

    QVERIFY(reader.deSerialize(vb));
    // An empty buffer shows that reading took exactly as many bytes as writing produced.
    QVERIFY(vb.isEmpty());
    const double got =
        type == CFG_T_DOUBLE ? reader.getParamCopy("v").valDouble : double(reader.getParamCopy("v").valInt);
    QCOMPARE(got, readBack);
}

void TestConfigSerial::roundTripEveryKind()
{
    ConfigParam d = scaledDouble(12.34);
    ConfigParam autoD;
    autoD.type = CFG_T_DOUBLE;
    autoD.vTx = CFG_TX_DOUBLE32_AUTO;
    autoD.valDouble = 0.000123;
    ConfigParam s;
    s.type = CFG_T_QSTRING;
    // A letter outside ASCII takes more than one byte in UTF-8, so mixing up character and byte
    // counts would shift the fields that follow.
    s.valString = QStringLiteral("Brücke");
    ConfigParam b;
    b.type = CFG_T_BOOL;
    b.valInt = 1;

    ConfigParams a, c;
    LayoutBuilder layout;
    layout.add("d", d).add("auto", autoD).add("s", s).add("b", b).add("i", CFG_T_INT, CFG_TX_INT16);
    QVERIFY(layout.build(a));
    a.updateParamInt("i", -1234);
    LayoutBuilder emptyLayout;
    emptyLayout.add("d", CFG_T_DOUBLE, 7).add("auto", CFG_T_DOUBLE, 9).add("s", CFG_T_QSTRING);
    emptyLayout.add("b", CFG_T_BOOL).add("i", CFG_T_INT, CFG_TX_INT16);
    QVERIFY(emptyLayout.build(c));
    // The reader needs the same scale as the writer: the wire carries 1234, and only division by
    // 100 gives 12.34 again.
    c.getParam("d")->vTxDoubleScale = 100;
    QCOMPARE(c.getSignature(), a.getSignature());

    VByteArray vb;
    a.serialize(vb);
    vb.append("trailing");
    QSignalSpy doubles(&c, &ConfigParams::paramChangedDouble);
    QVERIFY(c.deSerialize(vb));
    QCOMPARE(vb, QByteArray("trailing"));
    QCOMPARE(doubles.count(), 2);
    QCOMPARE(c.getParamDouble("d"), 12.34);
    QVERIFY(qAbs(c.getParamDouble("auto") - 0.000123) < 1e-9);
    QCOMPARE(c.getParamQString("s"), QStringLiteral("Brücke"));
    QVERIFY(c.getParamBool("b"));
    QCOMPARE(c.getParamInt("i"), -1234);
    QVERIFY(c.checkDifference(&a).isEmpty());
}

void TestConfigSerial::wrongSignatureTakesFourBytes()
{
    ConfigParams set;
    QVERIFY(LayoutBuilder().add("x", CFG_T_INT, CFG_TX_UINT8).build(set));
    // 01020304 is taken as the signature and does not match; 05 would have been the value of x and
    // stays in the buffer.
    VByteArray vb(QByteArray::fromHex("0102030405"));
    QSignalSpy spy(&set, &ConfigParams::paramChangedInt);
    QTest::ignoreMessage(QtWarningMsg, "Invalid signature");
    QVERIFY(!set.deSerialize(vb));
    QCOMPARE(vb.toHex(), QByteArray("05"));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(set.getParamInt("x"), 0);
}

void TestConfigSerial::updateOnlyConsumesWholePayload()
{
    ConfigParams source, target;
    LayoutBuilder layout;
    layout.add("a", CFG_T_INT, CFG_TX_UINT8)
        .add("b", CFG_T_INT, CFG_TX_UINT8)
        .add("c", CFG_T_INT, CFG_TX_UINT8);
    QVERIFY(layout.build(source));
    QVERIFY(layout.build(target));
    source.updateParamInt("a", 1);
    source.updateParamInt("b", 2);
    source.updateParamInt("c", 3);
    VByteArray vb;
    source.serialize(vb);

    // Only b may be written, yet a and c must still be read and dropped, or b would get the byte
    // that belongs to a.
    target.setUpdateOnly("b");
    QSignalSpy spy(&target, &ConfigParams::paramChangedInt);
    QVERIFY(target.deSerialize(vb));
    QVERIFY(vb.isEmpty());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("b"));
    QCOMPARE(target.getParamInt("a"), 0);
    QCOMPARE(target.getParamInt("b"), 2);

    target.setUpdateOnly("");
    target.setUpdatesEnabled(false);
    source.serialize(vb);
    QVERIFY(target.deSerialize(vb));
    QCOMPARE(target.getParamInt("a"), 0);
}

void TestConfigSerial::missingNameStaysInSignature()
{
    ConfigParams set;
    LayoutBuilder layout;
    layout.add("x", CFG_T_INT, CFG_TX_UINT8).add("gone", CFG_T_INT, CFG_TX_UINT16);
    QVERIFY(layout.build(set));
    set.updateParamInt("x", 7);
    // Deleting removes the entry but not its place in the serialize order. The signature text is
    // then x with its type 2 and transmit number 1, followed by the bare name gone.
    set.deleteParam("gone");
    QCOMPARE(set.getSerializeOrder(), QStringList({"x", "gone"}));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"gone\" not found"));
    const QByteArray text = "x21gone";
    QCOMPARE(set.getSignature(), crcOf(text));

    // The signature is kept from above: only the value is missed here.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"gone\" not found"));
    VByteArray vb;
    set.serialize(vb);
    QCOMPARE(vb.mid(4).toHex(), QByteArray("07"));
}

void TestConfigSerial::shortPayloadZeroesTail()
{
    ConfigParams set;
    QVERIFY(LayoutBuilder().add("a", CFG_T_INT, CFG_TX_UINT8).add("b", CFG_T_INT, CFG_TX_UINT16).build(set));
    // 500 is set first so that the 0 found below must come from the short payload and not from a
    // default.
    set.updateParamInt("b", 500);
    VByteArray vb;
    vb.vbAppendUint32(set.getSignature());
    vb.vbAppendUint8(9);
    vb.vbAppendUint8(1); // one byte of a two-byte field
    QVERIFY(set.deSerialize(vb));
    QCOMPARE(set.getParamInt("a"), 9);
    QCOMPARE(set.getParamInt("b"), 0);
    // One byte is too few for the field, so it stays in the buffer and b becomes 0. A true result
    // from deSerialize says that the signature matched, not that the values were complete.
    QCOMPARE(vb.size(), 1);
}

void TestConfigSerial::unusableTxWritesNothing()
{
    ConfigParams set;
    // An 8-bit integer format does not suit a double, and an undefined type has no format, so
    // neither parameter gets any bytes and only the signature is written.
    QVERIFY(LayoutBuilder().add("d", CFG_T_DOUBLE, CFG_TX_UINT8).add("n", CFG_T_UNDEFINED).build(set));
    set.updateParamDouble("d", 5.0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"d\" : wrong tx type set."));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"n\" : type not defined."));
    VByteArray vb;
    set.serialize(vb);
    QCOMPARE(vb.size(), 4);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"d\" : wrong tx type set."));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"n\" : type not defined."));
    // This byte would be used up by a field that read something; it is still there afterwards,
    // while d falls from 5.0 to 0.0.
    vb.append(char(1));
    QVERIFY(set.deSerialize(vb));
    QCOMPARE(set.getParamDouble("d"), 0.0);
    QCOMPARE(vb.size(), 1);
}

QTEST_GUILESS_MAIN(TestConfigSerial)
#include "tst_configserial.moc"
