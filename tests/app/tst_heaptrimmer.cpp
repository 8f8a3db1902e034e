// The heap trimmer hands freed heap memory back to the system once enough
// lies freed, and only then; each check lets go of the tracked pages of
// constant data too.
#include "app/heaptrimmer.h"
#include "app/residentpages.h"

#include <QFile>
#include <QTest>
#include <QTimer>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Constant data of this program's file: every byte 1, so a sum reads it all.
constexpr std::array<unsigned char, 64 * 1024> constantBlob = [] {
    std::array<unsigned char, 64 * 1024> blob{};
    blob.fill(1);
    return blob;
}();

// Resident bytes of this process.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Blocks below the allocator's size for blocks of their own, so they come
// from its heap. Freeing them leaves one in sixteen and the last: what is
// freed lies between blocks in use, and the allocator keeps it.
class HeapBlocks
{
public:
    static constexpr size_t blockSize = 48 * 1024;

    explicit HeapBlocks(qint64 bytes)
    {
        for (qint64 i = 0; i < bytes / qint64(blockSize); ++i) {
            char *block = static_cast<char *>(std::malloc(blockSize));
            std::memset(block, int(i % 250) + 1, blockSize); // resident
            mBlocks.push_back(block);
        }
    }
    ~HeapBlocks()
    {
        for (char *block : mBlocks)
            std::free(block);
    }
    void freeMost()
    {
        for (size_t i = 0; i + 1 < mBlocks.size(); ++i) {
            if (i % 16 != 0) {
                std::free(mBlocks[i]);
                mBlocks[i] = nullptr;
            }
        }
    }

private:
    std::vector<char *> mBlocks;
};

} // namespace

class TestHeapTrimmer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (HeapTrimmer::unusedBytes() < 0)
            QSKIP("the allocator does not tell its freed memory here");
    }

    // First, while this process has freed little.
    void smallFreedAmountsStay()
    {
        if (HeapTrimmer::unusedBytes() >= HeapTrimmer::unusedLimitBytes / 2)
            QSKIP("the process holds much freed memory already");
        HeapTrimmer trimmer;
        HeapBlocks blocks(HeapTrimmer::unusedLimitBytes / 4);
        blocks.freeMost();
        QVERIFY(!trimmer.trimIfWorthIt());
    }

    void givesFreedMemoryBack()
    {
        HeapTrimmer trimmer;
        constexpr qint64 held = 24 * 1024 * 1024;
        HeapBlocks blocks(held);
        blocks.freeMost();
        QVERIFY(HeapTrimmer::unusedBytes() >= held / 2);
        const qint64 before = residentBytes();

        QVERIFY(trimmer.trimIfWorthIt());
        QVERIFY2(residentBytes() < before - held / 2,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(residentBytes())));

        // Taken into use again and freed again: resident again, and given
        // back again.
        HeapBlocks again(held);
        again.freeMost();
        const qint64 beforeAgain = residentBytes();
        QVERIFY(trimmer.trimIfWorthIt());
        QVERIFY(residentBytes() < beforeAgain - held / 2);
    }

    // The check runs on its own timer once started.
    void checksOnItsTimer()
    {
        HeapTrimmer trimmer;
        auto *timer = trimmer.findChild<QTimer *>();
        QVERIFY(timer);
        QVERIFY(!timer->isActive());
        trimmer.start();
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), HeapTrimmer::checkIntervalMs);

        HeapBlocks blocks(16 * 1024 * 1024);
        blocks.freeMost();
        // Constant data noted to be let go of, and read since.
        ResidentPages::track(constantBlob.data(), constantBlob.size());
        const volatile unsigned char *bytes = constantBlob.data();
        std::size_t sum = 0;
        for (std::size_t i = 0; i < constantBlob.size(); ++i)
            sum += bytes[i];
        QCOMPARE(sum, constantBlob.size());
        QVERIFY(ResidentPages::residentBytes(constantBlob.data(), constantBlob.size()) >=
                qsizetype(constantBlob.size()));
        const qint64 before = residentBytes();
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
        QVERIFY(residentBytes() < before - 8 * 1024 * 1024);
        QVERIFY(ResidentPages::residentBytes(constantBlob.data(), constantBlob.size()) <= 2 * 4096);
    }
};

QTEST_GUILESS_MAIN(TestHeapTrimmer)
#include "tst_heaptrimmer.moc"
