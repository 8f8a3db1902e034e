/*
 * Tests how ConfigParams reads and writes the XML that describes parameters: their kinds, limits,
 * texts, serialization order and grouping. Sets come from LayoutBuilder or from handwritten XML,
 * pass through a file, a byte array or a zlib stream, and are then compared field by field or by
 * signature. Failures are judged by the return value, the expected warnings and the status text. A
 * false result does not always mean an unchanged set: a wrong root tag leaves it alone, but an
 * unknown child element still lets its parameter be added.
 */
#include "config/configparams.h"
#include "config/zlibcodec.h"
#include "layoutbuilder.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

namespace {

// `params` goes inside <Params> and `rest` follows it, which is where <SerOrder> and <Grouping>
// belong. Both are inserted as they are, so callers must escape text themselves.
QByteArray document(const QString &params, const QString &rest = QString())
{
    return QStringLiteral("<?xml version=\"1.0\" "
                          "encoding=\"UTF-8\"?>\n<ConfigParams><Params>%1</Params>%2</ConfigParams>")
        .arg(params, rest)
        .toUtf8();
}

// A zlib stream of `head` and then `blanks` spaces, made without holding the
// spaces in memory.
QByteArray deflated(const QByteArray &head, qsizetype blanks)
{
    // The zeroed struct matters: null allocator fields make zlib use its own allocation functions,
    // and deflateInit() reads them.
    z_stream stream = {};
    if (deflateInit(&stream, 9) != Z_OK)
        return {};
    // One 1 MiB block is fed again and again, so the memory needed does not grow with `blanks`.
    const QByteArray spaces(1 << 20, ' ');
    QByteArray out;
    char buffer[1 << 16];
    const auto feed = [&](const QByteArray &data, int flush) {
        // The cast is there because zlib declares next_in without const; deflate() only reads from
        // it.
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        stream.avail_in = uInt(data.size());
        // A completely filled buffer may mean that more output is waiting, so deflate() is called
        // again until it leaves some room. Stopping earlier would lose bytes, above all at the end
        // of the stream.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof(buffer);
            deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof(buffer) - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    // The loop leaves between one byte and a full block for the finishing call. For 2.5 MiB it
    // feeds two blocks, and the last half goes with Z_FINISH. With no blanks at all the final call
    // has empty input but still ends the stream.
    for (; blanks > spaces.size(); blanks -= spaces.size())
        feed(spaces, Z_NO_FLUSH);
    feed(spaces.left(blanks), Z_FINISH);
    deflateEnd(&stream);
    return out;
}

// Reads a description from memory and returns what setParamsXML() reports; the details are left in
// xmlStatus().
bool read(ConfigParams &set, const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    return set.setParamsXML(reader);
}

} // namespace

// Parameter description files: reading, writing and what each failure reports.
class TestConfigXml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writeReadRoundTrip();
    void infoFileEmptySections();
    void paramsOnlyKeepsOtherSections();
    // Qt Test calls this slot first and then runs flagsAndNumbers() once for each row it adds.
    void flagsAndNumbers_data();
    void flagsAndNumbers();
    void unknownChildStillAdds();
    void wrongRootLeavesSetUnchanged();
    void duplicateParameterKeepsFirst();
    void groupingBuilders();
    void readerErrorInsideParameter();
    void fileErrors();
    void compressedDescriptions();
    void everyKindKeepsItsSignature_data();
    void everyKindKeepsItsSignature();
    void carriageReturnsSurviveSaveAndReload();
    void inflateIsBounded();
    void compressedDescriptionInflatingPastTheLimitIsRefused();
};

