#include "protocol/framebudget.h"

#include <QTest>
#include <QThread>

namespace {

constexpr qint64 ms = 1'000'000;

// The account's clock, moved by the test.
qint64 fakeNow = 0;
qint64 fakeClock()
{
    return fakeNow;
}

// Work of `length` counted against the coming frame.
void work(qint64 length)
{
    FrameBudget::Spending spending;
    fakeNow += length;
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
        FrameBudget::frameShown(); // the test's thread is the GUI thread
        FrameBudget::frameShown();
    }
    void cleanupTestCase() { FrameBudget::setClock(nullptr); }

    // Pictures are drawn while the counted work since the frame stays
    // within the budget; past it they wait. Time not counted (waiting,
    // other work) does not hold a picture back.
    void drawsWithinTheBudgetOnly()
    {
        fakeNow += 50 * ms;
        work(2 * ms);
        QCOMPARE(FrameBudget::spentNs(), 2 * ms);
        QVERIFY(FrameBudget::claim());
        work(FrameBudget::budgetNs - 2 * ms - 1);
        QVERIFY(FrameBudget::claim());
        work(1);
        QVERIFY(!FrameBudget::claim());

        // The next frame starts afresh.
        FrameBudget::frameShown();
        QCOMPARE(FrameBudget::spentNs(), 0);
        QVERIFY(FrameBudget::claim());
    }

    // A picture turned away in a frame that drew nothing goes in the next,
    // however busy: a window busy in every frame still fills in.
    void busyFramesStillFillIn()
    {
        work(20 * ms);
        QVERIFY(!FrameBudget::claim());
        QVERIFY(!FrameBudget::claim());

        FrameBudget::frameShown();
        work(20 * ms);
        QVERIFY(FrameBudget::claim());
        QVERIFY(!FrameBudget::claim());

        // The last frame drew one: this one waits again, the next draws.
        FrameBudget::frameShown();
        work(20 * ms);
        QVERIFY(!FrameBudget::claim());
        FrameBudget::frameShown();
        work(20 * ms);
        QVERIFY(FrameBudget::claim());
    }

    // Only the frames of the thread that holds the GUI back end its
    // account: a render thread's shown frame does not, its sync does.
    void framesEndWhereTheGuiThreadIsReleased()
    {
        work(20 * ms);
        QThread *renderer = QThread::create([] { FrameBudget::frameShown(); });
        renderer->start();
        QVERIFY(renderer->wait(5000));
        delete renderer;
        QCOMPARE(FrameBudget::spentNs(), 20 * ms);
        FrameBudget::frameSynced(); // on the GUI thread: its render follows
        QCOMPARE(FrameBudget::spentNs(), 20 * ms);

        renderer = QThread::create([] { FrameBudget::frameSynced(); });
        renderer->start();
        QVERIFY(renderer->wait(5000));
        delete renderer;
        QCOMPARE(FrameBudget::spentNs(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFrameBudget)
#include "tst_framebudget.moc"
