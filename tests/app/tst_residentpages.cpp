// Letting go of pages of constant data: only pages of a read-only part of a
// loaded file go, and whatever goes reads back exactly as it was; writable
// data and the heap are never touched.
#include "app/residentpages.h"

#include <QByteArray>
#include <QTest>

#include <array>
#include <cstdint>

namespace {

constexpr std::size_t blobSize = 128 * 1024;

constexpr std::array<unsigned char, blobSize> makeBlob()
{
    std::array<unsigned char, blobSize> blob{};
    std::uint32_t x = 2463534242u;
    for (auto &byte : blob) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<unsigned char>(x);
    }
    return blob;
}

// Constant data of this program's file, and writable data made from the
// same bytes.
constexpr std::array<unsigned char, blobSize> constantBlob = makeBlob();
std::array<unsigned char, blobSize> writableBlob = makeBlob();

quint64 checksum(const unsigned char *data, std::size_t size)
{
    quint64 sum = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i)
        sum = (sum ^ data[i]) * 1099511628211ull;
    return sum;
}

} // namespace

class TestResidentPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyReadOnlyFileDataGoes_data();
    void onlyReadOnlyFileDataGoes();
    void partOfAPageStays();
};

void TestResidentPages::onlyReadOnlyFileDataGoes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("goes");
    // Let go of at once, or noted and let go of with the others noted.
    QTest::addColumn<bool>("tracked");
    for (const bool tracked : {false, true}) {
        const char *how = tracked ? ", tracked" : "";
        QTest::addRow("constant data%s", how) << QStringLiteral("constant") << true << tracked;
        QTest::addRow("writable data, changed since start%s", how)
            << QStringLiteral("writable") << false << tracked;
        QTest::addRow("heap%s", how) << QStringLiteral("heap") << false << tracked;
    }
}

void TestResidentPages::onlyReadOnlyFileDataGoes()
{
    QFETCH(QString, kind);
    QFETCH(bool, goes);
    QFETCH(bool, tracked);
    QByteArray heap(qsizetype(blobSize), Qt::Uninitialized);
    unsigned char *data = nullptr;
    if (kind == QLatin1String("constant")) {
        data = const_cast<unsigned char *>(constantBlob.data());
    } else if (kind == QLatin1String("writable")) {
        data = writableBlob.data();
        for (std::size_t i = 0; i < blobSize; i += 4096)
            data[i] ^= 0x5a; // no longer what the file holds
    } else {
        data = reinterpret_cast<unsigned char *>(heap.data());
        for (std::size_t i = 0; i < blobSize; ++i)
            data[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    const quint64 before = checksum(data, blobSize); // every page read
    QVERIFY(ResidentPages::residentBytes(data, blobSize) >= qsizetype(blobSize));
    QCOMPARE(ResidentPages::inReadOnlyFile(data, blobSize), goes);

    qsizetype released = 0;
    if (tracked) {
        ResidentPages::track(data, blobSize);
        // The ranges noted before count too: at least this one's pages.
        released = ResidentPages::releaseTracked();
    } else {
        released = ResidentPages::release(data, blobSize);
    }
    const qsizetype resident = ResidentPages::residentBytes(data, blobSize);
    if (goes) {
        // Whole pages inside the range; at most the two at its ends stay.
        QVERIFY2(released >= qsizetype(blobSize) - 2 * 4096, qPrintable(QString::number(released)));
        QVERIFY2(resident <= 2 * 4096, qPrintable(QString::number(resident)));
    } else {
        if (!tracked)
            QCOMPARE(released, 0);
        QVERIFY(resident >= qsizetype(blobSize));
    }
    QCOMPARE(checksum(data, blobSize), before);
    if (kind == QLatin1String("constant"))
        QCOMPARE(checksum(data, blobSize), checksum(makeBlob().data(), blobSize));
}

void TestResidentPages::partOfAPageStays()
{
    // Less than a page, or no range at all: nothing to let go of.
    const auto *data = constantBlob.data();
    const auto offset = 4096 - reinterpret_cast<std::uintptr_t>(data) % 4096 + 100;
    QCOMPARE(ResidentPages::release(data + offset, 2000), 0);
    QCOMPARE(ResidentPages::release(nullptr, 4096), 0);
    QCOMPARE(ResidentPages::release(data, 0), 0);
    QVERIFY(!ResidentPages::inReadOnlyFile(data, qsizetype(1) << 40));
}

QTEST_GUILESS_MAIN(TestResidentPages)
#include "tst_residentpages.moc"
