/*
 * Checks the heatshrink codec and the firmware header handling against fixed byte strings and
 * against a plain, slow encoder written here. Generated inputs go through that reference, through
 * the codec in one call and through the streaming encoder in pieces, and the resulting streams
 * must be identical before the codec decodes its own output back. The header tests then build and
 * remove a six-byte prefix, with and without a compressed body, and look at both the returned
 * bytes and the reported outcome. Each test makes its own codec or encoder state, so the order of
 * the tests does not matter.
 */
#include "protocol/firmwareheader.h"
#include "protocol/heatshrink/heatshrink_decoder.h"
#include "protocol/heatshrink/heatshrink_encoder.h"
#include "protocol/heatshrink/heatshrinkif.h"

#include <QRandomGenerator>
#include <QTest>

#include <memory>

namespace {

// The stream straight from its definition: greedy, nearest candidate first,
// matches of 3..32 bytes into a window that starts as 8192 zero bytes.
QByteArray referenceEncode(const QByteArray &input)
{
    const int window = 8192;
    // The zero window sits in front of the input, so a match may reach back before the first input
    // byte without a special case.
    QByteArray v(window, '\0');
    v += input;
    const int n = int(input.size());
    QByteArray out;
    quint8 current = 0;
    int used = 0;
    // Bits go out most significant first. The byte 41 becomes 1 01000001, which fills a0 and
    // leaves one bit for the next byte.
    auto put = [&](int bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            current = quint8((current << 1) | ((bits >> i) & 1));
            if (++used == 8) {
                out.append(char(current));
                current = 0;
                used = 0;
            }
        }
    };
    for (int p = 0; p < n;) {
        const int maxLen = std::min(32, n - p);
        const int here = p + window;
        int best = 0;
        int bestQ = -1;
        // Candidates run from distance 1 back to 8192, which is q == p. The search ends early once
        // a match has the full length, as no further one can beat it.
        for (int q = here - 1; q >= p && best < maxLen; --q) {
            if (v[q] != v[here])
                continue;
            int len = 0;
            // q + len may pass here, so a copy can overlap the bytes it produces: ten 'a' are one
            // literal and a copy of 9 from distance 1. The bound maxLen keeps here + len inside v.
            while (len < maxLen && v[q + len] == v[here + len])
                ++len;
            // Only a strictly longer match replaces the best one, so among equal lengths the
            // nearest wins.
            if (len > best) {
                best = len;
                bestQ = q;
            }
        }
        // A copy costs 1 + 13 + 5 = 19 bits. Two literals cost 18 and three cost 27, so copies pay
        // off from three bytes on.
        if (best >= 3) {
            put(0, 1);
            // Distance and length are stored less one, so 1..8192 fits 13 bits and 32 fits 5 bits.
            put(here - bestQ - 1, 13);
            put(best - 1, 5);
            p += best;
        } else {
            put(1, 1);
            put(quint8(input[p]), 8);
            ++p;
        }
    }
    // The last bits are moved to the top of their byte and padded with zeros. At most 7 padding
    // bits follow, too few for a whole token, so they decode to nothing.
    if (used > 0)
        out.append(char(current << (8 - used)));
    return out;
}

// Drives the streaming encoder with the input cut into pieces of the sizes
// `cuts` gives in turn, polling into a small output buffer.
QByteArray encodeInPieces(const QByteArray &input, const QList<int> &cuts, size_t outChunk)
{
    // `cuts` needs at least one positive entry or the loop below makes no progress, and `outChunk`
    // must be above zero because a poll without room is refused as misuse.
    auto hse = std::make_unique<heatshrink_encoder>();
    heatshrink_encoder_reset(hse.get());
    QByteArray out;
    std::vector<uint8_t> buf(outChunk);
    auto drain = [&] {
        int res;
        do {
            size_t written = 0;
            res = heatshrink_encoder_poll(hse.get(), buf.data(), buf.size(), &written);
            out.append(reinterpret_cast<const char *>(buf.data()), qsizetype(written));
        } while (res == HSER_POLL_MORE);
    };
    qsizetype pos = 0;
    int cut = 0;
    while (pos < input.size()) {
        const qsizetype want = std::min<qsizetype>(cuts[cut++ % cuts.size()], input.size() - pos);
        qsizetype given = 0;
        while (given < want) {
            size_t taken = 0;
            const int res = heatshrink_encoder_sink(
                hse.get(), reinterpret_cast<const uint8_t *>(input.constData() + pos + given),
                size_t(want - given), &taken);
            // The encoder may take only part of a piece. When it takes nothing, its pending output
            // has to be polled out before the rest is offered again.
            if (res == HSER_SINK_ERROR_MISUSE || taken == 0)
                drain();
            given += qsizetype(taken);
        }
        pos += want;
        drain();
    }
    // Finishing marks the end of input and is repeated, with a drain each time, until no output is
    // left. Without it the tail of the stream would be missing.
    while (heatshrink_encoder_finish(hse.get()) == HSER_FINISH_MORE)
        drain();
    return out;
}