// Sends four parameters with many fields filled in through a file into an empty set, so whatever
// the copy holds can only come from that file.
void TestConfigXml::writeReadRoundTrip()
{
    ConfigParam d;
    d.type = CFG_T_DOUBLE;
    d.longName = "Motor <R>";
    d.description = "<p>HTML & more</p>";
    d.cDefine = "MCCONF_X";
    d.valDouble = 0.123456789;
    d.maxDouble = 1500000;
    d.minDouble = -0.00001;
    d.stepDouble = 0.01;
    d.editorDecimalsDouble = 4;
    d.vTx = CFG_TX_DOUBLE32;
    d.vTxDoubleScale = 1000;
    // The leading space and the non-ASCII letter must both survive, so the text may not be trimmed
    // and has to be encoded properly.
    d.suffix = " mΩ";
    d.editorScale = 1000;
    d.editAsPercentage = true;
    d.showDisplay = true;
    d.transmittable = false;
    // Set to true only to show below that the flag is not stored.
    d.readOnly = true;
    ConfigParam e;
    e.type = CFG_T_ENUM;
    e.valInt = 2;
    e.enumNames = {"A", "B", "C"};
    ConfigParam s;
    s.type = CFG_T_QSTRING;
    s.valString = "text";
    s.maxLen = 12;
    ConfigParam i;
    i.type = CFG_T_INT;
    i.valInt = -5;
    i.minInt = -10;
    i.maxInt = 10;
    i.stepInt = 2;
    i.vTx = CFG_TX_INT16;

    ConfigParams source;
    QVERIFY(LayoutBuilder().add("d", d).add("e", e).add("s", s).add("i", i).build(source));
    source.addParamGroup("Motor");
    QVERIFY(source.addParamSubgroup("Motor", "General"));
    QVERIFY(source.addParamToSubgroup("Motor", "General", "d"));
    // Group and subgroup are found regardless of case. The entry itself is a plain string and need
    // not name a parameter of the set.
    QVERIFY(source.addParamToSubgroup("motor", "general", "::sep::Heading"));

    QTemporaryDir dir;
    const QString file = dir.filePath("desc.xml");
    QVERIFY(source.saveParamsXml(file));
    QCOMPARE(source.xmlStatus(), QStringLiteral("OK"));

    ConfigParams copy;
    QVERIFY(copy.loadParamsXml(file));
    QCOMPARE(copy.xmlStatus(), QStringLiteral("OK"));
    QCOMPARE(copy.getParamOrder(), source.getParamOrder());
    QCOMPARE(copy.getSerializeOrder(), source.getSerializeOrder());
    QCOMPARE(copy.getParamsFromSubgroup("Motor", "General"), QStringList({"d", "::sep::Heading"}));
    // The signatures agree although the default value of "d" was rounded on the way, so that loss
    // does not count as a different layout.
    QCOMPARE(copy.getSignature(), source.getSignature());

    const ConfigParam r = copy.getParamCopy("d");
    QCOMPARE(r.longName, d.longName);
    QCOMPARE(r.description, d.description);
    QCOMPARE(r.cDefine, d.cDefine);
    // Defaults are written with six significant digits, as 0.123457 here. Limits such as 1500000
    // and -0.00001 fit within that and come back equal.
    QCOMPARE(r.valDouble, 0.123457);
    QCOMPARE(r.maxDouble, 1500000.0);
    QCOMPARE(r.minDouble, -0.00001);
    QCOMPARE(r.stepDouble, 0.01);
    QCOMPARE(r.editorDecimalsDouble, 4);
    QCOMPARE(r.vTx, int(CFG_TX_DOUBLE32));
    QCOMPARE(r.vTxDoubleScale, 1000.0);
    QCOMPARE(r.suffix, d.suffix);
    QCOMPARE(r.editorScale, 1000.0);
    QVERIFY(r.editAsPercentage && r.showDisplay && !r.transmittable);
    QVERIFY(!r.readOnly); // not part of the file
    QCOMPARE(copy.getParamEnumNames("e"), QStringList({"A", "B", "C"}));
    QCOMPARE(copy.getParamEnum("e"), 2);
    QCOMPARE(copy.getParamQString("s"), QStringLiteral("text"));
    QCOMPARE(copy.getParamMaxLen("s"), 12);
    const ConfigParam ri = copy.getParamCopy("i");
    QCOMPARE(ri.valInt, -5);
    QCOMPARE(ri.minInt, -10);
    QCOMPARE(ri.maxInt, 10);
    QCOMPARE(ri.stepInt, 2);
    QCOMPARE(ri.vTx, int(CFG_TX_INT16));
}

