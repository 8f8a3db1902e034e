/*
 * Tests how ConfigParams writes parameter values to XML and takes them back from a file, from text
 * in memory and from a base64 string of LZO-compressed XML. Most tests start from one shared
 * six-parameter layout, feed it good or damaged input, and then compare values, status text and
 * emitted signals. A refused load has to leave the values as they were and emit no updated signal,
 * so many tests change a value first to make a wrongly applied load visible. Two tests pipe data
 * through Python so that another LZO implementation checks the compressed format, and they skip
 * when its module cannot be imported.
 */
#include "config/configparams.h"
#include "config/lzocodec.h"
#include "layoutbuilder.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Both process helpers start this fixed path without searching PATH. If nothing is there, the
// process never starts, pythonHasLzo() returns false and the LZO cross-checks are skipped instead
// of failing.
const QString pythonPath = QStringLiteral("/usr/bin/python3");

// Finds out by really importing the module in a child process. A missing interpreter, a failed
// import, a crash and a run longer than 30 seconds all count as "no".
bool pythonHasLzo()
{
    QProcess p;
    p.start(pythonPath, {"-c", "import lzo"});
    // The order matters: an exit code means something only after the process has finished and has
    // ended normally.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs a Python snippet with `input` on its standard input; its standard output.
QByteArray python(const QString &code, const QByteArray &input, bool *ok)
{
    QProcess p;
    p.start(pythonPath, {"-c", code});
    p.write(input);
    // The snippets read standard input to its end. Without closing the channel they would wait for
    // more data until the 30 second limit makes the call fail.
    p.closeWriteChannel();
    *ok = p.waitForFinished(30000) && p.exitCode() == 0;
    // A failure logs the Python traceback, but whatever was printed so far is still returned, so a
    // caller has to check `ok` before it uses the result.
    if (!*ok)
        qWarning() << p.readAllStandardError();
    return p.readAllStandardOutput();
}

// Fills the set with one parameter each of the kinds double, string, bool, enum, bitfield and int.
// QVERIFY returns only from this helper, so after a failure here the calling test is marked failed
// but still runs on.
void buildMotorLayout(ConfigParams &set)
{
    ConfigParam d;
    d.type = CFG_T_DOUBLE;
    d.vTx = CFG_TX_DOUBLE32_AUTO;
    d.valDouble = 0.123456789;
    ConfigParam s;
    s.type = CFG_T_QSTRING;
    // The characters <, & and > must be escaped in XML, so this name shows whether the writer
    // escapes and the reader restores them.
    s.valString = "name <&>";
    ConfigParam b;
    b.type = CFG_T_BOOL;
    b.valInt = 1;
    ConfigParam e;
    e.type = CFG_T_ENUM;
    e.valInt = 2;
    e.enumNames = {"a", "b", "c"};
    QVERIFY(LayoutBuilder()
                .add("foc_motor_r", d)
                .add("name", s)
                .add("flag", b)
                .add("mode", e)
                .add("bits", CFG_T_BITFIELD)
                .add("count", CFG_T_INT, CFG_TX_UINT16)
                .build(set));
    // These two were added by type alone and get their values now that the layout exists. The 1234
    // in "count" is what later tests look for to prove that a refused load changed nothing.
    set.updateParamInt("bits", 5);
    set.updateParamInt("count", 1234);
    set.updateParamDouble("foc_motor_r", 0.123456789); // the description kept six digits only
}

// The auto formatting is part of the result: independentLzoDecodesOurs() compares this text byte
// for byte with what saveCompressed() packed, so the two must indent alike.
QByteArray valueXml(const ConfigParams &set, const QString &root)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    set.getXML(writer, root);
    return xml;
}

// Applies value XML straight from a string, with no file involved, and returns what setXML()
// reports. The root tag must match `root` or the document is refused.
bool readValues(ConfigParams &set, const QString &xml, const QString &root = "MCConfiguration")
{
    QXmlStreamReader reader(xml);
    return set.setXML(reader, root);
}

} // namespace

// Configuration value files and compressed value strings.
class TestConfigValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots as tests in the order they are declared. A slot whose name
    // ends in _data is not a test itself but supplies the rows for the slot of the same name.
    void saveLoadRoundTrip();
    void wrongRootChangesNothing();
    void fileUrlNames();
    void valuesByKind();
    void renames_data();
    void renames();
    void unknownNamesAreSkipped();
    void damagedFileIsRefusedWhole();
    void testXmlProbesRoot();
    void compressedRoundTrip();
    void textWithCarriageReturnsRoundTrips();
    void compressedRejects_data();
    void compressedRejects();
    void compressedSizeCap();
    void independentLzoDecodesOurs();
    void independentLzoEncodesForUs();
};

