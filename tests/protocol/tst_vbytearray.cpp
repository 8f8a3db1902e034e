/*
 * Fixes the byte format that VByteArray writes and reads, by comparing its buffers with hex
 * literals. Appends add big-endian values at the end and pops take them off the front, so a reader
 * must pop the same widths in the same order as the writer appended them. Numbers travel as
 * integers, as scaled integers, as packed 32-bit floats or as zero-terminated UTF-8 text. The edge
 * cases are part of the format: out-of-range numbers saturate on writing, and a numeric pop on too
 * short a buffer gives 0 and consumes nothing.
 */
#include "protocol/vbytearray.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}
} // namespace

class TestVByteArray : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void integerAppends()
    {
        VByteArray b;
        b.vbAppendInt8(-1);
        b.vbAppendUint8(0x80);
        b.vbAppendInt16(-2);
        b.vbAppendUint16(0xABCD);
        b.vbAppendInt32(-3);
        b.vbAppendUint32(0x01020304);
        b.vbAppendInt64(-4);
        // Split by append, this reads ff, 80, fffe, abcd, fffffffd, 01020304, fffffffffffffffc:
        // high byte first, negatives in two's complement. The cast to QByteArray gives QCOMPARE
        // two operands of the same type.
        QCOMPARE(QByteArray(b), hex("ff80fffeabcdfffffffd01020304fffffffffffffffc"));
    }

    void scaledAppends_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("number");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QByteArray>("bytes");

        // The number is multiplied by the scale and then rounded, with halves going away from
        // zero: 0.25 * 10 = 2.5 becomes 3, and -2.5 becomes -3 (fffffffd).
        QTest::newRow("0.25 x10") << 32 << 0.25 << 10.0 << hex("00000003");
        QTest::newRow("-0.25 x10") << 32 << -0.25 << 10.0 << hex("fffffffd");
        QTest::newRow("2.4") << 16 << 2.4 << 1.0 << hex("0002");
        QTest::newRow("2.5") << 16 << 2.5 << 1.0 << hex("0003");
        QTest::newRow("-2.5") << 16 << -2.5 << 1.0 << hex("fffd");
        QTest::newRow("-2.4") << 16 << -2.4 << 1.0 << hex("fffe");
        // 0.5 * 100000 = 50000, which is c350 in hex. In the next row -2.5 * 1000 = -2500 gives
        // fffff63c.
        QTest::newRow("duty 0.5 x1e5") << 32 << 0.5 << 1e5 << hex("0000c350");
        QTest::newRow("current -2.5 x1e3") << 32 << -2.5 << 1e3 << hex("fffff63c");
        QTest::newRow("64-bit") << 64 << -1.5 << 1.0 << hex("fffffffffffffffe");
        QTest::newRow("past 32 bits saturates") << 32 << 3e9 << 1.0 << hex("7fffffff");
        // The number is below 2147483648 but rounds up to it, one past the largest 32-bit value.
        // The limit therefore has to hold for the rounded result, not just for the input.
        QTest::newRow("rounds past 32 bits") << 32 << 2147483647.6 << 1.0 << hex("7fffffff");
        // -40000 is limited to -32768, which is 8000 in hex. Plain truncation to 16 bits would
        // wrap it to a positive number.
        QTest::newRow("below 16 bits saturates") << 16 << -40000.0 << 1.0 << hex("8000");
        QTest::newRow("infinity") << 32 << std::numeric_limits<double>::infinity() << 1e3 << hex("7fffffff");
        QTest::newRow("minus infinity, 64 bits")
            << 64 << -std::numeric_limits<double>::infinity() << 1.0 << hex("8000000000000000");
        // NaN has no nearest integer and is written as 0.
        QTest::newRow("NaN") << 16 << std::numeric_limits<double>::quiet_NaN() << 1.0 << hex("0000");
    }

    void scaledAppends()
    {
        QFETCH(int, width);
        QFETCH(double, number);
        QFETCH(double, scale);
        QFETCH(QByteArray, bytes);

        VByteArray b;
        if (width == 16)
            b.vbAppendDouble16(number, scale);
        else if (width == 32)
            b.vbAppendDouble32(number, scale);
        else
            b.vbAppendDouble64(number, scale);
        QCOMPARE(QByteArray(b), bytes);
    }

    void scaledPops()
    {
        VByteArray b(hex("fffd"
                         "0000c350"
                         "fffffffffffffffe"));
        // Each pop divides by its scale: fffd is -3, c350 is 50000 / 1e5 = 0.5, and the 64-bit -2
        // / 2.0 is -1. The pops have to follow the order of the widths in the buffer.
        QCOMPARE(b.vbPopFrontDouble16(1.0), -3.0);
        QCOMPARE(b.vbPopFrontDouble32(1e5), 0.5);
        QCOMPARE(b.vbPopFrontDouble64(2.0), -1.0);
        QVERIFY(b.isEmpty());
        QCOMPARE(b.vbPopFrontDouble32(10.0), 0.0);
    }

    void autoFloatWrites_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("1.0") << 1.0 << hex("3f800000");
        QTest::newRow("-2.0") << -2.0 << hex("c0000000");
        // 1e-39 lies below the smallest normal single-precision value, about 1.18e-38, and is
        // written as zero.
        QTest::newRow("tiny") << 1e-39 << hex("00000000");
        // The sign of a zero is dropped on writing, so the word is 00000000 and not 80000000.
        // Reading 80000000 does keep the sign, as autoFloatReads shows.
        QTest::newRow("negative zero") << -0.0 << hex("00000000");
        QTest::newRow("tiny negative") << -1e-39 << hex("00000000");
        QTest::newRow("zero") << 0.0 << hex("00000000");
        // Infinity is never written as such: it becomes 7f7fffff, the largest finite float, and
        // -1e39 becomes its negative, ff7fffff.
        QTest::newRow("infinity: the largest float")
            << std::numeric_limits<double>::infinity() << hex("7f7fffff");
        QTest::newRow("past the largest float") << -1e39 << hex("ff7fffff");
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << hex("00000000");
    }

    void autoFloatWrites()
    {
        QFETCH(double, number);
        QFETCH(QByteArray, bytes);
        VByteArray b;
        b.vbAppendDouble32Auto(number);
        QCOMPARE(QByteArray(b), bytes);
    }

    void autoFloatMatchesIeeeBitPattern()
    {
        // For every normal single-precision magnitude the word is the IEEE
        // binary32 pattern, and reading it gives the value back exactly.
        const float samples[] = {0.1f, -123.456f, 3.4e38f, -2e-38f, 1.0f / 3.0f, 65504.0f, -7.25f};
        // The samples include values close to both ends of the normal range: 3.4e38 near the
        // largest and -2e-38 near the smallest magnitude.
        for (float f : samples) {
            VByteArray b;
            b.vbAppendDouble32Auto(f);
            quint32 bits;
            // memcpy gets at the bits of the float without the undefined behaviour of a pointer
            // cast.
            std::memcpy(&bits, &f, 4);
            VByteArray expected;
            expected.vbAppendUint32(bits);
            QCOMPARE(QByteArray(b), QByteArray(expected));
            QCOMPARE(b.vbPopFrontDouble32Auto(), double(f));
        }
    }

    void autoFloatReads()
    {
        VByteArray one(hex("3f800000"));
        QCOMPARE(one.vbPopFrontDouble32Auto(), 1.0);

        VByteArray negZero(hex("80000000"));
        const double z = negZero.vbPopFrontDouble32Auto();
        QCOMPARE(z, 0.0);
        // 0.0 and -0.0 compare equal, so only signbit can tell that the sign survived.
        QVERIFY(std::signbit(z));

        VByteArray infinity(hex("ff800000"));
        // An infinity that arrives is passed on as infinity, although the writer never produces
        // one.
        QCOMPARE(infinity.vbPopFrontDouble32Auto(), -std::numeric_limits<double>::infinity());

        VByteArray small(hex("00000001"));
        // Exponent field 0 and fraction 1 are decoded by the formula for normal numbers: (0.5 +
        // 1/2^24) * 2^-126. As an IEEE subnormal the same word would mean 2^-149, so the reader
        // differs from the standard here.
        QCOMPARE(small.vbPopFrontDouble32Auto(), std::ldexp(0.5 + 1.0 / 16777216.0, -126));

        VByteArray shortWord(hex("3f8000"));
        QCOMPARE(shortWord.vbPopFrontDouble32Auto(), 0.0);
        // Three bytes are too few for a word, so the result is 0 and the bytes stay in the buffer.
        QCOMPARE(QByteArray(shortWord), hex("3f8000"));
    }

    void autoFloat64Reads()
    {
        VByteArray b(hex("3f800000"
                         "33800000"));
        // The value is the sum of two single-precision words, 1.0 and 2^-24 (33800000). The second
        // word holds what the first is too coarse to carry.
        QCOMPARE(b.vbPopFrontDouble64Auto(), 1.0 + std::ldexp(1.0, -24));
        QVERIFY(b.isEmpty());

        // With 4 to 7 bytes left the second word counts as 0 and stays.
        VByteArray partial(hex("40000000"
                               "3f80"));
        QCOMPARE(partial.vbPopFrontDouble64Auto(), 2.0);
        QCOMPARE(QByteArray(partial), hex("3f80"));
    }

    void integerPops()
    {
        VByteArray b(hex("ff"
                         "ff"
                         "fffe"
                         "fffe"
                         "fffffffd"
                         "fffffffd"));
        // Each bit pattern comes twice, first popped as signed and then as unsigned: ff is -1 and
        // then 255, fffe is -2 and then 65534.
        QCOMPARE(b.vbPopFrontInt8(), -1);
        QCOMPARE(b.vbPopFrontUint8(), 255);
        QCOMPARE(b.vbPopFrontInt16(), -2);
        QCOMPARE(b.vbPopFrontUint16(), 0xfffe);
        QCOMPARE(b.vbPopFrontInt32(), -3);
        QCOMPARE(b.vbPopFrontUint32(), 0xfffffffdu);
        QVERIFY(b.isEmpty());
    }

    void shortPopsLeaveTheBufferUntouched()
    {
        VByteArray b(hex("7f"));
        QCOMPARE(b.vbPopFrontUint16(), 0);
        QCOMPARE(b.vbPopFrontInt32(), 0);
        QCOMPARE(b.vbPopFrontUint32(), 0u);
        QCOMPARE(b.vbPopFrontDouble16(2.0), 0.0);
        QCOMPARE(b.size(), 1);
        // The byte is still there after four pops that were too wide for it. Once it is gone, the
        // one-byte pops return 0 as well, so a result of 0 alone does not tell data from an empty
        // buffer.
        QCOMPARE(b.vbPopFrontUint8(), 0x7f);
        QCOMPARE(b.vbPopFrontUint8(), 0);
        QCOMPARE(b.vbPopFrontInt8(), 0);
    }

    void stringPops_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("rest");

        // The 05 after the terminator shows where the pop stops: the zero byte is consumed with
        // the text and what follows stays.
        QTest::newRow("ascii") << hex("616200"
                                      "05")
                               << QStringLiteral("ab") << hex("05");
        QTest::newRow("two-byte character") << hex("c3a900"
                                                   "05")
                                            << QStringLiteral("\u00e9") << hex("05");
        // Without a terminator the rest of the buffer is taken as text, unlike the numeric pops,
        // which leave short data alone.
        QTest::newRow("no terminator") << hex("6162") << QStringLiteral("ab") << QByteArray();
        QTest::newRow("empty text") << hex("00"
                                           "05")
                                    << QString() << hex("05");
        QTest::newRow("empty buffer") << QByteArray() << QString() << QByteArray();
    }

    void stringPops()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QByteArray, rest);

        VByteArray b(bytes);
        QCOMPARE(b.vbPopFrontString(), text);
        QCOMPARE(QByteArray(b), rest);
    }

    void stringRoundTrip()
    {
        // The characters take one to four bytes in UTF-8, and the last one is a surrogate pair
        // inside QString.
        const QString text = QStringLiteral("Motor \u00fc\u00df \u4e2d\U0001F600");
        VByteArray b;
        b.vbAppendString(text);
        b.vbAppendUint8(9);
        // The text is 18 bytes in UTF-8. The terminator and the appended 9 add one byte each,
        // which makes 20.
        QCOMPARE(b.size(), text.toUtf8().size() + 2);
        QCOMPARE(b.vbPopFrontString(), text);
        QCOMPARE(b.vbPopFrontUint8(), 9);
    }
};

// A QCoreApplication is enough, since nothing here needs a display.
QTEST_GUILESS_MAIN(TestVByteArray)
#include "tst_vbytearray.moc"