// A set with neither a serialization order nor groups still writes both sections, as empty
// elements, and such a document must read back without an error.
void TestConfigXml::infoFileEmptySections()
{
    ConfigParams info;
    ConfigParam help;
    help.type = CFG_T_QSTRING;
    help.description = "<p>Help</p>";
    info.addParam("help_x", help);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    info.getParamsXML(writer);
    QVERIFY(out.contains("<SerOrder/>"));
    QVERIFY(out.contains("<Grouping/>"));
    ConfigParams back;
    QVERIFY(read(back, out));
    QCOMPARE(back.getDescription("help_x"), QStringLiteral("<p>Help</p>"));
}

// Parameters are replaced while sections absent from the document stay as they were. "x" is gone
// afterwards, yet the serialization order still lists it, so after such a read the order can name
// a parameter that the set lacks.
void TestConfigXml::paramsOnlyKeepsOtherSections()
{
    ConfigParams set;
    QVERIFY(LayoutBuilder().add("x", CFG_T_INT, CFG_TX_UINT8).build(set));
    set.addParamGroup("G");
    QVERIFY(read(set, document("<fw_4.00><type>3</type><description>notes</description></fw_4.00>")));
    QCOMPARE(set.getParamOrder(), QStringList({"fw_4.00"}));
    QCOMPARE(set.getSerializeOrder(), QStringList({"x"}));
    QCOMPARE(set.getParamGroups(), QStringList({"G"}));
}

void TestConfigXml::flagsAndNumbers_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");

    // Flags are read as integers: "true" is no number and counts as 0, hence false, while any
    // nonzero number such as 2 means true.
    QTest::newRow("flag true text") << "transmittable"
                                    << "true"
                                    << "transmittable" << QVariant(false);
    QTest::newRow("flag 2") << "transmittable"
                            << "2"
                            << "transmittable" << QVariant(true);
    QTest::newRow("flag 0") << "editAsPercentage"
                            << "0"
                            << "editAsPercentage" << QVariant(false);
    // An integer that does not parse becomes 0 and is neither cut nor clamped: "2.5" does not give
    // 2, and 3000000000, which is above 2147483647, does not give the maximum.
    QTest::newRow("int fraction") << "maxInt"
                                  << "2.5"
                                  << "maxInt" << QVariant(0);
    QTest::newRow("int overflow") << "maxInt"
                                  << "3000000000"
                                  << "maxInt" << QVariant(0);
    QTest::newRow("int negative") << "minInt"
                                  << "-42"
                                  << "minInt" << QVariant(-42);
    QTest::newRow("double exponent") << "maxDouble"
                                     << "1e-05"
                                     << "maxDouble" << QVariant(0.00001);
    // Only a point separates decimals, whatever the locale, so a comma makes the whole number
    // unreadable and gives 0.
    QTest::newRow("double comma") << "maxDouble"
                                  << "1,5"
                                  << "maxDouble" << QVariant(0.0);
    // The document sets just longName, so the row checks the value that maxDouble has when its
    // element is absent.
    QTest::newRow("missing default") << "longName"
                                     << "X"
                                     << "maxDouble" << QVariant(99.0);
}

void TestConfigXml::flagsAndNumbers()
{
    QFETCH(QString, element);
    QFETCH(QString, text);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    ConfigParams set;
    QVERIFY(read(set, document(QStringLiteral("<p><type>1</type><%1>%2</%1></p>").arg(element, text))));
    const ConfigParam p = set.getParamCopy("p");
    // Rows name the field to check as text, and this map finds it. A name missing here would give
    // an invalid QVariant, which does not equal any expected value.
    const QVariantMap fields = {
        {"transmittable", p.transmittable},
        {"editAsPercentage", p.editAsPercentage},
        {"maxInt", p.maxInt},
        {"minInt", p.minInt},
        {"maxDouble", p.maxDouble},
    };
    QCOMPARE(fields.value(field), expected);
}

// The unknown <colour> is skipped with its nested child, and the valInt after it is still read.
// The parameter is added with 7 even though the read returns false and the status is "Error".
void TestConfigXml::unknownChildStillAdds()
{
    ConfigParams set;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Parameter not found:.*colour"));
    QVERIFY(!read(set, document("<p><type>2</type><colour><x>1</x></colour><valInt>7</valInt></p>")));
    QCOMPARE(set.xmlStatus(), QStringLiteral("Error"));
    QCOMPARE(set.getParamInt("p"), 7);
}