QByteArray sample(const QString &kind, int size)
{
    QByteArray data(size, '\0');
    // The seed depends only on the size, so a failing row sees the same bytes on every run.
    QRandomGenerator rng(quint32(size) * 7919u);
    for (int i = 0; i < size; ++i) {
        if (kind == QLatin1String("random"))
            data[i] = char(rng.bounded(256));
        else if (kind == QLatin1String("text"))
            data[i] = "the quick brown fox jumps over "[(i * 7 + i / 13) % 31];
        else // firmware-like: runs of erased flash between code-ish bytes
            data[i] = (i / 512) % 3 == 0 ? char(0xFF) : char((i * 31) ^ (i >> 4));
    }
    return data;
}

} // namespace

class TestHeatshrink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encodesKnownStreams_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("stream");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("one literal") << QByteArray::fromHex("41") << QByteArray::fromHex("a080");
        QTest::newRow("three literals") << QByteArray::fromHex("616263") << QByteArray::fromHex("b0d8ac60");
        QTest::newRow("zeros reach into the window") << QByteArray(3, '\0') << QByteArray::fromHex("000040");
        // Forty zeros need two copies, 32 and 8 bytes, since one copy ends at 32. That makes 38
        // bits, padded to five bytes.
        QTest::newRow("forty zeros") << QByteArray(40, '\0') << QByteArray::fromHex("0003e0001c");
        QTest::newRow("overlapping copy") << QByteArray(10, 'a') << QByteArray::fromHex("b0800080");
        QTest::newRow("repeat of three")
            << QByteArray::fromHex("616263616263616263") << QByteArray::fromHex("b0d8ac600114");
        QTest::newRow("two-byte matches stay literals")
            << QByteArray::fromHex("61626162") << QByteArray::fromHex("b0d8ac3620");
    }
    void encodesKnownStreams()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, stream);
        HeatshrinkIf codec;
        QCOMPARE(codec.encode(input).toHex(), stream.toHex());
        QCOMPARE(codec.decode(stream), input);
    }

    void decodesIncompleteTokensToNothing()
    {
        HeatshrinkIf codec;
        // A literal needs 9 bits and only 8 are there.
        QCOMPARE(codec.decode(QByteArray::fromHex("ff")), QByteArray());
        // The first 9 bits are a literal zero. The 7 left over start a copy that never completes.
        QCOMPARE(codec.decode(QByteArray::fromHex("8000")), QByteArray(1, '\0'));
        // Distance field 8191: the byte produced 8192 bytes earlier, here the zero window.
        // 'a', then a copy of 3 bytes from 8192 back.
        QCOMPARE(codec.decode(QByteArray::fromHex("b0bffe20")), QByteArray::fromHex("61000000"));
    }

    // The stream equals the whole-input definition and does not depend on
    // how the input was cut, across block boundaries of the window.
    void matchesTheDefinitionHoweverCut_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("size");
        for (const char *kind : {"random", "text", "firmware"}) {
            // The first three sizes lie just below, at and just above the window length; 20000
            // goes past it twice.
            for (int size : {8191, 8192, 8193, 20000})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(kind)).arg(size)))
                    << QString::fromLatin1(kind) << size;
        }
    }
    void matchesTheDefinitionHoweverCut()
    {
        QFETCH(QString, kind);
        QFETCH(int, size);
        const QByteArray input = sample(kind, size);
        HeatshrinkIf codec;
        const QByteArray whole = codec.encode(input);
        QCOMPARE(whole, referenceEncode(input));
        QCOMPARE(encodeInPieces(input, {1}, 1), whole);
        QCOMPARE(encodeInPieces(input, {7, 4096, 33, 8191}, 5), whole);
        // This cut exceeds every size, so the input is offered as one piece and the encoder's
        // partial takes divide it.
        QCOMPARE(encodeInPieces(input, {100000}, 3), whole);
        QCOMPARE(codec.decode(whole), input);
    }

    void boundedDecodeStopsAtItsLimit()
    {
        HeatshrinkIf codec;
        // The zeros become 3125 copies of 32 bytes, so a limit of 99999 falls one byte short of
        // the end of the last copy, while exactly 100000 is still allowed.
        const QByteArray stream = codec.encode(QByteArray(100000, '\0'));
        QByteArray out;
        QVERIFY(!codec.decodeBounded(stream, 99999, &out));
        QVERIFY(codec.decodeBounded(stream, 100000, &out));
        QCOMPARE(out.size(), 100000);
    }

    void streamingCallsRefuseMisuse()
    {
        auto hse = std::make_unique<heatshrink_encoder>();
        heatshrink_encoder_reset(hse.get());
        size_t n = 0;
        uint8_t byte = 0x41;
        QCOMPARE(heatshrink_encoder_sink(nullptr, &byte, 1, &n), int(HSER_SINK_ERROR_NULL));
        QCOMPARE(heatshrink_encoder_poll(hse.get(), &byte, 0, &n), int(HSER_POLL_ERROR_MISUSE));
        QCOMPARE(heatshrink_encoder_finish(hse.get()), int(HSER_FINISH_MORE));
        // After finish has been called, further input is refused, even though nothing was sunk
        // before.
        QCOMPARE(heatshrink_encoder_sink(hse.get(), &byte, 1, &n), int(HSER_SINK_ERROR_MISUSE));
        auto hsd = std::make_unique<heatshrink_decoder>();
        heatshrink_decoder_reset(hsd.get());
        const QByteArray full(40, 'x');
        QCOMPARE(
            heatshrink_decoder_sink(hsd.get(), reinterpret_cast<const uint8_t *>(full.constData()), 40, &n),
            int(HSDR_SINK_OK));
        // The decoder takes 32 of the 40 bytes and reports that as success, so callers must go by
        // the count. With no poll in between, the next sink finds it full.
        QCOMPARE(n, size_t(32));
        QCOMPARE(
            heatshrink_decoder_sink(hsd.get(), reinterpret_cast<const uint8_t *>(full.constData()), 8, &n),
            int(HSDR_SINK_FULL));
    }

    void buildsAndReadsTheFirmwareHeader()
    {
        // The first four bytes are the size, highest byte first: 3 here, and 200000 is 00030d40
        // below. The last two are the CRC.
        QCOMPARE(FirmwareHeader::build("abc", false).toHex(), QByteArray("000000039dd6"));
        const QByteArray big(200000, 'x');
        QCOMPARE(FirmwareHeader::build(big, false).left(4).toHex(), QByteArray("00030d40"));

        FirmwareHeader::Read how;
        // The three bytes after the header, 000040, are the stream for three zero bytes, as in the
        // known streams above.
        QCOMPARE(FirmwareHeader::remove(QByteArray::fromHex("cc00000348c4000040"), &how),
                 QByteArray(3, '\0'));
        QCOMPARE(how, FirmwareHeader::Read::Decompressed);
        QCOMPARE(FirmwareHeader::remove(FirmwareHeader::build("abc", false) + "abc", &how),
                 QByteArray("abc"));
        QCOMPARE(how, FirmwareHeader::Read::Removed);
    }

    // A raw image whose first six bytes carry a matching CRC but a size that
    // does not fit keeps them; a damaged CRC keeps them too.
    void keepsPrefixesThatAreNoHeader()
    {
        const QByteArray body = "firmware bytes";
        QByteArray header = FirmwareHeader::build(body, false);
        // Byte 3 is the low byte of the size, so the header now announces 15 bytes for a body of
        // 14.
        header[3] = char(header[3] + 1);
        FirmwareHeader::Read how;
        QCOMPARE(FirmwareHeader::remove(header + body, &how), header + body);
        QCOMPARE(how, FirmwareHeader::Read::NoHeader);

        QByteArray damaged = FirmwareHeader::build(body, false) + body;
        // Byte 5 is the last of the CRC; the size still fits, so the CRC alone decides here.
        damaged[5] = char(damaged[5] ^ 1);
        QCOMPARE(FirmwareHeader::remove(damaged), damaged);
        // Five bytes cannot hold a six-byte header.
        QCOMPARE(FirmwareHeader::remove("short"), QByteArray("short"));
    }

    // A compressed file that expands past the largest image is refused
    // without holding the whole expansion.
    void refusesACompressedFileThatExpandsTooFar()
    {
        HeatshrinkIf codec;
        // Zeros shrink to 19 bits per 32 bytes, so the stream itself stays far below the limit and
        // only its expansion goes over, by one byte.
        const QByteArray stream = codec.encode(QByteArray(FirmwareHeader::maxImageSize + 1, '\0'));
        FirmwareHeader::Read how;
        const QByteArray image = FirmwareHeader::remove(FirmwareHeader::build(stream, true) + stream, &how);
        QCOMPARE(how, FirmwareHeader::Read::TooLarge);
        QVERIFY(image.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHeatshrink)
#include "tst_heatshrink.moc"
