// The background builder of pages and dialogs gives way to the window's
// frames: once work counted against the coming frame has spent its budget
// (a log taken over, charts drawn), building waits for that frame to end,
// or for the longest wait when none comes; before any window's frames are
// counted, it builds at once.
#include "app/pageincubator.h"
#include "protocol/framebudget.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubator>
#include <QTest>

#include <memory>

namespace {

qint64 fakeNow = 0;
qint64 fakeClock()
{
    return fakeNow;
}

// Work of twice the budget counted against the coming frame.
void spendTheFrame()
{
    FrameBudget::Spending spending;
    fakeNow += 2 * FrameBudget::budgetNs;
}

} // namespace

class TestPageIncubator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        FrameBudget::setClock(&fakeClock);
        mEngine = std::make_unique<QQmlEngine>();
        mEngine->setIncubationController(&mIncubator);
        mComponent = std::make_unique<QQmlComponent>(mEngine.get());
        mComponent->setData("import QtQuick\nItem { Item {} Item {} }", QUrl());
        QVERIFY2(mComponent->isReady(), qPrintable(mComponent->errorString()));
    }
    void cleanup()
    {
        if (built())
            delete mBuild->object();
        mBuild.reset();
        mComponent.reset();
        mEngine.reset();
        FrameBudget::setClock(nullptr);
    }

    // Runs first: no window's frames have been counted in this process.
    void buildsAtOnceBeforeFramesAreCounted()
    {
        QCOMPARE(FrameBudget::framesEnded(), 0u);
        spendTheFrame();
        startBuild();
        QTRY_VERIFY(built());
    }

    void waitsForTheFrameWhoseBudgetIsSpent()
    {
        FrameBudget::frameShown();
        spendTheFrame();
        startBuild();
        QTest::qWait(50);
        QVERIFY(!built());
        FrameBudget::frameShown();
        QTRY_VERIFY(built());
    }

    void givesUpWaitingWhenNoFrameComes()
    {
        FrameBudget::frameShown();
        spendTheFrame();
        startBuild();
        QTest::qWait(50);
        QVERIFY(!built());
        fakeNow += qint64(PageIncubator::frameWaitMs) * 1'000'000;
        QTRY_VERIFY(built());
    }

private:
    void startBuild()
    {
        mBuild = std::make_unique<QQmlIncubator>(QQmlIncubator::Asynchronous);
        mComponent->create(*mBuild);
        QVERIFY(mBuild->isLoading());
    }
    bool built() const { return mBuild && mBuild->isReady(); }

    PageIncubator mIncubator;
    std::unique_ptr<QQmlEngine> mEngine;
    std::unique_ptr<QQmlComponent> mComponent;
    std::unique_ptr<QQmlIncubator> mBuild;
};

QTEST_MAIN(TestPageIncubator)
#include "tst_pageincubator.moc"