void TestConfigXml::wrongRootLeavesSetUnchanged()
{
    ConfigParams set;
    QVERIFY(LayoutBuilder().add("x", CFG_T_INT, CFG_TX_UINT8).build(set));
    QTest::ignoreMessage(QtWarningMsg, "tag <b>ConfigParams</b> not found");
    // The document would add "y" if its root were accepted, so finding only "x" afterwards shows
    // that nothing was taken and nothing cleared.
    QVERIFY(!read(set, "<?xml version=\"1.0\"?><Other><Params><y><type>2</type></y></Params></Other>"));
    QCOMPARE(set.xmlStatus(), QStringLiteral("tag <b>ConfigParams</b> not found"));
    QCOMPARE(set.getParamOrder(), QStringList({"x"}));
}

// A repeated name costs a warning but not the read, which still returns true. The first definition
// stays with its value 1.
void TestConfigXml::duplicateParameterKeepsFirst()
{
    ConfigParams set;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"a\" already present."));
    QVERIFY(read(set,
                 document("<a><type>2</type><valInt>1</valInt></a><a><type>2</type><valInt>2</valInt></a>")));
    QCOMPARE(set.getParamOrder(), QStringList({"a"}));
    QCOMPARE(set.getParamInt("a"), 1);
}

void TestConfigXml::groupingBuilders()
{
    ConfigParams set;
    // The second group has no groupName. It is dropped with its subgroup "Lost", and the read
    // succeeds all the same.
    const QString grouping =
        "<Grouping><group><groupName>Motor</groupName><subgroup><subgroupName>General"
        "</subgroupName><subgroupParams><param>a</param><param>b</param></subgroupParams>"
        "</subgroup></group><group><subgroup><subgroupName>Lost</subgroupName>"
        "<subgroupParams><param>c</param></subgroupParams></subgroup></group></Grouping>";
    QVERIFY(read(set, document("", grouping)));
    QCOMPARE(set.getParamGroups(), QStringList({"Motor"}));
    QCOMPARE(set.getParamSubgroups("motor"), QStringList({"General"}));
    // Works on a group that came from XML just as on one built in code, again ignoring case, and
    // appends after the entries already there.
    QVERIFY(set.addParamToSubgroup("motor", "general", "c"));
    QCOMPARE(set.getParamsFromSubgroup("Motor", "General"), QStringList({"a", "b", "c"}));
    // A subgroup needs an existing group; the call reports false for an unknown one.
    QVERIFY(!set.addParamSubgroup("Nope", "X"));
}