// Loads the file back into the set that wrote it, so any change signal points to a value that its
// text form did not preserve.
void TestConfigValues::saveLoadRoundTrip()
{
    ConfigParams source;
    buildMotorLayout(source);
    QTemporaryDir dir;
    const QString file = dir.filePath("motor.xml");
    QSignalSpy saving(&source, &ConfigParams::savingXml);
    QVERIFY(source.saveXml(file, "MCConfiguration"));
    QCOMPARE(saving.count(), 1);

    // These spies are created after the save, so they count only what the load emits.
    QSignalSpy doubles(&source, &ConfigParams::paramChangedDouble);
    QSignalSpy ints(&source, &ConfigParams::paramChangedInt);
    QSignalSpy updated(&source, &ConfigParams::updated);
    QVERIFY(source.loadXml(file, "MCConfiguration"));
    QCOMPARE(updated.count(), 1);
    // Only the double with more than six significant digits comes back changed.
    QCOMPARE(doubles.count(), 1);
    QCOMPARE(ints.count(), 0);
    // Six significant digits turn 0.123456789 into 0.123457, which is the one change the load
    // reports.
    QCOMPARE(source.getParamDouble("foc_motor_r"), 0.123457);
    QCOMPARE(source.getParamQString("name"), QStringLiteral("name <&>"));
    // A value document without a ConfigVersion element sets the version to -1, as valuesByKind()
    // shows, so a 4 here proves that saveXml() wrote the element.
    QCOMPARE(source.getConfigVersion(), 4);
    QCOMPARE(source.xmlStatus(), QStringLiteral("OK"));
}

void TestConfigValues::wrongRootChangesNothing()
{
    ConfigParams set;
    buildMotorLayout(set);
    QTemporaryDir dir;
    const QString file = dir.filePath("motor.xml");
    QVERIFY(set.saveXml(file, "MCConfiguration"));
    // The file holds 1234. Had the load applied anything despite the wrong root, "count" would go
    // back to that value.
    set.updateParamInt("count", 1);
    QSignalSpy updated(&set, &ConfigParams::updated);
    // The text must match exactly, and the test also fails if this warning never arrives.
    QTest::ignoreMessage(QtWarningMsg, "tag <b>APPConfiguration</b> not found");
    QVERIFY(!set.loadXml(file, "APPConfiguration"));
    QCOMPARE(set.xmlStatus(), QStringLiteral("tag <b>APPConfiguration</b> not found"));
    QCOMPARE(set.getParamInt("count"), 1);
    QCOMPARE(updated.count(), 0);
}

// Saving to a file URL must create the file at the local path it names, which the exists() check
// confirms through the plain path. Loading accepts the same URL.
void TestConfigValues::fileUrlNames()
{
    ConfigParams set;
    buildMotorLayout(set);
    QTemporaryDir dir;
    const QString local = dir.filePath("url.xml");
    QVERIFY(set.saveXml(QUrl::fromLocalFile(local).toString(), "APPConfiguration"));
    QVERIFY(QFile::exists(local));
    QVERIFY(set.loadXml(QUrl::fromLocalFile(local).toString(), "APPConfiguration"));
}

// Shows what each kind does with text that does not fit it. The load still succeeds: a bool keeps
// the integer, while an enum, int or double that cannot be parsed becomes 0, so "12.5" gives 0 for
// an int and not 12.
void TestConfigValues::valuesByKind()
{
    ConfigParams set;
    buildMotorLayout(set);
    set.setUpdateOnly("somethingElse"); // value files ignore the update gating
    QSignalSpy bools(&set, &ConfigParams::paramChangedBool);
    QSignalSpy enums(&set, &ConfigParams::paramChangedEnum);
    QVERIFY(readValues(set, "<MCConfiguration><flag>2</flag><mode>x</mode><count>12.5</count>"
                            "<foc_motor_r>abc</foc_motor_r></MCConfiguration>"));
    QCOMPARE(set.getConfigVersion(), -1); // no ConfigVersion element
    QCOMPARE(bools.count(), 1);
    // The flag goes from 1 to 2. That counts as a change, and the signal carries it as true
    // although the stored integer stays 2.
    QCOMPARE(bools.at(0).at(2).toBool(), true);
    QCOMPARE(set.getParamCopy("flag").valInt, 2);
    QCOMPARE(enums.count(), 1);
    QCOMPARE(set.getParamEnum("mode"), 0);
    QCOMPARE(set.getParamInt("count"), 0);
    QCOMPARE(set.getParamDouble("foc_motor_r"), 0.0);
}

