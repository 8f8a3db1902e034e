#include "protocol/framebudget.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

namespace {

constexpr qint64 ms = 1'000'000;

// The account's clock, moved by the test.
qint64 fakeNow = 0;
qint64 fakeClock()
{
    return fakeNow;
}

void frameEndsAt(qint64 at)
{
    fakeNow = at;
    FrameBudget::frameShown(); // the test's thread is the GUI thread
}

} // namespace

class TestFrameBudget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        FrameBudget::setClock(&fakeClock);
        // Two frames with nothing asked start each case from a clean account.
        frameEndsAt(fakeNow + 1000 * ms);
        frameEndsAt(fakeNow + 1000 * ms);
    }
    void cleanupTestCase() { FrameBudget::setClock(nullptr); }

    // Pictures are drawn while the time spent since the frame stays within
    // the budget; past it they wait, a picture asked for first excepted
    // when it may go first.
    void drawsWithinTheBudgetOnly()
    {
        const qint64 start = fakeNow;
        fakeNow = start + 2 * ms;
        QVERIFY(FrameBudget::claim());
        fakeNow = start + FrameBudget::budgetNs - 1;
        QVERIFY(FrameBudget::claim());
        fakeNow = start + FrameBudget::budgetNs;
        QVERIFY(!FrameBudget::claim());
        QVERIFY(!FrameBudget::claim(FrameBudget::Ask::FirstFree));

        // A frame where a log was taken over before anything was drawn.
        frameEndsAt(start + 100 * ms);
        fakeNow += 30 * ms;
        QCOMPARE(FrameBudget::spentNs(), 30 * ms);
        QVERIFY(FrameBudget::claim(FrameBudget::Ask::FirstFree));
        QVERIFY(!FrameBudget::claim(FrameBudget::Ask::FirstFree));
        QVERIFY(!FrameBudget::claim());
    }

    // A picture turned away in a frame that drew nothing goes in the next,
    // however busy: a window busy in every frame still fills in.
    void busyFramesStillFillIn()
    {
        frameEndsAt(fakeNow);
        fakeNow += 20 * ms;
        QVERIFY(!FrameBudget::claim());
        QVERIFY(!FrameBudget::claim());

        frameEndsAt(fakeNow);
        fakeNow += 20 * ms;
        QVERIFY(FrameBudget::claim());
        QVERIFY(!FrameBudget::claim());

        // The last frame drew one: this one waits again.
        frameEndsAt(fakeNow);
        fakeNow += 20 * ms;
        QVERIFY(!FrameBudget::claim());
        frameEndsAt(fakeNow);
        fakeNow += 20 * ms;
        QVERIFY(FrameBudget::claim());
    }

    // Time the GUI thread sleeps in its event loop is not spent.
    void sleepsDoNotCount()
    {
        frameEndsAt(fakeNow);
        fakeNow += 3 * ms;
        // Asking first hooks the account to the loop's sleeps.
        QCOMPARE(FrameBudget::spentNs(), 3 * ms);
        // The loop sleeps until its timer, and the clock moves on meanwhile.
        bool slept = false;
        const QMetaObject::Connection sleeping =
            connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [&] {
                if (!slept)
                    fakeNow += 40 * ms;
                slept = true;
            });
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
        disconnect(sleeping);
        QVERIFY(slept);
        fakeNow += 2 * ms;
        QCOMPARE(FrameBudget::spentNs(), 5 * ms);
        QVERIFY(FrameBudget::claim());
    }
};

QTEST_GUILESS_MAIN(TestFrameBudget)
#include "tst_framebudget.moc"