// The end tag </a> arrives while <broken> is still open. Only the result, the status and the two
// warnings are checked here, not whether "a" was added.
void TestConfigXml::readerErrorInsideParameter()
{
    ConfigParams set;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("XML ERROR :.*"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Line:.*Column:.*"));
    QVERIFY(!read(set, "<ConfigParams><Params><a><type>2</type><valInt>3</valInt><broken></a></Params>"));
    QCOMPARE(set.xmlStatus(), QStringLiteral("Error"));
}

void TestConfigXml::fileErrors()
{
    ConfigParams set;
    QVERIFY(LayoutBuilder().add("x", CFG_T_INT, CFG_TX_UINT8).build(set));
    // The directory does not exist, so opening fails for reading and for writing alike. A failed
    // load must come before anything is cleared, which is why "x" is still expected.
    QTest::ignoreMessage(QtWarningMsg, "Could not open /nonexistent/x.xml for reading");
    QVERIFY(!set.loadParamsXml("/nonexistent/x.xml"));
    QCOMPARE(set.xmlStatus(), QStringLiteral("Could not open /nonexistent/x.xml for reading"));
    QVERIFY(set.hasParam("x"));
    QTest::ignoreMessage(QtWarningMsg, "Could not open /nonexistent/x.xml for writing");
    QVERIFY(!set.saveParamsXml("/nonexistent/x.xml"));
}

void TestConfigXml::compressedDescriptions()
{
    ConfigParams source;
    QVERIFY(LayoutBuilder().add("hw_name", CFG_T_QSTRING).add("n", CFG_T_INT, CFG_TX_UINT16).build(source));
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    source.getParamsXML(writer);

    ConfigParams custom;
    // qCompress() puts a four-byte big-endian length in front of the zlib stream, and that is the
    // layout loadCompressedParamsXml() expects.
    QVERIFY(custom.loadCompressedParamsXml(qCompress(xml)));
    QCOMPARE(custom.getSignature(), source.getSignature());

    // A length header claiming gigabytes is refused before anything is allocated.
    ConfigParams refused;
    // Replaces that length with 0x7fffffff, just under 2 GiB, in front of an otherwise good
    // stream.
    QByteArray bogus = QByteArray::fromHex("7fffffff") + qCompress(xml).mid(4);
    const QRegularExpression damaged("A compressed description of .* bytes is damaged or inflates past");
    QTest::ignoreMessage(QtWarningMsg, damaged);
    // A stream that cannot be inflated is reported twice, first as damaged and then as lacking the
    // root tag, so each bad input needs two expected messages. The second one is what stays in the
    // status.
    QTest::ignoreMessage(QtWarningMsg, "tag <b>ConfigParams</b> not found");
    QVERIFY(!refused.loadCompressedParamsXml(bogus));
    QTest::ignoreMessage(QtWarningMsg, damaged);
    QTest::ignoreMessage(QtWarningMsg, "tag <b>ConfigParams</b> not found");
    QVERIFY(!refused.loadCompressedParamsXml("garbage"));
    QCOMPARE(refused.xmlStatus(), QStringLiteral("tag <b>ConfigParams</b> not found"));
}

void TestConfigXml::everyKindKeepsItsSignature_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("vTx");
    QTest::addColumn<QStringList>("enumNames");
    // The second list has an empty name and one with outer spaces and markup characters. Names may
    // not be dropped, trimmed or left unescaped, since each of these would change the list.
    const QList<QStringList> nameLists = {{}, {"Off", "", " On & <more> "}};
    // Runs one past CFG_T_BITFIELD so that an unknown type number is covered too. Each type gives
    // four rows, from two vTx values and two name lists.
    for (int type = CFG_T_UNDEFINED; type <= CFG_T_BITFIELD + 1; ++type) {
        for (int vTx : {int(CFG_TX_UNDEFINED), int(CFG_TX_UINT16)}) {
            for (const QStringList &names : nameLists)
                QTest::addRow("type %d, vTx %d, %d enum names", type, vTx, int(names.size()))
                    << type << vTx << names;
        }
    }
}

void TestConfigXml::everyKindKeepsItsSignature()
{
    QFETCH(int, type);
    QFETCH(int, vTx);
    QFETCH(QStringList, enumNames);

    // Written out by hand, as a description from outside may carry any field
    // on any kind; the reader keeps them and the signature covers them.
    QString fields = QStringLiteral("<type>%1</type>").arg(type);
    // For the undefined value the element is left out, so those rows also check that a missing
    // <vTx> reads as CFG_TX_UNDEFINED.
    if (vTx != CFG_TX_UNDEFINED)
        fields += QStringLiteral("<vTx>%1</vTx>").arg(vTx);
    for (const QString &name : std::as_const(enumNames))
        fields += QStringLiteral("<enumNames>%1</enumNames>").arg(name.toHtmlEscaped());
    ConfigParams set;
    // Both parameters are listed in the serialization order, with an ordinary one placed after the
    // odd one.
    QVERIFY(read(set, document("<p>" + fields + "</p><q><type>2</type><vTx>6</vTx></q>",
                               "<SerOrder><ser>p</ser><ser>q</ser></SerOrder>")));
    QCOMPARE(set.getParamCopy("p").vTx, vTx);
    QCOMPARE(set.getParamCopy("p").enumNames, enumNames);

    QTemporaryDir dir;
    const QString file = dir.filePath("desc.xml");
    QVERIFY(set.saveParamsXml(file));
    ConfigParams back;
    QVERIFY(back.loadParamsXml(file));
    // Checked again after saving because the writer could leave out fields that look pointless for
    // a kind. The signature would then differ between the set and its own file.
    QCOMPARE(back.getParamCopy("p").vTx, vTx);
    QCOMPARE(back.getParamCopy("p").enumNames, enumNames);
    QCOMPARE(back.getSignature(), set.getSignature());
}

