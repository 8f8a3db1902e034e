/*
 * Holds the caller of ask() in a nested event loop until answer() or the destructor ends it; a set
 * mLoop marks the pending question.
 */
#include "uploadquestion.h"

#include <QEventLoop>
#include <QMetaMethod>

UploadQuestion::UploadQuestion(QObject *parent)
    : QObject(parent)
{
}

UploadQuestion::~UploadQuestion()
{
    if (mLoop)
        mLoop->quit();
}

UploadQuestion *UploadQuestion::instance()
{
    static UploadQuestion question;
    return &question;
}

bool UploadQuestion::ask(const QString &title, const QString &text)
{
    if (mLoop || !isSignalConnected(QMetaMethod::fromSignal(&UploadQuestion::asked)))
        return false;
    QEventLoop loop;
    mLoop = &loop;
    mYes = false;
    Q_EMIT asked(title, text);
    // A directly connected slot may answer during the emit, which clears mLoop. Entering the loop
    // then would wait for a quit already spent.
    if (mLoop)
        loop.exec();
    mLoop = nullptr;
    return mYes;
}

void UploadQuestion::answer(bool yes)
{
    if (!mLoop)
        return;
    mYes = yes;
    mLoop->quit();
    mLoop = nullptr;
}