void TestConfigValues::renames_data()
{
    QTest::addColumn<QString>("oldName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<double>("newValue");
    QTest::addColumn<bool>("applies");

    // The old status level n becomes a mask with the lowest n bits set: 3 gives binary 111, which
    // is 7, and 5 gives 31. Level 0 gives an empty mask and still applies.
    QTest::newRow("status 3") << "send_can_status"
                              << "3"
                              << "can_status_msgs_r1" << 7.0 << true;
    QTest::newRow("status 0") << "send_can_status"
                              << "0"
                              << "can_status_msgs_r1" << 0.0 << true;
    QTest::newRow("status 5") << "send_can_status"
                              << "5"
                              << "can_status_msgs_r1" << 31.0 << true;
    // Levels above 5, fractions and negative numbers have no mask. The value is then not applied,
    // and the newValue column is ignored for such rows.
    QTest::newRow("status 6") << "send_can_status"
                              << "6"
                              << "can_status_msgs_r1" << 0.0 << false;
    QTest::newRow("status 2.5") << "send_can_status"
                                << "2.5"
                                << "can_status_msgs_r1" << 0.0 << false;
    QTest::newRow("status -1") << "send_can_status"
                               << "-1"
                               << "can_status_msgs_r1" << 0.0 << false;
    QTest::newRow("rate") << "send_can_status_rate_hz"
                          << "50"
                          << "can_status_rate_1" << 50.0 << true;
    // Out of the int range: held to the largest int, not wrapped to a negative one.
    QTest::newRow("rate out of range") << "send_can_status_rate_hz"
                                       << "1e10"
                                       << "can_status_rate_1" << 2147483647.0 << true;
    QTest::newRow("switching") << "foc_f_sw"
                               << "30000"
                               << "foc_f_zv" << 30000.0 << true;
    // Text that is no number is dropped here, whereas under a parameter's current name it would be
    // stored as 0.
    QTest::newRow("not a number") << "foc_f_sw"
                                  << "fast"
                                  << "foc_f_zv" << 0.0 << false;
}

// Feeds one old name to a set that has only the new names and checks where the value ends up.
void TestConfigValues::renames()
{
    QFETCH(QString, oldName);
    QFETCH(QString, text);
    QFETCH(QString, newName);
    QFETCH(double, newValue);
    QFETCH(bool, applies);

    ConfigParams set;
    ConfigParam zv;
    zv.type = CFG_T_DOUBLE;
    zv.vTx = CFG_TX_DOUBLE32_AUTO;
    QVERIFY(LayoutBuilder()
                .add("can_status_msgs_r1", CFG_T_BITFIELD)
                .add("can_status_rate_1", CFG_T_INT, CFG_TX_UINT16)
                .add("foc_f_zv", zv)
                .build(set));
    // 99 goes into both fields so that it serves as the "not applied" mark for the int, bitfield
    // and double targets alike.
    set.getParam(newName)->valInt = 99;
    set.getParam(newName)->valDouble = 99;

    if (!applies)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Parameter not found:.*" + oldName));
    // The read succeeds even when the old name is not applied, since such an element is merely
    // skipped with a warning.
    QVERIFY(
        readValues(set, QStringLiteral("<MCConfiguration><%1>%2</%1></MCConfiguration>").arg(oldName, text)));
    const ConfigParam p = set.getParamCopy(newName);
    const double got = p.type == CFG_T_DOUBLE ? p.valDouble : double(p.valInt);
    QCOMPARE(got, applies ? newValue : 99.0);
}

// An unknown element is skipped together with its children, so <a> inside <nested> gives no
// warning of its own and the <count> after it is still read.
void TestConfigValues::unknownNamesAreSkipped()
{
    ConfigParams set;
    buildMotorLayout(set);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Parameter not found:.*nonsense"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Parameter not found:.*nested"));
    QVERIFY(readValues(set, "<MCConfiguration><nonsense>1</nonsense><nested><a>1</a></nested>"
                            "<count>3</count></MCConfiguration>"));
    QCOMPARE(set.getParamInt("count"), 3);

    // A name the set has is never renamed.
    QString newName;
    double newValue = 0;
    ConfigParams both;
    QVERIFY(LayoutBuilder().add("foc_f_sw", CFG_T_DOUBLE, 9).add("foc_f_zv", CFG_T_DOUBLE, 9).build(both));
    // The set has both the old and the new name. The call must return false and leave newName
    // empty, or a value meant for foc_f_sw would end up in foc_f_zv.
    QVERIFY(!both.renamedParam("foc_f_sw", 1.0, &newName, &newValue));
    QVERIFY(newName.isEmpty());
}