void TestConfigXml::carriageReturnsSurviveSaveAndReload()
{
    // Read from character references; a bare carriage return in the saved
    // file would read back as a line feed and change the signature.
    ConfigParams set;
    // The last name consists of nothing but a carriage return and a line feed, so text made only
    // of whitespace has to be kept as well.
    QVERIFY(read(set, document("<p><type>4</type><longName>A&#13;B</longName><enumNames>x&#13;y</enumNames>"
                               "<enumNames>&#13;&#10;</enumNames></p>",
                               "<SerOrder><ser>p</ser></SerOrder>")));
    const QStringList names = {"x\ry", "\r\n"};
    QCOMPARE(set.getParamEnumNames("p"), names);

    QTemporaryDir dir;
    QVERIFY(set.saveParamsXml(dir.filePath("desc.xml")));
    ConfigParams back;
    QVERIFY(back.loadParamsXml(dir.filePath("desc.xml")));
    QCOMPARE(back.getParamEnumNames("p"), names);
    QCOMPARE(back.getLongName("p"), QString("A\rB"));
    QCOMPARE(back.getSignature(), set.getSignature());
}

void TestConfigXml::inflateIsBounded()
{
    const QByteArray text = QByteArray("<ConfigParams/>").repeated(100);
    // Dropping the first four bytes removes the length that Qt adds and leaves the plain zlib
    // stream that inflate() takes.
    const QByteArray stream = qCompress(text).mid(4);
    QByteArray out = "untouched";
    // The limit is inclusive: the text has 15 times 100, or 1500, bytes and fits a limit of 1500,
    // while 1499 is refused below.
    QVERIFY(ZlibCodec::inflate(stream, out, text.size()));
    QCOMPARE(out, text);
    // Trailing bytes after the stream's end are ignored, as qUncompress does.
    QVERIFY(ZlibCodec::inflate(stream + "tail", out, text.size()));
    QCOMPARE(out, text);

    // Reset once for the four failing calls that follow. None of them may write to `out`, not even
    // the part that was already inflated.
    out = "untouched";
    QVERIFY(!ZlibCodec::inflate(stream, out, text.size() - 1));
    // The missing byte belongs to the checksum at the end of the stream. All the data is there,
    // but a stream that is not complete is still refused.
    QVERIFY(!ZlibCodec::inflate(stream.chopped(1), out, text.size()));
    // Overwrites four bytes right after the two-byte zlib header, where the compressed data
    // begins.
    QVERIFY(!ZlibCodec::inflate(QByteArray(stream).replace(2, 4, "dead"), out, text.size()));
    QVERIFY(!ZlibCodec::inflate("", out, text.size()));
    QCOMPARE(out, QByteArray("untouched"));
}

void TestConfigXml::compressedDescriptionInflatingPastTheLimitIsRefused()
{
    // A good description and then blanks, 64 MiB and one byte in all: a few
    // kilobytes compressed, behind a length header that claims 64 bytes.
    ConfigParams source;
    QVERIFY(LayoutBuilder().add("n", CFG_T_INT, CFG_TX_UINT16).build(source));
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    source.getParamsXML(writer);
    const qsizetype limit = 64 * 1024 * 1024;
    // The blanks bring the total to exactly limit + 1, or 67108865 bytes, whatever the length of
    // the XML. The header says 0x40, which is 64, so the limit has to be enforced on the real
    // output.
    const QByteArray bomb = QByteArray::fromHex("00000040") + deflated(xml, limit + 1 - xml.size());
    // Makes sure that the input itself is small, so it can be refused only for what it inflates
    // to.
    QVERIFY(bomb.size() < 300 * 1024);

    ConfigParams custom;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("A compressed description of .* bytes is damaged or "
                                            "inflates past 67108864 bytes"));
    QTest::ignoreMessage(QtWarningMsg, "tag <b>ConfigParams</b> not found");
    QVERIFY(!custom.loadCompressedParamsXml(bomb));
    // The good description at the front of the stream must not be used either: the output is
    // refused as a whole.
    QVERIFY(custom.getParamOrder().isEmpty());

    // The same with a few blanks reads, whatever its header claims.
    QVERIFY(custom.loadCompressedParamsXml(QByteArray::fromHex("00000040") + deflated(xml, 1000)));
    // Spaces after the root element are legal in XML and do not affect the signature. The load
    // also shows that the same set can be used again after a refusal.
    QCOMPARE(custom.getSignature(), source.getSignature());
}

// No test here needs a window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestConfigXml)
#include "tst_configxml.moc"