// The version and "count" come complete before the mismatched end tag, yet neither may take
// effect. Values therefore cannot be applied while reading, only after the whole document has
// proved well formed.
void TestConfigValues::damagedFileIsRefusedWhole()
{
    ConfigParams set;
    buildMotorLayout(set);
    QSignalSpy ints(&set, &ConfigParams::paramChangedInt);
    QSignalSpy updated(&set, &ConfigParams::updated);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("XML ERROR :.*"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Line:.*Column:.*"));
    QVERIFY(
        !readValues(set, "<MCConfiguration><ConfigVersion>3</ConfigVersion><count>7</count><bits>1</oops>"));
    QCOMPARE(set.xmlStatus(), QStringLiteral("Error"));
    QCOMPARE(set.getParamInt("count"), 1234);
    QCOMPARE(set.getConfigVersion(), 4);
    QCOMPARE(ints.count(), 0);
    QCOMPARE(updated.count(), 0);

    // Markup inside a parameter's value is damage too, not a value of 0.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("XML ERROR :.*"));
    // Each ignoreMessage() call covers a single message, so the second failing read needs its own
    // pair.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Line:.*Column:.*"));
    QVERIFY(!readValues(set, "<MCConfiguration><count>7<b>8</b></count></MCConfiguration>"));
    QCOMPARE(set.getParamInt("count"), 1234);
    QCOMPARE(ints.count(), 0);
    QCOMPARE(updated.count(), 0);
}

// testXml() only tells whether a file can be read and has the given root tag. A well-formed file
// with another root and a missing file both give false.
void TestConfigValues::testXmlProbesRoot()
{
    ConfigParams set;
    buildMotorLayout(set);
    QTemporaryDir dir;
    const QString file = dir.filePath("motor.xml");
    QVERIFY(set.saveXml(file, "MCConfiguration"));
    QVERIFY(set.testXml(file, "MCConfiguration"));
    QVERIFY(!set.testXml(file, "APPConfiguration"));
    QVERIFY(set.testXml("file://" + file, "MCConfiguration"));
    QVERIFY(set.testXml("file:" + file, "MCConfiguration")); // file:/tmp/... is the same file
    QVERIFY(!set.testXml(dir.filePath("missing.xml"), "MCConfiguration"));
}

void TestConfigValues::compressedRoundTrip()
{
    ConfigParams source;
    buildMotorLayout(source);
    const QString packed = source.saveCompressed("APPConfiguration");
    QVERIFY(!packed.isEmpty());
    QVERIFY(!packed.contains('\n'));

    ConfigParams target;
    buildMotorLayout(target);
    // Both values are moved away from what was packed, so the checks below pass only if the load
    // really wrote them.
    target.updateParamInt("count", 1);
    target.updateParamBool("flag", false);
    QVERIFY(target.loadCompressed(packed, "APPConfiguration"));
    QCOMPARE(target.getParamInt("count"), 1234);
    QVERIFY(target.getParamBool("flag"));
}

void TestConfigValues::textWithCarriageReturnsRoundTrips()
{
    // An XML reader turns a bare carriage return into a line feed.
    ConfigParams source;
    buildMotorLayout(source);
    // Covers a bare carriage return, one before a line feed and one at the very end. None may
    // reach the XML as a raw character.
    source.updateParamString("name", "one\rtwo\r\nthree\r");
    ConfigParams target;
    buildMotorLayout(target);
    QVERIFY(target.loadCompressed(source.saveCompressed("MCConfiguration"), "MCConfiguration"));
    QCOMPARE(target.getParamQString("name"), QString("one\rtwo\r\nthree\r"));
}

void TestConfigValues::compressedRejects_data()
{
    QTest::addColumn<QString>("data");
    QByteArray stream;
    // The payload is a valid document with a count of 9, so a row that was wrongly accepted would
    // show up as 9 instead of 1234.
    QVERIFY(LzoCodec::compress(QByteArray("<MCConfiguration><count>9</count></MCConfiguration>"), stream));
    QTest::newRow("empty") << QString();
    QTest::newRow("not lzo") << QString::fromLatin1(QByteArray("hello world, not lzo").toBase64());
    // Cutting three bytes removes the end of the stream, while the next row keeps the stream whole
    // and adds two bytes. Both must be refused.
    QTest::newRow("truncated") << QString::fromLatin1(stream.left(stream.size() - 3).toBase64());
    QTest::newRow("trailing bytes") << QString::fromLatin1((stream + "xx").toBase64());
}

void TestConfigValues::compressedRejects()
{
    QFETCH(QString, data);
    ConfigParams set;
    buildMotorLayout(set);
    const QString status = set.xmlStatus();
    QSignalSpy updated(&set, &ConfigParams::updated);
    // A rejected string must stay silent: any warning fails the test, and the status text has to
    // remain what it was before the call.
    QTest::failOnWarning(QRegularExpression(".*"));
    QVERIFY(!set.loadCompressed(data, "MCConfiguration"));
    QCOMPARE(set.getParamInt("count"), 1234);
    QCOMPARE(set.xmlStatus(), status);
    QCOMPARE(updated.count(), 0);
}

void TestConfigValues::compressedSizeCap()
{
    // Highly compressible XML just over the 2 MiB cap.
    QByteArray xml = "<MCConfiguration><count>5</count><pad>";
    // The padding alone fills the 2097152 bytes, so the surrounding tags, 62 bytes in all, push
    // the document over the cap.
    xml += QByteArray(2097152, 'a');
    xml += "</pad></MCConfiguration>";
    QByteArray stream;
    QVERIFY(LzoCodec::compress(xml, stream));
    ConfigParams set;
    buildMotorLayout(set);
    QVERIFY(!set.loadCompressed(QString::fromLatin1(stream.toBase64()), "MCConfiguration"));
    QCOMPARE(set.getParamInt("count"), 1234);

    QByteArray out;
    // The same stream unpacks when the limit equals its exact size, which shows that the refusal
    // above came from the cap and not from a bad stream.
    QVERIFY(LzoCodec::decompress(stream, out, xml.size()));
    QCOMPARE(out, xml);
}

void TestConfigValues::independentLzoDecodesOurs()
{
    if (!pythonHasLzo())
        QSKIP("python3-lzo is not installed");
    ConfigParams source;
    buildMotorLayout(source);
    const QString packed = source.saveCompressed("MCConfiguration");
    bool ok = false;
    // False tells the module that the data has no header with the length, so the largest output
    // size has to be passed as well.
    const QByteArray decoded = python("import base64, lzo, sys\n"
                                      "raw = base64.b64decode(sys.stdin.buffer.read())\n"
                                      "sys.stdout.buffer.write(lzo.decompress(raw, False, 2097152))\n",
                                      packed.toLatin1(), &ok);
    QVERIFY(ok);
    QCOMPARE(decoded, valueXml(source, "MCConfiguration"));
}

void TestConfigValues::independentLzoEncodesForUs()
{
    if (!pythonHasLzo())
        QSKIP("python3-lzo is not installed");
    ConfigParams source;
    buildMotorLayout(source);
    // Differs from the 1234 that buildMotorLayout() gives the target, so the final check proves
    // that the load took effect.
    source.updateParamInt("count", 4321);
    bool ok = false;
    // Level 9 picks other matches than our compressor: any valid stream decodes.
    const QByteArray packed =
        python("import base64, lzo, sys\n"
               "data = sys.stdin.buffer.read()\n"
               "sys.stdout.buffer.write(base64.b64encode(lzo.compress(data, 9, False)))\n",
               valueXml(source, "MCConfiguration"), &ok);
    QVERIFY(ok);
    ConfigParams target;
    buildMotorLayout(target);
    QVERIFY(target.loadCompressed(QString::fromLatin1(packed), "MCConfiguration"));
    QCOMPARE(target.getParamInt("count"), 4321);
}

// Supplies main() with a core application only, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestConfigValues)
#include "tst_configvalues.moc"
